#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Copyright (C) 2027 The qtposition-geoclue authors
# Installs what is missing, builds the plugin, its tools and tests, and runs
# the whole test suite. Each test gets a private session bus of its own.
#   tools/test.sh [cmake arguments...]       both builds: Qt 5 into build/, Qt 6 into build-qt6/
#   tools/test.sh <build-dir> [cmake arguments...]   that one build (-DGEOCLUE_QT_MAJOR=6 for Qt 6)
# A first argument that starts with "-" is a CMake argument, for both builds.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)

# Builds into <build-dir> with the given CMake arguments and runs the suite there.
suite() {
    local build=$1
    shift
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null &&
        cmake --build "$build" -j"$(nproc)" &&
        (cd "$build" && ctest --output-on-failure -j2)
}

bash "$root/tools/setup.sh"
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
    build=$1
    shift
    suite "$build" "$@"
    exit
fi

# Both, whatever the first gives: a failure of either fails the run.
failed=()
suite "$root/build" -DGEOCLUE_QT_MAJOR=5 "$@" || failed+=("Qt 5 (build/)")
suite "$root/build-qt6" -DGEOCLUE_QT_MAJOR=6 "$@" || failed+=("Qt 6 (build-qt6/)")
if [ ${#failed[@]} -gt 0 ]; then
    echo "test: the suite failed for ${failed[*]}" >&2
    exit 1
fi
echo "test: the suite passed for Qt 5 (build/) and Qt 6 (build-qt6/)"
