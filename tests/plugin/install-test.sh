#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Copyright (C) 2027 The qtposition-geoclue authors
# Installs the build into a fresh staging folder (DESTDIR), as a package
# build does, and runs the loader test against the plugin found there.
#   install-test.sh <build dir> <installed plugin's path> <loader test>
set -eu
build=$1 plugin=$2 loader=$3
staging=$TEST_SCRATCH_DIR/staging

DESTDIR=$staging cmake --install "$build" >/dev/null
test -f "$staging$plugin"
GEOCLUE_PLUGIN_DIR=$(dirname "$(dirname "$staging$plugin")") "$loader"
