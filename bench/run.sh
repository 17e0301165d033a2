#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Copyright (C) 2027 The qtposition-geoclue authors
# Installs what is missing, builds the plugin and the benchmarks, and runs
# the benchmarks on a private session bus: the table goes to standard
# output, the figures as JSON to <build-dir>/bench-results.json.
#   bench/run.sh [build-dir] [--quick] [--only name,...]
# The benchmarks are built only with -DGEOCLUE_BUILD_BENCHMARKS=ON, set here.
# Exit codes: 0 every target met, 3 some target missed, others a failure.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
  build=$1
  shift
fi

bash "$root/tools/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DGEOCLUE_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target qtposition_geoclue bench-suite >/dev/null

# Only a process of our own on the bus: never the desktop's session bus.
exec "$root/tests/private-bus.sh" "$build/bench/bench-suite" \
  --receiver "$build/bench/bench-receiver" \
  --emitter "$build/bench/bench-emitter" \
  --standin "$build/tools/standin/geoclue-standin" \
  --plugins "$build/plugins" \
  --json "$build/bench-results.json" \
  "$@"
