#!/usr/bin/env bash
# Starts two runs of the end-to-end tests at the same moment in one build
# folder; both must pass. The fixture services of the two runs listen on the
# same fixed loopback ports, so this fails unless each test keeps its
# network to itself. Says how each run ended, with the whole output of a run
# that failed.
#   side-by-side.sh <build folder>
# Where no private network namespace can be made (the kernel or the host
# refuses it), the tests of a run share the machine's loopback, so two runs
# cannot pass side by side: the check is skipped there, saying why.
set -u
build=$1
here=$(cd "$(dirname "$0")" && pwd)
if ! refusal=$("$here/../with-display" --private-network-check 2>&1); then
  echo "side-by-side: skipped: no private network namespace could be made for a test" \
       "($refusal), so two runs would meet on the fixed test ports"
  exit 0
fi
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
cd "$build" || exit 1
ctest -L e2e --parallel 3 --timeout 600 --output-on-failure >"$logs/first" 2>&1 &
first=$!
ctest -L e2e --parallel 3 --timeout 600 --output-on-failure >"$logs/second" 2>&1 &
second=$!
status=0
for run in first second; do
  if wait "${!run}"; then
    echo "side-by-side: the $run run passed: $(grep -E 'tests passed|tests failed' "$logs/$run" | tail -n1)"
  else
    echo "side-by-side: the $run run failed:" >&2
    cat "$logs/$run" >&2
    status=1
  fi
done
exit "$status"
