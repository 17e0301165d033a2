#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Copyright (C) 2027 The qtposition-geoclue authors
# Runs one command against a real Geoclue 1 on a session bus of its own: the
# kit's up.sh starts the bus (the master and the GPS provider by activation,
# gpsfake replaying the kit's walk), and its down.sh stops exactly that
# afterwards, whatever became of the command. Data, configuration and runtime
# folders are the run's own too: nothing of the user's is seen or written.
#   geoclue1-session.sh KIT PREFIX COMMAND...
# KIT: the kit's folder (../shared/geoclue1 beside the project); PREFIX: where
# its build.sh installed the services. Without the kit it skips with 77, or
# fails with 1 when GEOCLUE_REQUIRE_INTEROP=1 (CI, which has the kit).
set -u

kit=$1 prefix=$2
shift 2

if [ ! -f "$kit/up.sh" ]; then
    why="no real Geoclue 1 kit at $kit (../shared/geoclue1 beside the project, or cmake -DGEOCLUE1_KIT=...)"
    if [ "${GEOCLUE_REQUIRE_INTEROP:-0}" = 1 ]; then
        echo "interop: FAILED: $why, and GEOCLUE_REQUIRE_INTEROP=1 requires it" >&2
        exit 1
    fi
    echo "interop: skipped: $why"
    exit 77
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/geoclue-interop.XXXXXX")
state=
cleanup() {
    [ -n "$state" ] && bash "$kit/down.sh" "$state" >/dev/null 2>&1
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if ! settings=$(bash "$kit/up.sh" --prefix "$prefix" --dir "$scratch/run"); then
    echo "interop: the kit's up.sh failed (is the kit built into $prefix?)" >&2
    exit 1
fi
eval "$settings"
state=$GC1_STATE

mkdir -p "$scratch/data" "$scratch/config" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$scratch/no-system-bus"
export XDG_DATA_HOME="$scratch/data"
export XDG_CONFIG_HOME="$scratch/config"
export XDG_RUNTIME_DIR="$scratch/runtime"

"$@"
status=$?
if [ "$status" != 0 ]; then
    echo "interop: the bus's log (activations, the services' standard error):" >&2
    sed 's/^/    /' "$scratch/run/dbus-daemon.log" >&2
    # What went over the bus last, calls and signals without their arguments:
    # it shows which side stopped talking.
    echo "interop: the bus's last calls and signals:" >&2
    grep -E '^(method call|method return|error|signal) ' "$scratch/run/monitor.log" 2>/dev/null |
        sed -E 's/^/    /' | cut -c1-220 | tail -n 40 >&2
    echo "interop: gpsfake's log:" >&2
    tail -n 10 "$scratch/run/gpsfake.log" 2>/dev/null | sed 's/^/    /' >&2
fi
exit "$status"
