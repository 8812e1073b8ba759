#!/usr/bin/env bash
# Runs chosen tests of a build several times in a row while every core is
# kept busy by another process, to show that they hold on a loaded machine.
#   bash scripts/under-load.sh BUILD_DIR ROUNDS [CTEST_ARGS...]
# e.g. bash scripts/under-load.sh build 10 -L 'e2e|ui'
# Prints one line per round and the tests that failed; exits 1 if any did.
set -uo pipefail
build=$1
rounds=$2
shift 2

busy=()
for _ in $(seq "$(nproc)"); do
  (while :; do :; done) &
  busy+=($!)
done
trap 'kill "${busy[@]}" 2>/dev/null' EXIT

failed=0
for round in $(seq "$rounds"); do
  log=$(mktemp)
  start=$SECONDS
  if ctest --test-dir "$build" --output-on-failure "$@" >"$log" 2>&1; then
    echo "round $round: passed in $((SECONDS - start)) s ($(grep -o 'tests passed.*' "$log"))"
  else
    failed=1
    echo "round $round: FAILED in $((SECONDS - start)) s"
    sed -n '/The following tests FAILED/,$p' "$log"
    # A test's own failure lines (gtest's "file:line: Failure", QtTest's
    # "FAIL!"), not test names that merely contain the word.
    grep -B3 -A12 ': Failure$\|^FAIL!' "$log" | head -60
  fi
  rm -f "$log"
done
exit "$failed"
