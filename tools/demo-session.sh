#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Copyright (C) 2027 The qtposition-geoclue authors
# The demo's inside, run on a private bus by tools/demo.sh through
# tests/private-bus.sh: starts the stand-in Geoclue replaying a track, runs
# the demo client against it, and stops the stand-in again.
#   demo-session.sh BUILD-DIR [stand-in flags...] -- [client flags...]
# The stand-in flags are geoclue-standin's own (--personality, --replay, ...).
# DEMO_CLIENT names another client program (tools/demo.sh --view: the sky view).
set -u

build=$1
shift
standin_args=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do standin_args+=("$1"); shift; done
shift || true

standin=$build/tools/standin/geoclue-standin
client=${DEMO_CLIENT:-$build/tools/demo/geoclue-demo}
out=$(mktemp "${TMPDIR:-/tmp}/geoclue-demo.XXXXXX")
standin_pid=
client_pid=

stop() {
    if [ -n "$client_pid" ] && kill -0 "$client_pid" 2>/dev/null; then
        kill -TERM "$client_pid" 2>/dev/null
        wait "$client_pid" 2>/dev/null
    fi
    if [ -n "$standin_pid" ]; then
        kill -TERM "$standin_pid" 2>/dev/null
        wait "$standin_pid" 2>/dev/null
    fi
    rm -f "$out"
}
trap stop EXIT
trap 'exit 130' INT TERM

"$standin" "${standin_args[@]}" >"$out" &
standin_pid=$!
for _ in $(seq 1 200); do
    grep -qx 'ready\.' "$out" 2>/dev/null && break
    if ! kill -0 "$standin_pid" 2>/dev/null; then
        wait "$standin_pid"
        echo "demo: the stand-in did not start (exit code $?)" >&2
        standin_pid=
        exit 1
    fi
    sleep 0.05
done
if ! grep -qx 'ready\.' "$out"; then
    echo "demo: the stand-in did not get ready within 10 s" >&2
    exit 1
fi

# In the background so that a signal to this script is handled at once.
QT_PLUGIN_PATH=$build/plugins "$client" "$@" &
client_pid=$!
wait "$client_pid"
status=$?
client_pid=
exit "$status"
