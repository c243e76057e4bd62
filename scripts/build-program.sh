#!/usr/bin/env bash
# Configures a build of the program alone (no test suite, so GoogleTest is
# not needed) in the given folder and builds tandrel there.
#   build-program.sh <build folder> [more cmake arguments]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
shift
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWISP_BUILD_TESTS=OFF "$@" >/dev/null
cmake --build "$build" --target tandrel
