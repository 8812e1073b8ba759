#!/usr/bin/env bash
# Saves screenshots of the pelwick window (before and after a job against the
# simulated board), of every page of the configuration sheet and of the About
# box into docs/, drawn by a real X server (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

build=${PELWICK_BUILD_DIR:-build}
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target ui_screenshots pelwick-devsim pelwick_data

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p docs
# The window system, not the offscreen platform: these are for people.
env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY timeout 180 \
  xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" \
  "$build/bin/ui_screenshots" "$PWD/docs" "$work"
ls -l docs/*.png
