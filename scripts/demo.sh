#!/usr/bin/env bash
# Installs what is missing, builds pelwick-cli and the simulated board, and
# flashes data/sample.hex into the board as a new user would type it: write,
# verify and start the program. Shows the status lines, compares the board's
# flash with the file and ends with a one-line verdict (exit status 0 when
# the board holds the file).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

bash scripts/install-deps.sh

build=${PELWICK_DEMO_BUILD:-build-demo}
echo "Building pelwick-cli and pelwick-devsim in $build ..."
mkdir -p "$build"
log=$build/demo-build.log
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELWICK_GUI=OFF -DPELWICK_TESTS=OFF \
  -DPELWICK_BENCH=OFF >"$log" 2>&1 || { cat "$log"; exit 1; }
cmake --build "$build" -j"$(nproc)" --target pelwick-cli pelwick-devsim hexcmp pelwick_data \
  >>"$log" 2>&1 || { tail -40 "$log"; exit 1; }
bin=$build/bin

work=$(mktemp -d /tmp/pelwick-demo.XXXXXX)
board_pid=""
stop_board() {
  if [ -n "$board_pid" ]; then
    kill -TERM "$board_pid" 2>/dev/null || true
    # The board writes its flash dump as it exits; give it a bounded time.
    for _ in $(seq 50); do
      kill -0 "$board_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$board_pid" 2>/dev/null || true
    wait "$board_pid" 2>/dev/null || true
    board_pid=""
  fi
}
trap 'stop_board; rm -rf "$work"' EXIT

"$bin/pelwick-devsim" --link "$work/board" --dump "$work/flash.bin" --log "$work/packets.log" \
  >"$work/board.out" 2>&1 &
board_pid=$!
for _ in $(seq 100); do
  [ -e "$work/board" ] && break
  sleep 0.1
done
if [ ! -e "$work/board" ]; then
  cat "$work/board.out"
  echo "DEMO FAILED: the simulated board did not start."
  exit 1
fi
echo "Simulated board on $(head -n1 "$work/board.out") (linked as $work/board)"
echo

# The form a new user types: the command, the file, the port and the part.
echo "\$ pelwick-cli write data/sample.hex --port <board> --part TOLM3107 --baud 115200 --run"
status=0
PELWICK_PROBE_TIMEOUT=20 timeout 120 "$bin/pelwick-cli" write "$repo/data/sample.hex" \
  --port "$work/board" --part TOLM3107 --baud 115200 --run || status=$?
echo "(exit status $status)"
echo

stop_board
if [ "$status" -ne 0 ]; then
  echo "DEMO FAILED: pelwick-cli ended with exit status $status."
  exit 1
fi
packets=$(wc -l <"$work/packets.log")
if "$bin/hexcmp" "$repo/data/sample.hex" "$work/flash.bin"; then
  echo "DEMO PASSED: $packets packets; the board's flash holds data/sample.hex, verified and started."
else
  echo "DEMO FAILED: the board's flash differs from data/sample.hex."
  exit 1
fi
