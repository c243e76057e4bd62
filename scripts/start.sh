#!/usr/bin/env bash
# Builds tandrel (without the test suite) and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" build
"$root/scripts/build-program.sh" "$root/build-program"
exec "$root/build-program/src/tandrel"
