#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Copyright (C) 2027 The qtposition-geoclue authors
# Runs Qt's qmltestrunner against the stand-in service, with Qt's plugin
# loader looking in this build's plugin folder first.
#   qml-test.sh <qmltestrunner> <plugin dir> <QML import dir> <test.qml>
set -u
runner=$1 plugins=$2 imports=$3 test=$4

"$GEOCLUE_STANDIN" > "$TEST_SCRATCH_DIR/standin.out" &
standin=$!
trap 'kill "$standin" 2>/dev/null; wait "$standin" 2>/dev/null' EXIT
ready=
for _ in $(seq 1 100); do
    grep -qx 'ready.' "$TEST_SCRATCH_DIR/standin.out" 2>/dev/null && { ready=1; break; }
    kill -0 "$standin" 2>/dev/null || { echo "qml-test: the stand-in service did not start" >&2; exit 1; }
    sleep 0.05
done
if [ -z "$ready" ]; then
    echo "qml-test: the stand-in service did not say \"ready.\" within 5 s" >&2
    exit 1
fi

# A sanitizer build's plugins need the sanitizer runtimes loaded first into
# the runner, which is not built with them; its own leaks are not ours.
if [ -n "${GEOCLUE_PRELOAD:-}" ]; then
    export LD_PRELOAD=$GEOCLUE_PRELOAD ASAN_OPTIONS=detect_leaks=0
fi
QT_PLUGIN_PATH=$plugins "$runner" -import "$imports" -input "$test"
