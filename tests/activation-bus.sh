#!/usr/bin/env bash
# Runs one command on a private session bus that starts the stand-in by D-Bus
# activation: private-bus.sh --activation.
exec "$(dirname "$(readlink -f "$0")")/private-bus.sh" --activation "$@"
