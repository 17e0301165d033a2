#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Copyright (C) 2027 The qtposition-geoclue authors
#
# CI's packaging step. From a clean tree, the commit's archive (git archive
# HEAD; uncommitted changes are not in it), it builds the three Debian
# packages (the two plugins, the doctor) and the RPMs, runs lintian on the
# Debian packages (an error fails), lists what each package holds, checks
# the RPMs' files and that the distribution's flags reached the plugin
# (bind-now, relro, the stack protector, debug info split off), builds the
# Yocto recipes' and the Arch PKGBUILD's way and checks what they install
# (tools/packaging/recipe-check.sh, tools/packaging/pkgbuild-check.sh),
# then installs the Debian packages into a throwaway Debian system and
# checks Qt's loader and the diversion there
# (tools/packaging/deb-install-test.sh, as root; never on this machine).
# Installs what it needs (tools/setup.sh --packaging).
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
for tool in git cmake make c++ dpkg-buildpackage dh dpkg-deb lintian fakeroot rpmbuild rpm rpm2cpio cpio \
            eu-strip readelf debootstrap; do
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

# RPM: the Qt 5 plugin and the licence, nothing else. Debian's rpmbuild has
# neither Fedora's CMake macros nor its flags; tools/packaging/rpm-macros.fedora
# gives it both, so the .spec file is built as Fedora builds it.
mkdir -p "$work/rpm/SOURCES" "$work/rpm/SPECS"
cp "$tarball" "$work/rpm/SOURCES/"
tar -xzf "$tarball" -O "$name/rpm/qtposition-geoclue.spec" >"$work/rpm/SPECS/qtposition-geoclue.spec"
tar -xzf "$tarball" -O "$name/tools/packaging/rpm-macros.fedora" >"$work/rpm/macros.fedora"
logged "$work/rpm/build.log" rpmbuild -bb --nodeps --load "$work/rpm/macros.fedora" \
    --define "_topdir $work/rpm" "$work/rpm/SPECS/qtposition-geoclue.spec"
rpms=("$work"/rpm/RPMS/*/qtposition-geoclue-"$version"-*.rpm)
[ -f "${rpms[0]}" ] && [ ${#rpms[@]} -eq 1 ] || fail "rpmbuild made no single qtposition-geoclue RPM: ${rpms[*]}"
echo "== $(basename "${rpms[0]}")"
rpm -qp --qf '    Name: %{NAME}\n    Version: %{VERSION}-%{RELEASE}\n    License: %{LICENSE}\n' "${rpms[0]}"
rpm -qp --qf '[    %{FILENAMES} %{FILEFLAGS:fflags}\n]' "${rpms[0]}"
plugin=$(rpm --eval '%{_libdir}')/qt5/plugins/position/libqtposition_geoclue.so
expected=$(printf '%s\n' "$plugin" "$(rpm --eval '%{_datadir}')/licenses/qtposition-geoclue" \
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
# The distribution's flags reached the plugin: every compile has them and no
# -O3 after them (the build log is verbose), and the linked plugin shows them.
compiles=$(grep -E -- '/c\+\+ .* -c [^ ]+$' "$work/rpm/build.log" || true)
grep -q 'qgeopositioninfosourcefactorygeoclue\.cpp$' <<<"$compiles" ||
    fail "no compile of the plugin in the RPM's build log (not a verbose build?)"
while IFS= read -r line; do
    for flag in -O2 -g -fstack-protector-strong -D_FORTIFY_SOURCE=3; do
        [[ " $line " == *" $flag "* || " $line " == *",$flag "* ]] || fail "a compile lacks $flag: $line"
    done
    [[ " $line " != *" -O3 "* ]] || fail "a compile has -O3: $line"
done <<<"$compiles"
echo "    $(wc -l <<<"$compiles") compiles, each with -O2 -g -fstack-protector-strong -D_FORTIFY_SOURCE=3, none with -O3"
mkdir -p "$work/rpm/unpacked"
(cd "$work/rpm/unpacked" && rpm2cpio "${rpms[0]}" | cpio -idm --quiet)
so=$work/rpm/unpacked$plugin
readelf -d "$so" | grep 'BIND_NOW' >/dev/null || fail "the RPM's plugin is not linked with -z now"
readelf -lW "$so" | grep 'GNU_RELRO' >/dev/null || fail "the RPM's plugin has no RELRO segment (-z relro)"
readelf --dyn-syms -W "$so" | grep ' UND __stack_chk_fail' >/dev/null || fail "the RPM's plugin does not use the stack protector"
readelf -SW "$so" | grep '\.gnu_debuglink' >/dev/null || fail "the RPM's plugin has no link to split-off debug info"
debuginfo=("$work"/rpm/RPMS/*/qtposition-geoclue-debuginfo-"$version"-*.rpm)
[ -f "${debuginfo[0]}" ] || fail "rpmbuild made no qtposition-geoclue-debuginfo RPM"
mkdir -p "$work/rpm/debuginfo"
(cd "$work/rpm/debuginfo" && rpm2cpio "${debuginfo[0]}" | cpio -idm --quiet)
debug=("$work/rpm/debuginfo/usr/lib/debug$plugin"-*.debug)
[ -f "${debug[0]}" ] && readelf -SW "${debug[0]}" | grep '\.debug_info' >/dev/null ||
    fail "the debuginfo RPM holds no debug info of the plugin"
echo "    the plugin: BIND_NOW, GNU_RELRO, __stack_chk_fail; debug info in $(basename "${debuginfo[0]}")"
step "built and checked the RPM"

# The Yocto recipes and the Arch PKGBUILD, each in a tree of its own. They
# name the commit to build; it must be one of this repository's.
commits=$(git -C "$root" show HEAD:packaging/yocto/qtposition-geoclue-qt5_1.0.bb HEAD:packaging/yocto/qtposition-geoclue-qt6_1.0.bb |
              sed -n 's/^SRCREV = "\(.*\)"$/\1/p'
          git -C "$root" show HEAD:packaging/arch/PKGBUILD | sed -n 's/^_commit=//p')
[ "$(sort -u <<<"$commits" | wc -l)" -eq 1 ] || fail "the recipes and the PKGBUILD name different commits: $(echo $commits)"
if [ "$(git -C "$root" rev-parse --is-shallow-repository)" = true ]; then
    echo "package-test: a shallow clone; not checking that the recipes' commit is in HEAD's history"
elif ! git -C "$root" merge-base --is-ancestor "$(head -n 1 <<<"$commits")" HEAD 2>/dev/null; then
    fail "the recipes' commit $(head -n 1 <<<"$commits") is not in HEAD's history"
fi
unpack "$work/recipes"
bash "$work/recipes/$name/tools/packaging/recipe-check.sh" "$work/recipes/$name" "$work/recipes/check"
step "checked the Yocto recipes"
unpack "$work/arch"
bash "$work/arch/$name/tools/packaging/pkgbuild-check.sh" "$work/arch/$name" "$work/arch/check"
step "checked the Arch PKGBUILD"

# Installed into a throwaway Debian system, checked, removed with it.
"${SUDO[@]}" bash "$work/deb/$name/tools/packaging/deb-install-test.sh" "$work/install" "$qt5_deb" "$qt6_deb"
step "installed and checked the Debian packages in a throwaway system"
echo "package-test: passed in $((SECONDS - started)) s"
