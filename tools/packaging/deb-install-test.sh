#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Copyright (C) 2027 The qtposition-geoclue authors
#
# Installs the Debian packages on this machine and checks what a packager
# promises: a Qt process with no environment at all gets its "geoclue"
# sources from the installed plugin, and the diversion puts another
# package's file at the plugin's path aside and back. That other package is
# a dummy built here, owning a file at the path. Needs root; leaves the
# machine's packages and diversions as it found them.
#   deb-install-test.sh <work dir> <Qt 5 .deb> <Qt 6 .deb>
set -euo pipefail

work=$1 qt5_deb=$2 qt6_deb=$3
here=$(cd "$(dirname "$0")" && pwd)
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
APT=(apt-get -o DPkg::Lock::Timeout=600 -y -qq)
export DEBIAN_FRONTEND=noninteractive

fail() { echo "deb-install-test: FAILED: $*" >&2; exit 1; }
step() { echo "deb-install-test: $*"; }

[ "$(id -u)" -eq 0 ] || fail "needs root (dpkg)"

package_of() { dpkg-deb -f "$1" Package; }
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'; }
# apt, not dpkg, so that a concurrent package run is waited for; its output
# only when it fails.
apt() {
    local output
    output=$("${APT[@]}" "$@" 2>&1) || { echo "$output" >&2; fail "apt-get $*"; }
}
install_deb() { apt install --allow-downgrades "$(readlink -f "$1")"; }
purge() { apt purge "$@"; }
diverter_of() { dpkg-divert --listpackage "$1"; }

# Ours and the dummies, whatever state a failure left them in.
cleanup_packages=()
cleanup() {
    local p
    for p in "${cleanup_packages[@]}"; do
        if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -qv 'not-installed'; then
            dpkg --purge "$p" >/dev/null 2>&1 || echo "deb-install-test: could not purge $p" >&2
        fi
    done
}
trap cleanup EXIT

# The checker, against the system's Qt of that major version.
build_checker() { # major
    local build=$work/sourcecheck-qt$1
    cmake -S "$here/sourcecheck" -B "$build" -DQT_MAJOR="$1" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" -j"$(nproc)" >/dev/null
    echo "$build/geoclue-sourcecheck"
}

# A package of its own owning a file at <path>.
build_dummy() { # name, path
    local name=$1 path=$2 root=$work/$1
    rm -rf "$root"
    mkdir -p "$root/DEBIAN" "$root$(dirname "$path")"
    echo "the file of $name" >"$root$path"
    cat >"$root/DEBIAN/control" <<CONTROL
Package: $name
Version: 1
Architecture: all
Maintainer: qtposition-geoclue tests <nobody@localhost>
Description: owns a file at the plugin's path, for the diversion test
 Built and removed by deb-install-test.sh.
CONTROL
    dpkg-deb --build --root-owner-group "$root" "$work/$name.deb" >/dev/null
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
    output=$(env -i "$1" 2>&1) || fail "no geoclue sources from the installed plugin:
$output"
    echo "$output" | sed 's/^/    /'
    echo "$output" | grep -qx "plugin: $2" || fail "the sources did not come from $2"
    [ "$(echo "$output" | grep -c '^plugin: ')" -eq 1 ] || fail "more than one position plugin was loaded"
}

expect_diverted() { # path, divert to, package
    [ "$(diverter_of "$1")" = "$3" ] || fail "$1 is not diverted by $3 ($(dpkg-divert --list "$1"))"
    [ "$(dpkg-divert --truename "$1")" = "$2" ] || fail "$1 is not diverted to $2"
}
expect_not_diverted() { # path
    [ -z "$(dpkg-divert --list "$1")" ] || fail "the diversion of $1 is still there: $(dpkg-divert --list "$1")"
}
expect_ours() { # path, deb
    local extracted=$work/extracted
    rm -rf "$extracted"
    dpkg-deb -x "$2" "$extracted"
    cmp -s "$1" "$extracted$1" || fail "$1 is not the plugin of $(basename "$2")"
}
expect_dummy_file() { # path, dummy name
    [ "$(cat "$1" 2>/dev/null)" = "the file of $2" ] || fail "$1 does not hold the file of $2"
}

flavour() { # major, deb, checker
    local major=$1 deb=$2 checker=$3
    local pkg plugins path divert dummy dummy_deb upgrade
    pkg=$(package_of "$deb")
    plugins=/usr/lib/$triplet/qt$major/plugins
    path=$plugins/position/libqtposition_geoclue.so
    divert=$plugins/libqtposition_geoclue.so.distrib
    dummy=geoclue-diversion-dummy-qt$major
    cleanup_packages+=("$pkg" "$dummy")

    dummy_deb=$(build_dummy "$dummy" "$path")
    upgrade=$(bump_version "$deb")

    step "Qt $major: $pkg alone, the loader, removal"
    install_deb "$deb"
    expect_diverted "$path" "$divert" "$pkg"
    expect_ours "$path" "$deb"
    check_loader "$checker" "$path"
    purge "$pkg"
    expect_not_diverted "$path"
    [ ! -e "$path" ] || fail "$path is left after the purge"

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
    [ "$(dpkg-query -W -f='${Version}' "$pkg")" = "$(dpkg-deb -f "$upgrade" Version)" ] || fail "the upgrade did not happen"
    expect_diverted "$path" "$divert" "$pkg"
    expect_ours "$path" "$upgrade"
    expect_dummy_file "$divert" "$dummy"
    apt remove "$pkg"
    expect_not_diverted "$path"
    expect_dummy_file "$path" "$dummy"
    [ ! -e "$divert" ] || fail "$divert is left after the removal"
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
    [ ! -e "$path" ] && [ ! -e "$divert" ] || fail "files are left at $path or $divert"
    step "Qt $major: passed"
}

# Nothing of ours on the machine yet, and nothing at the paths.
untouched() { # deb, major
    local pkg plugins
    pkg=$(package_of "$1")
    plugins=/usr/lib/$triplet/qt$2/plugins
    if installed "$pkg"; then
        fail "$pkg is installed already; this test installs and removes it"
    fi
    if [ -e "$plugins/position/libqtposition_geoclue.so" ] || [ -e "$plugins/libqtposition_geoclue.so.distrib" ]; then
        fail "a file is at $plugins/position/libqtposition_geoclue.so or beside it already" \
             "($(dpkg -S "$plugins/position/libqtposition_geoclue.so" 2>/dev/null || echo 'no package'))"
    fi
    expect_not_diverted "$plugins/position/libqtposition_geoclue.so"
}
untouched "$qt5_deb" 5
untouched "$qt6_deb" 6

mkdir -p "$work"
qt5_checker=$(build_checker 5)
qt6_checker=$(build_checker 6)

# Both installed at once, as a system with both Qts has them.
step "both packages: installed together, each Qt's loader, removed"
install_deb "$qt5_deb"
install_deb "$qt6_deb"
cleanup_packages+=("$(package_of "$qt5_deb")" "$(package_of "$qt6_deb")")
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
step "passed"
