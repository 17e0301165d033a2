#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Copyright (C) 2027 The qtposition-geoclue authors
#
# CI's packaging step. From a clean tree, the commit's archive (git archive
# HEAD; uncommitted changes are not in it), it builds the three Debian
# packages (the two plugins, the doctor) and the two RPMs, runs lintian on
# the Debian packages (an error fails), lists what each package holds,
# checks the RPMs' files and the
# README's BitBake recipe lines (tools/packaging/recipe-check.sh), then
# installs the Debian packages on this machine and checks Qt's loader and
# the diversion (tools/packaging/deb-install-test.sh, as root), removing
# them again. Installs what it needs (tools/setup.sh --packaging).
#   tools/package-test.sh [work dir]      default: build-packages/
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-$root/build-packages}
work=$(mkdir -p "$work" && cd "$work" && pwd)
started=$SECONDS
if [ "$(id -u)" -eq 0 ]; then SUDO=(); else SUDO=(sudo); fi

fail() { echo "package-test: FAILED: $*" >&2; exit 1; }
step() { echo "package-test: $* ($((SECONDS - started)) s)"; }
# Runs a command with its output into a log, shown only if it fails.
logged() { # log, command...
    local log=$1
    shift
    "$@" >"$log" 2>&1 || { tail -n 60 "$log" >&2; fail "$* (whole log: $log)"; }
}

bash "$root/tools/setup.sh" --packaging
for tool in git cmake make c++ dpkg-buildpackage dh dpkg-deb dpkg-divert lintian fakeroot rpmbuild rpm; do
    command -v "$tool" >/dev/null || fail "the tool $tool is missing (tools/setup.sh --packaging installs it)"
done

# One version in the three places that state it.
version=$(git -C "$root" show HEAD:debian/changelog | sed -n '1s/^qtposition-geoclue (\([^)]*\)).*/\1/p')
cmake_version=$(git -C "$root" show HEAD:CMakeLists.txt | sed -n 's/^project(qtposition-geoclue VERSION \([^ ]*\) .*/\1/p')
spec_version=$(git -C "$root" show HEAD:rpm/qtposition-geoclue.spec | sed -n 's/^Version: *//p')
[ -n "$version" ] && [ "$version" = "$cmake_version" ] && [ "$version" = "$spec_version" ] ||
    fail "versions differ: debian/changelog \"$version\", CMakeLists.txt \"$cmake_version\", rpm spec \"$spec_version\""

