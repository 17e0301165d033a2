#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Copyright (C) 2027 The qtposition-geoclue authors
# The doctor against the real Geoclue 1 kit on a bus of the kit's own: its
# exit status for the kit started with the given up.sh options, and, after a
# fix, that the GPS provider exits once the doctor has gone (every reference
# it and the plugin took was given back).
#   doctor-interop.sh KIT PREFIX DOCTOR PLUGIN_PATH EXPECTED [up.sh options...]
# Without the kit it skips with 77, as the interop tests do.
set -u
kit=$1 prefix=$2 doctor=$3 plugins=$4 expected=$5
shift 5

if [ ! -f "$kit/up.sh" ]; then
    [ "${GEOCLUE_REQUIRE_INTEROP:-0}" = 1 ] && { echo "doctor-interop: FAILED: no kit at $kit" >&2; exit 1; }
    echo "doctor-interop: skipped: no real Geoclue 1 kit at $kit"
    exit 77
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/geoclue-doctor.XXXXXX")
state=
cleanup() {
    [ -n "$state" ] && bash "$kit/down.sh" "$state" >/dev/null 2>&1
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

settings=$(bash "$kit/up.sh" --prefix "$prefix" --dir "$scratch/run" "$@") || { echo "doctor-interop: up.sh failed" >&2; exit 1; }
eval "$settings"
state=$GC1_STATE
export XDG_DATA_HOME=$scratch/data DBUS_SYSTEM_BUS_ADDRESS=unix:path=$scratch/no-system-bus

QT_PLUGIN_PATH=$plugins "$doctor" --timeout 10 >"$scratch/screen"
status=$?
cat "$scratch/screen"
[ "$status" = "$expected" ] || { echo "doctor-interop: FAILED: exit $status, expected $expected" >&2; exit 1; }
[ "$(wc -l <"$scratch/screen")" -le 24 ] || { echo "doctor-interop: FAILED: more than 24 lines" >&2; exit 1; }
if [ "$expected" = 0 ]; then
    grep -q 'first fix .* after the start' "$scratch/screen" || { echo "doctor-interop: FAILED: no time to first fix" >&2; exit 1; }
    gps=org.freedesktop.Geoclue.Providers.Gpsd3
    for _ in $(seq 40); do
        owned=$(dbus-send --bus="$DBUS_SESSION_BUS_ADDRESS" --print-reply --dest=org.freedesktop.DBus \
                /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:$gps | awk '/boolean/ { print $2 }')
        [ "$owned" = false ] && break
        sleep 0.1
    done
    [ "$owned" = false ] || { echo "doctor-interop: FAILED: the GPS provider still runs: a reference was kept" >&2; exit 1; }
fi
echo "doctor-interop: exit $status as expected"
