#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Copyright (C) 2027 The qtposition-geoclue authors
#
# Checks the Arch PKGBUILD, packaging/arch/PKGBUILD, without makepkg (there
# is none here): sources it in a bash subshell with what makepkg would set
# (srcdir holding the source as its git source unpacks it, here the tree's
# archive; pkgdir; Arch's makepkg.conf flags), runs build() in srcdir and
# each package_*() function into a pkgdir of its own, as makepkg does, and
# checks that each pkgdir holds exactly its plugin (Arch's Qt 5 plugins in
# /usr/lib/qt/plugins, Qt 6's in /usr/lib/qt6/plugins) and its licence in
# /usr/share/licenses/<package>/, and the metadata: the two packages of
# pkgbase qtposition-geoclue, the licence, the version, Geoclue 1.
#   pkgbuild-check.sh <source tree> <work dir>
set -euo pipefail

source=$(cd "$1" && pwd) work=$2
pkgbuild=$source/packaging/arch/PKGBUILD
fail() { echo "pkgbuild-check: FAILED: $*" >&2; exit 1; }
[ -f "$pkgbuild" ] || fail "no $pkgbuild"

rm -rf "$work"
mkdir -p "$work/src" "$work/pkg"
work=$(cd "$work" && pwd)

# The metadata, as makepkg reads it: the PKGBUILD sourced, nothing run.
# shellcheck disable=SC1090
metadata=$(bash -c 'set -eu; source "$1"
    printf "pkgbase=%s\npkgver=%s\npkgname=%s\nlicense=%s\nfunctions=%s\n" \
        "$pkgbase" "$pkgver" "${pkgname[*]}" "${license[*]}" \
        "$(declare -F | sed -n "s/^declare -f package_//p" | sort | tr "\n" " ")"' bash "$pkgbuild") ||
    fail "sourcing the PKGBUILD"
field() { sed -n "s/^$1=//p" <<<"$metadata"; }
echo "$metadata" | sed 's/^/pkgbuild-check:   /'
[ "$(field pkgbase)" = qtposition-geoclue ] || fail "pkgbase is not qtposition-geoclue"
[ "$(field pkgname)" = "qt5-positioning-geoclue qt6-positioning-geoclue" ] ||
    fail "pkgname is not (qt5-positioning-geoclue qt6-positioning-geoclue)"
[ "$(field license)" = LGPL-2.1-or-later ] || fail "license is not ('LGPL-2.1-or-later')"
version=$(sed -n 's/^project(qtposition-geoclue VERSION \([^ ]*\) .*/\1/p' "$source/CMakeLists.txt")
[ "$(field pkgver)" = "$version" ] || fail "pkgver $(field pkgver) is not the project's version $version"
[ "$(field functions)" = "qt5-positioning-geoclue qt6-positioning-geoclue " ] ||
    fail "the package functions are not package_qt5-positioning-geoclue and package_qt6-positioning-geoclue"

# The source where makepkg puts a git source: srcdir/<repository name>.
tar -C "$source" --exclude='./build*' --exclude=./.git -cf - . | (mkdir "$work/src/qtposition-geoclue" &&
    tar -C "$work/src/qtposition-geoclue" -xf -)

# Arch's makepkg.conf (x86_64) flags, and a pkgdir for each package. set -e
# holds inside the functions as makepkg's error trap does: the subshell is
# run where -e is not ignored (not in a || list), its status read after.
log=$work/build.log
set +e
# shellcheck disable=SC1090
(
    set -euo pipefail
    export CARCH=x86_64 CHOST=x86_64-pc-linux-gnu MAKEFLAGS="-j$(nproc)"
    export CFLAGS="-march=x86-64 -mtune=generic -O2 -pipe -fno-plt -fexceptions -Wp,-D_FORTIFY_SOURCE=3 -Wformat -Werror=format-security -fstack-clash-protection -fcf-protection -fno-omit-frame-pointer -mno-omit-leaf-frame-pointer"
    export CXXFLAGS="$CFLAGS -Wp,-D_GLIBCXX_ASSERTIONS"
    export LDFLAGS="-Wl,-O1 -Wl,--sort-common -Wl,--as-needed -Wl,-z,relro -Wl,-z,now"
    srcdir=$work/src
    startdir=$(dirname "$pkgbuild")
    packages=$work/pkg
    source "$pkgbuild"
    cd "$srcdir"
    build >"$log" 2>&1
    for pkgname in "${pkgname[@]}"; do
        pkgdir=$packages/$pkgname
        mkdir -p "$pkgdir"
        cd "$srcdir"
        "package_$pkgname" >>"$log" 2>&1
        # What the function depends on, for the check below.
        printf '%s\n' "${depends[@]}" >"$packages/$pkgname.depends"
        unset depends
    done
)
status=$?
set -e
[ "$status" -eq 0 ] || { tail -n 40 "$log" >&2; fail "build() or a package function (status $status; log: $log)"; }

declare -A plugins=([qt5-positioning-geoclue]=/usr/lib/qt/plugins [qt6-positioning-geoclue]=/usr/lib/qt6/plugins)
for package in qt5-positioning-geoclue qt6-positioning-geoclue; do
    pkgdir=$work/pkg/$package
    held=$(cd "$pkgdir" && find . ! -type d | sed 's|^\.||' | sort)
    expected=$(printf '%s\n' "${plugins[$package]}/position/libqtposition_geoclue.so" \
                             "/usr/share/licenses/$package/LICENSE" | sort)
    echo "$held" | sed "s/^/pkgbuild-check:   $package: /"
    [ "$held" = "$expected" ] || fail "$package holds other files than:
$expected"
    cmp -s "$pkgdir/usr/share/licenses/$package/LICENSE" "$source/LICENSE" || fail "$package's licence is not LICENSE"
    grep -qx geoclue1 "$work/pkg/$package.depends" || fail "$package does not depend on geoclue1"
    # makepkg's flags reached the plugin: bind-now from LDFLAGS.
    readelf -d "$pkgdir${plugins[$package]}/position/libqtposition_geoclue.so" | grep 'FLAGS.*NOW' >/dev/null ||
        fail "$package's plugin is not linked with -z now (LDFLAGS did not reach the link)"
done
echo "pkgbuild-check: passed"
