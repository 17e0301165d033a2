#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Copyright (C) 2027 The qtposition-geoclue authors
#
# Installs the Debian packages into a throwaway Debian system and checks
# what a packager promises there: a Qt process with no environment at all
# gets its "geoclue" sources from the installed plugin, and the diversion
# puts another package's file at the plugin's path aside and back. That
# other package is a dummy built here, owning a file at the path.
#
# The system is this machine's release (debootstrap --variant=minbase from
# the Debian archive that this machine's apt sources name, as
# tools/debian13.sh finds it), made in a directory of its own below the work
# dir (with everything else this run makes) and removed at the end, on
# success, failure or Ctrl-C alike, after its processes are stopped and
# /proc is unmounted. This machine's packages,
# diversions and apt lock are never touched, so two runs can go at once and
# beside a test run. Inside: the empty, held placeholders of the
# distribution's positioning plugins first (as tools/setup.sh makes them),
# then Qt 5's and Qt 6's Positioning and D-Bus libraries, without
# recommends; no compiler: the checkers are built here, against this
# machine's Qt of the same release, and copied in. Needs root (debootstrap,
# chroot, mount).
#   deb-install-test.sh <work dir> <Qt 5 .deb> <Qt 6 .deb>
set -euo pipefail

qt5_deb=$(readlink -f "$2") qt6_deb=$(readlink -f "$3")
here=$(cd "$(dirname "$0")" && pwd)
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
arch=$(dpkg --print-architecture)
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
started=$SECONDS

fail() { echo "deb-install-test: FAILED: $*" >&2; exit 1; }
step() { echo "deb-install-test: $* ($((SECONDS - started)) s)"; }

[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap, chroot, mount)"
command -v debootstrap >/dev/null || fail "debootstrap is missing (tools/setup.sh --packaging installs it)"
[ -n "$suite" ] || fail "cannot tell this machine's Debian release (no VERSION_CODENAME in /etc/os-release)"

# The Debian archive that this machine's apt sources name: the first URI of
# a deb source whose path ends in /debian (not the security archive).
archive() {
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && sed -n 's/^URIs:[[:space:]]*//p' "$f" | tr -s ' \t' '\n'
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] && sed -n 's/^deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\{0,1\}\([^[:space:]]\+\).*/\2/p' "$f"
    done
}
mirror=$(archive | grep -E '^[a-z]+://.*/debian/?$' | head -n 1 || true)
[ -n "$mirror" ] || fail "found no Debian archive in this machine's apt sources"

# Everything of this run in a directory of its own: the system, the
# checkers, the dummies.
mkdir -p "$1"
work=$(mktemp -d "$(cd "$1" && pwd -P)/install.XXXXXX")
root=$work/root
mkdir "$root"
chmod 755 "$work" "$root"   # the system's /: apt's own user (_apt) must reach the files below

