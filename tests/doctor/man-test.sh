#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Copyright (C) 2027 The qtposition-geoclue authors
# The tools' man pages read without a warning, and `cmake --install` puts
# them and the tools in place with GEOCLUE_INSTALL_TOOLS=ON only.
#   man-test.sh <build dir> <ON|OFF> <installed file>... -- <man page>...
set -eu
build=$1 install_tools=$2
shift 2
installed=()
while [ "$1" != -- ]; do installed+=("$1"); shift; done
shift

command -v man >/dev/null || { echo "man-test: man is missing (Debian: man-db groff-base; tools/setup.sh installs them)" >&2; exit 1; }
for page in "$@"; do
    man -l -Tutf8 "$page" >/dev/null
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || { echo "man-test: $page: $warnings" >&2; exit 1; }
done

staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
DESTDIR=$staging cmake --install "$build" >/dev/null
for file in "${installed[@]}"; do
    if [ "$install_tools" = ON ] && [ ! -f "$staging$file" ]; then
        echo "man-test: GEOCLUE_INSTALL_TOOLS=ON installed no $file" >&2
        exit 1
    fi
    if [ "$install_tools" != ON ] && [ -e "$staging$file" ]; then
        echo "man-test: $file installed without GEOCLUE_INSTALL_TOOLS" >&2
        exit 1
    fi
done
echo "man-test: ${#installed[@]} files checked, GEOCLUE_INSTALL_TOOLS=$install_tools"
