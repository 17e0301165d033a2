#!/usr/bin/env bash
# Installs the build into a fresh prefix and runs the loader test against the
# plugin found there.
#   install-test.sh <build dir> <plugin subdir below the prefix> <loader test>
set -eu
build=$1 subdir=$2 loader=$3
prefix=$TEST_SCRATCH_DIR/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
test -f "$prefix/$subdir/position/libqtposition_geoclue.so"
GEOCLUE_PLUGIN_DIR=$prefix/$subdir "$loader"
