#!/usr/bin/env bash
# Builds every libFuzzer target with clang and runs each for a while from
# its seed corpus in fuzz/corpus/<target>/, two at a time. New inputs go to
# a scratch folder; a crash is kept in build-fuzz/findings/.
#   bash scripts/fuzz.sh [SECONDS_PER_TARGET]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build-fuzz
# shellcheck source=scripts/compiler-cache.sh
source scripts/compiler-cache.sh

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELWICK_FUZZ=ON \
  -DPELWICK_WERROR=ON -DPELWICK_GUI=OFF -DPELWICK_TESTS=OFF -DPELWICK_BENCH=OFF
targets=$(ls fuzz/corpus | sed "s/^/fuzz_/")
# shellcheck disable=SC2086 # one word per target
cmake --build "$build" -j"$(nproc)" --target $targets

findings="$PWD/$build/findings"
rm -rf "$findings"
mkdir -p "$findings"
run_target() {
  local name=$1 scratch
  scratch=$(mktemp -d)
  if "$build/bin/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$findings/$name-" "$scratch" "fuzz/corpus/$name" \
      >"$findings/$name.log" 2>&1; then
    echo "fuzz_$name: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$findings/$name.log" |
      grep -o '[0-9]*$') runs, no finding"
    rm -rf "$scratch"
  else
    echo "fuzz_$name FAILED:"
    tail -n 40 "$findings/$name.log"
    rm -rf "$scratch"
    return 1
  fi
}
export -f run_target
export build seconds findings
ls fuzz/corpus | xargs -P "$(nproc)" -I{} bash -c 'run_target {}'
