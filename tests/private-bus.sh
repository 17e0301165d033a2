#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Copyright (C) 2027 The qtposition-geoclue authors
# Runs one command on a session bus of its own, with a data location of its
# own, and stops the bus afterwards. The user's session bus and files are
# never seen by the command.
#   private-bus.sh [--activation] command [arguments...]
# --activation: the bus starts the stand-in ($GEOCLUE_STANDIN) by D-Bus
# activation, one process per name, on the first call to the master's or the
# provider's name (see tools/standin/README.md).
# The command finds the bus daemon's log (its activation lines, and the
# output of the services it started) in $GEOCLUE_BUS_LOG.
set -u

here="$(dirname "$(readlink -f "$0")")"
conf="$here/private-bus.conf"
activation=
if [ "${1:-}" = --activation ]; then
    activation=1
    shift
    if [ ! -x "${GEOCLUE_STANDIN:-}" ]; then
        echo "private-bus: --activation needs GEOCLUE_STANDIN, the geoclue-standin program" >&2
        exit 70
    fi
fi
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

# Services the bus starts inherit its environment: the same private data
# location as the command's.
mkdir -p "$scratch/data" "$scratch/config" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$scratch/no-system-bus"
export XDG_DATA_HOME="$scratch/data"
export XDG_CONFIG_HOME="$scratch/config"
export XDG_RUNTIME_DIR="$scratch/runtime"
export TEST_SCRATCH_DIR="$scratch"
export GEOCLUE_BUS_LOG="$scratch/bus.log"

# One .service file per name; a test passes control calls to a process
# before it starts through the bus's activation environment.
write_service() { # name, --names value, environment variable with its --setup
    cat >"$scratch/services/$1.service" <<EOF
[D-BUS Service]
Name=$1
Exec=/bin/sh -c 'exec "\$0" --names $2 --setup "\$$3"' $GEOCLUE_STANDIN
EOF
}
if [ -n "$activation" ]; then
    mkdir -p "$scratch/services"
    write_service org.freedesktop.Geoclue.Master master GEOCLUE_STANDIN_SETUP_MASTER
    write_service org.freedesktop.Geoclue.Providers.StandIn provider GEOCLUE_STANDIN_SETUP_PROVIDER
    sed -e "s|<auth>|<servicedir>$scratch/services</servicedir>\n  <limit name=\"service_start_timeout\">10000</limit>\n  <auth>|" \
        "$conf" >"$scratch/bus.conf"
    conf="$scratch/bus.conf"
fi

# No syslog: activation lines and the services' own output go to the log.
dbus-daemon --config-file="$conf" --nofork --nopidfile --nosyslog --print-address=3 \
    3>"$scratch/address" >"$scratch/bus.log" 2>&1 &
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

export DBUS_SESSION_BUS_ADDRESS="$address"

"$@"
exit $?
