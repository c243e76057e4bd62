#!/usr/bin/env bash
# Builds everything and runs the whole test suite, after the check that two
# end-to-end runs at once in one build do not meet on their ports (skipped,
# with a message, where tests cannot have networks of their own). Both
# results are reported, and the command fails when either fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" test
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$root/build"
side_by_side=0
bash "$root/tests/e2e/side-by-side.sh" "$root/build" || side_by_side=$?
suite=0
(cd "$root/build" && ctest --output-on-failure --parallel "$(nproc)" --timeout 900) || suite=$?
if [ "$side_by_side" != 0 ]; then
  echo "test.sh: the side-by-side check failed (its report is above)" >&2
  exit 1
fi
exit "$suite"
