#!/usr/bin/env bash
# Starts two runs of the end-to-end tests at the same moment in one build
# folder; both must pass. The fixture services of the two runs listen on the
# same fixed loopback ports, so this fails unless each test keeps its
# network to itself.
#   side-by-side.sh <build folder>
set -u
build=$1
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
cd "$build" || exit 1
ctest -L e2e --parallel 3 --timeout 600 --output-on-failure >"$logs/first" 2>&1 &
first=$!
ctest -L e2e --parallel 3 --timeout 600 --output-on-failure >"$logs/second" 2>&1 &
second=$!
status=0
for run in first second; do
  if ! wait "${!run}"; then
    echo "side-by-side: the $run run failed:" >&2
    cat "$logs/$run" >&2
    status=1
  fi
done
[ "$status" = 0 ] && echo "side-by-side: both end-to-end runs passed"
exit "$status"
