#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Copyright (C) 2027 The qtposition-geoclue authors
#
# Checks the BitBake recipe lines of the README (each ```bitbake block)
# without BitBake: builds the tree with exactly the block's EXTRA_OECMAKE
# options (after the prefix and folders that BitBake's cmake class passes),
# installs it with DESTDIR, and compares the installed files with the
# block's FILES lines; the LIC_FILES_CHKSUM checksum must be the licence's.
# BitBake's variables stand for what a Yocto build sets them to, and the Qt
# layers' plugin folders for ${libdir}/plugins.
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
# The value of a NAME = "..." or NAME += "..." line.
values() { # block, name
    sed -n "s|^$2 +\?= \"\(.*\)\"\$|\1|p" "$1" | tr '\n' ' '
}

mkdir -p "$work"
rm -f "$work"/recipe*.bb
awk -v dir="$work" '
    /^```bitbake$/ { n++; out = dir "/recipe" n ".bb"; printf "" > out; next }
    /^```$/ && out { close(out); out = ""; next }
    out { print > out }
' "$source/README.md"
blocks=("$work"/recipe*.bb)
[ -e "${blocks[0]}" ] || fail "no \`\`\`bitbake block in $source/README.md"

for block in "${blocks[@]}"; do
    inherit=$(sed -n 's/^inherit //p' "$block")
    options=$(expand "$(values "$block" EXTRA_OECMAKE)")
    files=$(expand "$(sed -n 's|^FILES:[^ ]* +\?= "\(.*\)"$|\1|p' "$block" | tr '\n' ' ')")
    checksum=$(sed -n 's|^LIC_FILES_CHKSUM = "file://LICENSE;md5=\([0-9a-f]*\)"$|\1|p' "$block")
    echo "recipe-check: inherit $inherit; EXTRA_OECMAKE: $options"
    [ -n "$options" ] && [ -n "${files// /}" ] || fail "$block has no EXTRA_OECMAKE or no FILES"
    if grep -q '\${' <<<"$options $files"; then
        fail "a BitBake variable the check does not know: $options $files"
    fi
    case "$inherit" in
        qt6-cmake) major=6 ;;
        cmake_qt5) major=5 ;;
        *) fail "inherit $inherit: neither qt6-cmake nor cmake_qt5" ;;
    esac
    [[ " $options " == *" -DGEOCLUE_QT_MAJOR=$major "* ]] || fail "inherit $inherit without -DGEOCLUE_QT_MAJOR=$major"
    [ "$checksum" = "$(md5sum <"$source/LICENSE" | cut -d' ' -f1)" ] || fail "LIC_FILES_CHKSUM is not the licence's md5"

    build=$work/$(basename "$block" .bb)
    rm -rf "$build"
    # shellcheck disable=SC2086 # the options are words, as BitBake passes them
    cmake -S "$source" -B "$build/build" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_INSTALL_DATAROOTDIR=share \
        $options >"$build.log" 2>&1 || { cat "$build.log" >&2; fail "configure with $options"; }
    cmake --build "$build/build" -j"$(nproc)" >>"$build.log" 2>&1 || { cat "$build.log" >&2; fail "build"; }
    DESTDIR=$build/image cmake --install "$build/build" >>"$build.log" 2>&1 || { cat "$build.log" >&2; fail "install"; }

    installed=$(cd "$build/image" && find . ! -type d | sed 's|^\.||' | sort)
    listed=$(tr ' ' '\n' <<<"$files" | sed '/^$/d' | sort)
    echo "$installed" | sed 's/^/    installed: /'
    [ "$installed" = "$listed" ] || fail "installed files and FILES differ:
$(diff <(echo "$listed") <(echo "$installed") || true)"
done
echo "recipe-check: passed (${#blocks[@]} recipes)"