# ---- the teardown: what runs inside stopped (by pid), unmounted, removed
mounts_under() {
    awk -v r="$root" '{ m = $2; gsub(/\\040/, " ", m); if (m == r || index(m, r "/") == 1) print m }' \
        /proc/mounts | sort -r -u
}
stop_inside() {
    local p pids=() _
    for p in /proc/[0-9]*; do
        [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && pids+=("${p#/proc/}")
    done
    [ ${#pids[@]} -gt 0 ] || return 0
    kill -TERM "${pids[@]}" 2>/dev/null || true
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && break; p=; done
        [ -z "$p" ] && return 0
        sleep 0.5
    done
    kill -KILL "${pids[@]}" 2>/dev/null || true
}
boot_pid=
cleanup() {
    local status=$? m
    trap - EXIT INT TERM
    # An unfinished debootstrap: its process group (its own session).
    if [ -n "$boot_pid" ] && kill -0 "$boot_pid" 2>/dev/null; then
        kill -TERM -- "-$boot_pid" 2>/dev/null || true
        wait "$boot_pid" 2>/dev/null || true
    fi
    stop_inside
    mounts_under | while IFS= read -r m; do umount "$m" 2>/dev/null || umount -l "$m" || true; done
    if [ -n "$(mounts_under)" ]; then
        echo "deb-install-test: still mounted below $root, so it is left as it is:" >&2
        mounts_under >&2
        exit 1
    fi
    rm -rf --one-file-system "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Runs a command inside, as root, with a clean environment.
inside() {
    chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "$@"
}
# apt inside, its output only when it fails.
apt() {
    local output
    output=$(inside apt-get -y -qq -o Acquire::Languages=none --no-install-recommends "$@" 2>&1) ||
        { echo "$output" >&2; fail "apt-get $*"; }
}
# A file of this machine's, copied in: its path inside.
copy_in() { # file
    local name
    name=/tmp/debs/$(basename "$1")
    mkdir -p "$root/tmp/debs"
    cp "$1" "$root$name"
    echo "$name"
}

# ---- the system
step "making a Debian $suite system in $root (debootstrap --variant=minbase)"
# In a session of its own, in the background and waited for, so that a
# signal is acted on at once and can stop it and what it started.
setsid debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$work/debootstrap.log" 2>&1 &
boot_pid=$!
boot_status=0
wait "$boot_pid" || boot_status=$?
boot_pid=
if [ "$boot_status" -ne 0 ]; then
    tail -n 30 "$work/debootstrap.log" >&2
    fail "debootstrap failed (status $boot_status)"
fi
# Packages installed inside start no services; dpkg need not sync a system
# that is thrown away.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/unsafe-io"
cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
# The checkers read /proc/self/maps; /dev has debootstrap's nodes.
mount -t proc proc "$root/proc"
step "made the system"

# The distribution's positioning plugins must never be in it: an empty
# package of each name, at the version the -dev package asks for (as
# tools/setup.sh makes it), held, before anything could pull the real one.
placeholder() { # -dev package, plugins package
    local dev=$1 name=$2 version dir=$work/placeholder-$2
    version=$(inside apt-cache show "$dev" | sed -n "s/^Depends:.*$name (= \([^)]*\)).*/\1/p" | head -n 1)
    [ -n "$version" ] || fail "cannot read the version of $name that $dev depends on"
    rm -rf "$dir"
    mkdir -p "$dir/DEBIAN"
    cat >"$dir/DEBIAN/control" <<CONTROL
Package: $name
Version: $version
Architecture: $arch
Multi-Arch: same
Maintainer: qtposition-geoclue developers <nobody@localhost>
Description: empty placeholder for Qt's positioning plugins
 Satisfies the dependency of $dev without installing
 any positioning plugin.
CONTROL
    dpkg-deb --build --root-owner-group "$dir" "$dir.deb" >/dev/null
    inside dpkg -i "$(copy_in "$dir.deb")" >/dev/null
    inside apt-mark hold "$name" >/dev/null
}
placeholder qtpositioning5-dev libqt5positioning5-plugins
placeholder qt6-positioning-dev libqt6positioning6-plugins
apt install libqt5positioning5 libqt5dbus5 libqt6positioning6 libqt6dbus6
for name in libqt5positioning5-plugins libqt6positioning6-plugins; do
    if inside dpkg-query -L "$name" 2>/dev/null | grep '\.so$' >/dev/null; then
        fail "the real $name is inside"
    fi
done
step "installed the placeholders and Qt's libraries inside"

package_of() { dpkg-deb -f "$1" Package; }
installed() { inside dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'; }
install_deb() { apt install --allow-downgrades "$(copy_in "$(readlink -f "$1")")"; }
purge() { apt purge "$@"; }
diverter_of() { inside dpkg-divert --listpackage "$1"; }

# The checker, against this machine's Qt of that major version.
build_checker() { # major
    local build=$work/sourcecheck-qt$1
    cmake -S "$here/sourcecheck" -B "$build" -DQT_MAJOR="$1" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" -j"$(nproc)" >/dev/null
    mkdir -p "$root/opt/checks"
    cp "$build/geoclue-sourcecheck" "$root/opt/checks/geoclue-sourcecheck-qt$1"
    echo "/opt/checks/geoclue-sourcecheck-qt$1"
}

# A package of its own owning a file at <path>.
build_dummy() { # name, path
    local name=$1 path=$2 dir=$work/$1
    rm -rf "$dir"
    mkdir -p "$dir/DEBIAN" "$dir$(dirname "$path")"
    echo "the file of $name" >"$dir$path"
    cat >"$dir/DEBIAN/control" <<CONTROL
Package: $name
Version: 1
Architecture: all
Maintainer: qtposition-geoclue tests <nobody@localhost>
Description: owns a file at the plugin's path, for the diversion test
 Built and removed by deb-install-test.sh.
CONTROL
    dpkg-deb --build --root-owner-group "$dir" "$work/$name.deb" >/dev/null
    echo "$work/$name.deb"
}

# A copy of <deb> at a higher version, for the upgrade.
bump_version() { # deb
    local unpacked=$work/bump
    rm -rf "$unpacked"
    dpkg-deb -R "$1" "$unpacked"
    sed -i 's/^Version: \(.*\)$/Version: \1+upgrade1/' "$unpacked/DEBIAN/control"
    local out=$work/$(package_of "$1")_upgrade.deb
    dpkg-deb --build --root-owner-group "$unpacked" "$out" >/dev/null
    echo "$out"
}

# The checker with no environment whatever: Qt's own plugin folder only.
check_loader() { # checker, plugin path
    local output
    output=$(chroot "$root" /usr/bin/env -i "$1" 2>&1) || fail "no geoclue sources from the installed plugin:
$output"
    echo "$output" | sed 's/^/    /'
    echo "$output" | grep -qx "plugin: $2" || fail "the sources did not come from $2"
    [ "$(echo "$output" | grep -c '^plugin: ')" -eq 1 ] || fail "more than one position plugin was loaded"
}

# Paths are the system's; files are looked at from here, below $root.
expect_diverted() { # path, divert to, package
    [ "$(diverter_of "$1")" = "$3" ] || fail "$1 is not diverted by $3 ($(inside dpkg-divert --list "$1"))"
    [ "$(inside dpkg-divert --truename "$1")" = "$2" ] || fail "$1 is not diverted to $2"
}
expect_not_diverted() { # path
    [ -z "$(inside dpkg-divert --list "$1")" ] || fail "the diversion of $1 is still there: $(inside dpkg-divert --list "$1")"
}
expect_ours() { # path, deb
    local extracted=$work/extracted
    rm -rf "$extracted"
    dpkg-deb -x "$2" "$extracted"
    cmp -s "$root$1" "$extracted$1" || fail "$1 is not the plugin of $(basename "$2")"
}
expect_dummy_file() { # path, dummy name
    [ "$(cat "$root$1" 2>/dev/null)" = "the file of $2" ] || fail "$1 does not hold the file of $2"
}

flavour() { # major, deb, checker
    local major=$1 deb=$2 checker=$3
    local pkg plugins path divert dummy dummy_deb upgrade
    pkg=$(package_of "$deb")
    plugins=/usr/lib/$triplet/qt$major/plugins
    path=$plugins/position/libqtposition_geoclue.so
    divert=$plugins/libqtposition_geoclue.so.distrib
    dummy=geoclue-diversion-dummy-qt$major

    dummy_deb=$(build_dummy "$dummy" "$path")
    upgrade=$(bump_version "$deb")

    step "Qt $major: $pkg alone, the loader, removal"
    install_deb "$deb"
    expect_diverted "$path" "$divert" "$pkg"
    expect_ours "$path" "$deb"
    check_loader "$checker" "$path"
    purge "$pkg"
    expect_not_diverted "$path"
    [ ! -e "$root$path" ] || fail "$path is left after the purge"

    step "Qt $major: another package's file there first; $pkg installed, upgraded, removed"
    install_deb "$dummy_deb"
    expect_dummy_file "$path" "$dummy"
    install_deb "$deb"
    expect_diverted "$path" "$divert" "$pkg"
    expect_ours "$path" "$deb"
    expect_dummy_file "$divert" "$dummy"
    installed "$dummy" || fail "installing $pkg removed $dummy"
    check_loader "$checker" "$path"
    install_deb "$upgrade"
    [ "$(inside dpkg-query -W -f='${Version}' "$pkg")" = "$(dpkg-deb -f "$upgrade" Version)" ] ||
        fail "the upgrade did not happen"
    expect_diverted "$path" "$divert" "$pkg"
    expect_ours "$path" "$upgrade"
    expect_dummy_file "$divert" "$dummy"
    apt remove "$pkg"
    expect_not_diverted "$path"
    expect_dummy_file "$path" "$dummy"
    [ ! -e "$root$divert" ] || fail "$divert is left after the removal"
    installed "$dummy" || fail "removing $pkg removed $dummy"
    purge "$pkg"
    expect_dummy_file "$path" "$dummy"
    purge "$dummy"

    step "Qt $major: $pkg first, another package's file after it; $pkg purged"
    install_deb "$deb"
    install_deb "$dummy_deb"
    expect_diverted "$path" "$divert" "$pkg"
    expect_ours "$path" "$deb"
    expect_dummy_file "$divert" "$dummy"
    check_loader "$checker" "$path"
    purge "$pkg"
    expect_not_diverted "$path"
    expect_dummy_file "$path" "$dummy"
    purge "$dummy"
    [ ! -e "$root$path" ] && [ ! -e "$root$divert" ] || fail "files are left at $path or $divert"
    step "Qt $major: passed"
}

qt5_checker=$(build_checker 5)
qt6_checker=$(build_checker 6)
step "built the checkers"

# Both installed at once, as a system with both Qts has them.
step "both packages: installed together, each Qt's loader, removed"
install_deb "$qt5_deb"
install_deb "$qt6_deb"
for major in 5 6; do
    expect_diverted "/usr/lib/$triplet/qt$major/plugins/position/libqtposition_geoclue.so" \
                    "/usr/lib/$triplet/qt$major/plugins/libqtposition_geoclue.so.distrib" \
                    "libqt${major}positioning${major}-geoclue"
done
check_loader "$qt5_checker" "/usr/lib/$triplet/qt5/plugins/position/libqtposition_geoclue.so"
check_loader "$qt6_checker" "/usr/lib/$triplet/qt6/plugins/position/libqtposition_geoclue.so"
purge "$(package_of "$qt5_deb")" "$(package_of "$qt6_deb")"
expect_not_diverted "/usr/lib/$triplet/qt5/plugins/position/libqtposition_geoclue.so"
expect_not_diverted "/usr/lib/$triplet/qt6/plugins/position/libqtposition_geoclue.so"

flavour 5 "$qt5_deb" "$qt5_checker"
flavour 6 "$qt6_deb" "$qt6_checker"
step "passed; removing the system"
