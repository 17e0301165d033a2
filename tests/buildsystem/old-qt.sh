#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Copyright (C) 2027 The qtposition-geoclue authors
#
# Configures the project against a Qt older than it needs, the only Qt that
# CMake may see, and expects the configuration to fail, saying so.
#   old-qt.sh <cmake> <source dir> <Qt major> <old version> <minimum>
set -u
cmake=$1 source=$2 major=$3 old=$4 minimum=$5
scratch=$(mktemp -d "${TMPDIR:-/tmp}/geoclue-old-qt.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

config=$scratch/qt/lib/cmake/Qt$major
mkdir -p "$config"
cat >"$config/Qt${major}ConfigVersion.cmake" <<VERSION
set(PACKAGE_VERSION $old)
if(PACKAGE_VERSION VERSION_LESS PACKAGE_FIND_VERSION)
    set(PACKAGE_VERSION_COMPATIBLE FALSE)
else()
    set(PACKAGE_VERSION_COMPATIBLE TRUE)
endif()
VERSION
echo "set(Qt${major}_FOUND TRUE)" >"$config/Qt${major}Config.cmake"

# The machine's own Qt is below / and /usr: out of sight.
if "$cmake" -S "$source" -B "$scratch/build" -DGEOCLUE_QT_MAJOR="$major" \
        -DCMAKE_PREFIX_PATH="$scratch/qt" "-DCMAKE_IGNORE_PREFIX_PATH=/usr;/" \
        -DGEOCLUE_BUILD_TOOLS=OFF -DBUILD_TESTING=OFF >"$scratch/out" 2>&1; then
    echo "old-qt: the configuration succeeded against Qt $old" >&2
    exit 1
fi
# CMake wraps long messages; the words are what counts.
words=$(tr -s ' \n' '  ' <"$scratch/out")
expected="This project needs Qt $minimum or newer; found only Qt $old"
if [[ "$words" != *"$expected"* ]]; then
    echo "old-qt: the configuration failed without saying \"$expected\":" >&2
    cat "$scratch/out" >&2
    exit 1
fi
echo "old-qt: Qt $old refused: $expected"
