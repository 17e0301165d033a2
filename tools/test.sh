#!/usr/bin/env bash
# Installs what is missing, builds the plugin, its tools and tests, and runs
# the whole test suite. Each test gets a private session bus of its own.
#   tools/test.sh [build-dir] [extra cmake arguments...]
# A first argument that starts with "-" is a CMake argument: build/ is used.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  build=$1
  shift
fi

bash "$root/tools/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest --output-on-failure -j2