if [ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
    echo "package-test: the tree has uncommitted changes; packaging the commit $(git -C "$root" rev-parse --short HEAD) without them"
fi
rm -rf "${work:?}"/*
name=qtposition-geoclue-$version
tarball=$work/$name.tar.gz
git -C "$root" archive --format=tar.gz --prefix="$name/" -o "$tarball" HEAD
unpack() { mkdir -p "$1" && tar -xzf "$tarball" -C "$1"; }
step "archived $(git -C "$root" rev-parse --short HEAD) as $(basename "$tarball")"

# Debian: both packages from one source.
unpack "$work/deb"
(cd "$work/deb/$name" && logged "$work/deb/build.log" dpkg-buildpackage -b -us -uc -J"$(nproc)")
arch=$(dpkg --print-architecture)
changes=$work/deb/qtposition-geoclue_${version}_$arch.changes
qt5_deb=$work/deb/libqt5positioning5-geoclue_${version}_$arch.deb
qt6_deb=$work/deb/libqt6positioning6-geoclue_${version}_$arch.deb
doctor_deb=$work/deb/geoclue-doctor_${version}_$arch.deb
for deb in "$qt5_deb" "$qt6_deb" "$doctor_deb"; do
    [ -f "$deb" ] || fail "dpkg-buildpackage made no $(basename "$deb")"
done
step "built the Debian packages"
status=0
tags=$(lintian --fail-on error "$changes" 2>&1) || status=$?
grep -v '^running with root privileges' <<<"$tags" | sed '/^$/d; s/^/    /' || true
[ "$status" -eq 0 ] || fail "lintian found errors"
step "lintian: no errors"
for deb in "$qt5_deb" "$qt6_deb"; do
    echo "== $(basename "$deb")"
    dpkg-deb -f "$deb" Package Version Section Multi-Arch Depends | sed 's/^/    /'
    dpkg-deb -c "$deb" | awk '{ print "    " $6 }'
    dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./preinst | grep -A2 'dpkg-divert' | sed 's/^/    preinst: /'
done
# The doctor and the demo, their man pages, from the Qt 5 build.
echo "== $(basename "$doctor_deb")"
dpkg-deb -f "$doctor_deb" Package Version Section Depends | sed 's/^/    /'
dpkg-deb -c "$doctor_deb" | awk '{ print "    " $6 }'
for file in ./usr/bin/geoclue-doctor ./usr/bin/geoclue-demo \
            ./usr/share/man/man1/geoclue-doctor.1.gz ./usr/share/man/man1/geoclue-demo.1.gz; do
    dpkg-deb -c "$doctor_deb" | awk '{ print $6 }' | grep -qx "$file" || fail "$(basename "$doctor_deb") lacks $file"
done

# RPM: the Qt 5 plugin and the licence, nothing else.
mkdir -p "$work/rpm/SOURCES" "$work/rpm/SPECS"
cp "$tarball" "$work/rpm/SOURCES/"
tar -xzf "$tarball" -O "$name/rpm/qtposition-geoclue.spec" >"$work/rpm/SPECS/qtposition-geoclue.spec"
logged "$work/rpm/build.log" rpmbuild -bb --nodeps --define "_topdir $work/rpm" "$work/rpm/SPECS/qtposition-geoclue.spec"
rpms=("$work"/rpm/RPMS/*/qtposition-geoclue-"$version"-*.rpm)
[ -f "${rpms[0]}" ] && [ ${#rpms[@]} -eq 1 ] || fail "rpmbuild made no single qtposition-geoclue RPM: ${rpms[*]}"
echo "== $(basename "${rpms[0]}")"
rpm -qp --qf '    Name: %{NAME}\n    Version: %{VERSION}-%{RELEASE}\n    License: %{LICENSE}\n' "${rpms[0]}"
rpm -qp --qf '[    %{FILENAMES} %{FILEFLAGS:fflags}\n]' "${rpms[0]}"
expected=$(printf '%s\n' "$(rpm --eval '%{_libdir}')/qt5/plugins/position/libqtposition_geoclue.so" \
                         "$(rpm --eval '%{_datadir}')/licenses/qtposition-geoclue/LICENSE" | sort)
[ "$(rpm -qlp "${rpms[0]}" | sort)" = "$expected" ] || fail "the RPM holds other files than:
$expected"
rpm -qp --qf '[%{FILENAMES} %{FILEFLAGS:fflags}\n]' "${rpms[0]}" | grep -q '/LICENSE l$' ||
    fail "the RPM's LICENSE is not marked %license"
doctor_rpms=("$work"/rpm/RPMS/*/qtposition-geoclue-doctor-"$version"-*.rpm)
[ -f "${doctor_rpms[0]}" ] || fail "rpmbuild made no qtposition-geoclue-doctor RPM"
echo "== $(basename "${doctor_rpms[0]}")"
rpm -qlp "${doctor_rpms[0]}" | sed 's/^/    /'
for file in "$(rpm --eval '%{_bindir}')/geoclue-doctor" "$(rpm --eval '%{_bindir}')/geoclue-demo" \
            "$(rpm --eval '%{_mandir}')/man1/geoclue-doctor.1" "$(rpm --eval '%{_mandir}')/man1/geoclue-demo.1"; do
    rpm -qlp "${doctor_rpms[0]}" | grep -q "^$file" || fail "the doctor's RPM lacks $file"
done
step "built and checked the RPM"

# The README's recipe lines, in a tree of their own.
unpack "$work/recipes"
bash "$work/recipes/$name/tools/packaging/recipe-check.sh" "$work/recipes/$name" "$work/recipes/check"
step "checked the README's recipe lines"

# Installed on this machine, then removed again.
"${SUDO[@]}" bash "$work/deb/$name/tools/packaging/deb-install-test.sh" "$work/install" "$qt5_deb" "$qt6_deb"
step "installed, checked and removed the Debian packages"
echo "package-test: passed in $((SECONDS - started)) s"
