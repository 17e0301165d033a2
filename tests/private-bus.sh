#!/usr/bin/env bash
# Runs one command on a session bus of its own, with a data location of its
# own, and stops the bus afterwards. The user's session bus and files are
# never seen by the command.
set -u

conf="$(dirname "$(readlink -f "$0")")/private-bus.conf"
if ! command -v dbus-daemon >/dev/null 2>&1; then
    echo "private-bus: cannot start a private session bus: dbus-daemon is not installed (Debian package dbus-daemon)" >&2
    exit 70
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/geoclue-test.XXXXXX")
bus_pid=
cleanup() {
    [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null && wait "$bus_pid" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

dbus-daemon --config-file="$conf" --nofork --nopidfile --print-address=3 3>"$scratch/address" 2>"$scratch/bus.log" &
bus_pid=$!
for _ in $(seq 1 100); do
    [ -s "$scratch/address" ] && break
    kill -0 "$bus_pid" 2>/dev/null || break
    sleep 0.05
done
address=$(head -n 1 "$scratch/address" 2>/dev/null)
if [ -z "$address" ]; then
    echo "private-bus: cannot start a private session bus:" >&2
    cat "$scratch/bus.log" >&2
    exit 70
fi

mkdir -p "$scratch/data" "$scratch/config" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export DBUS_SESSION_BUS_ADDRESS="$address"
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$scratch/no-system-bus"
export XDG_DATA_HOME="$scratch/data"
export XDG_CONFIG_HOME="$scratch/config"
export XDG_RUNTIME_DIR="$scratch/runtime"
export TEST_SCRATCH_DIR="$scratch"

"$@"
exit $?
