#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Copyright (C) 2027 The qtposition-geoclue authors
#
# Checks the Yocto recipes, packaging/yocto/*.bb, without BitBake (there is
# none here): builds the tree with exactly a recipe's EXTRA_OECMAKE options
# after what BitBake's cmake class passes (its prefix and folders, and its
# toolchain file's flags), installs it with DESTDIR, and compares the
# installed files with the recipe's FILES; LIC_FILES_CHKSUM must be the
# licence's md5. BitBake's variables stand for what a Yocto target build
# sets them to, the Qt layers' plugin folders for ${libdir}/plugins.
# Every line of a recipe that is not a comment is one the check reads (a
# NAME = "..." or NAME += "..." setting, or inherit), so that what it builds
# is what BitBake would.
#   recipe-check.sh <source tree> <work dir>
set -euo pipefail

source=$1 work=$2
fail() { echo "recipe-check: FAILED: $*" >&2; exit 1; }

# Yocto's defaults for a target build.
expand() {
    sed -e 's|${QT6_INSTALL_PLUGINSDIR}|${libdir}/plugins|g' \
        -e 's|${OE_QMAKE_PATH_PLUGINS}|${libdir}/plugins|g' \
        -e 's|${docdir}|${datadir}/doc|g' \
        -e 's|${libdir}|${prefix}/lib|g' \
        -e 's|${datadir}|${prefix}/share|g' \
        -e 's|${prefix}|/usr|g' <<<"$1"
}
# The values of NAME = "..." and NAME += "..." lines, in order.
values() { # recipe, name
    local name=${2//\$/\\$}
    sed -n "s|^$name +\?= \"\(.*\)\"\$|\1|p" "$1" | tr '\n' ' ' | sed 's/ *$//'
}

recipes=("$source"/packaging/yocto/*.bb)
[ -e "${recipes[0]}" ] || fail "no recipe in $source/packaging/yocto"
licence_md5=$(md5sum <"$source/LICENSE" | cut -d' ' -f1)
mkdir -p "$work"

for recipe in "${recipes[@]}"; do
    name=$(basename "$recipe")
    echo "recipe-check: $name"
    odd=$(grep -nv -e '^#' -e '^$' -e '^inherit [a-z0-9_-]*$' \
                   -e '^[A-Za-z0-9_:${}-]* +\?= "[^"]*"$' "$recipe" || true)
    [ -z "$odd" ] || fail "$name: lines the check does not read:
$odd"
    for variable in SUMMARY HOMEPAGE LICENSE LIC_FILES_CHKSUM SRC_URI SRCREV PV S DEPENDS \
                    EXTRA_OECMAKE 'FILES:${PN}' 'RDEPENDS:${PN}'; do
        [ -n "$(values "$recipe" "$variable")" ] || fail "$name sets no $variable"
    done
    [ "$(values "$recipe" LICENSE)" = LGPL-2.1-or-later ] || fail "$name: LICENSE is not LGPL-2.1-or-later"
    [ "$(values "$recipe" LIC_FILES_CHKSUM)" = "file://LICENSE;md5=$licence_md5" ] ||
        fail "$name: LIC_FILES_CHKSUM is not file://LICENSE;md5=$licence_md5 (the licence's md5)"
    [[ "$(values "$recipe" SRCREV)" =~ ^[0-9a-f]{40}$ ]] || fail "$name: SRCREV is no commit id"
    pv=${name#*_}
    pv=${pv%.bb}
    [ "$(values "$recipe" PV)" = "$pv" ] || fail "$name: PV is not $pv, the file name's version"
    [[ " $(values "$recipe" 'RDEPENDS:${PN}') " == *" geoclue1 "* ]] || fail "$name: no RDEPENDS on geoclue1"

    inherit=$(sed -n 's/^inherit //p' "$recipe")
    options=$(expand "$(values "$recipe" EXTRA_OECMAKE)")
    files=$(expand "$(sed -n 's|^FILES:[^ ]* +\?= "\(.*\)"$|\1|p' "$recipe" | tr '\n' ' ')")
    echo "recipe-check:   inherit $inherit; EXTRA_OECMAKE: $options"
    if grep -q '\${' <<<"$options $files"; then
        fail "$name: a BitBake variable the check does not know: $options $files"
    fi
    case "$inherit" in
        qt6-cmake) major=6 ;;
        cmake_qt5) major=5 ;;
        *) fail "$name: inherit $inherit: neither qt6-cmake nor cmake_qt5" ;;
    esac
    [[ " $options " == *" -DGEOCLUE_QT_MAJOR=$major "* ]] || fail "$name: inherit $inherit without -DGEOCLUE_QT_MAJOR=$major"
    [[ " $options " == *" -DGEOCLUE_PRIORITY=1001 "* ]] || fail "$name: no -DGEOCLUE_PRIORITY=1001"

    build=$work/${name%.bb}
    rm -rf "$build"
    # What the cmake class passes before EXTRA_OECMAKE (the folders relative
    # to the prefix), and what its toolchain file sets: the target's flags,
    # and Release's reduced to -DNDEBUG.
    # shellcheck disable=SC2086 # the options are words, as BitBake passes them
    cmake -S "$source" -B "$build/build" \
        -DCMAKE_INSTALL_PREFIX:PATH=/usr -DCMAKE_INSTALL_BINDIR:PATH=bin \
        -DCMAKE_INSTALL_SBINDIR:PATH=sbin -DCMAKE_INSTALL_LIBEXECDIR:PATH=libexec \
        -DCMAKE_INSTALL_SYSCONFDIR:PATH=/etc -DCMAKE_INSTALL_LIBDIR:PATH=lib \
        -DCMAKE_INSTALL_INCLUDEDIR:PATH=include -DCMAKE_INSTALL_DATAROOTDIR:PATH=share \
        -DLIB_SUFFIX= -DCMAKE_INSTALL_SO_NO_EXE=0 -DCMAKE_NO_SYSTEM_FROM_IMPORTED=1 \
        -DCMAKE_EXPORT_NO_PACKAGE_REGISTRY=ON -DFETCHCONTENT_FULLY_DISCONNECTED=ON \
        "-DCMAKE_CXX_FLAGS=-O2 -pipe -g -feliminate-unused-debug-types -fstack-protector-strong -D_FORTIFY_SOURCE=2" \
        -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG \
        $options -Wno-dev >"$build.log" 2>&1 || { cat "$build.log" >&2; fail "$name: configure with $options"; }
    cmake --build "$build/build" -j"$(nproc)" >>"$build.log" 2>&1 || { cat "$build.log" >&2; fail "$name: build"; }
    DESTDIR=$build/image cmake --install "$build/build" >>"$build.log" 2>&1 || { cat "$build.log" >&2; fail "$name: install"; }

    installed=$(cd "$build/image" && find . ! -type d | sed 's|^\.||' | sort)
    listed=$(tr ' ' '\n' <<<"$files" | sed '/^$/d' | sort)
    echo "$installed" | sed 's/^/recipe-check:   installed: /'
    [ "$installed" = "$listed" ] || fail "$name: installed files and FILES differ:
$(diff <(echo "$listed") <(echo "$installed") || true)"
done
echo "recipe-check: passed (${#recipes[@]} recipes)"
