#!/usr/bin/env bash
# Installs what is missing, builds pelwick and runs every test: once in a
# normal build (with the window), once with AddressSanitizer and
# UndefinedBehaviorSanitizer (without the window), and once cross-built for
# Windows and run under wine (scripts/test-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DPELWICK_SANITIZE=ON -DPELWICK_GUI=OFF \
  -DPELWICK_BENCH=OFF
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan --output-on-failure

bash scripts/test-windows.sh build
