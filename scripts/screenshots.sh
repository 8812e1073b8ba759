#!/usr/bin/env bash
# Saves screenshots of the pelwick window (before and after a job against the
# simulated board), of every page of the configuration sheet and of the About
# box into docs/, as a real X server (Xvfb) with a window manager (twm, which
# brings no fonts of its own that would change what the tests see) shows
# them: at scale 1 (NAME.png) and at scale 2 (NAME@2x.png). Not part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
if ! command -v twm >/dev/null; then
  sudo=$([ "$(id -u)" = 0 ] || echo sudo)
  $sudo apt-get install -y --no-install-recommends twm
fi

build=${PELWICK_BUILD_DIR:-build}
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target ui_screenshots pelwick-devsim pelwick_data

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p docs "$work/1x" "$work/2x"
# New windows are placed without asking for a click; the X server's
# built-in font is the only one there is.
cat >"$work/twmrc" <<'EOF'
RandomPlacement
NoGrabServer
DecorateTransients
TitleFont "fixed"
ResizeFont "fixed"
MenuFont "fixed"
IconFont "fixed"
IconManagerFont "fixed"
EOF
# The window system, not the offscreen platform: these are for people.
env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY -u QT_SCALE_FACTOR timeout 300 \
  xvfb-run -a -s "-screen 0 1600x1200x24 -dpi 96" bash -c '
    twm -f "$3/twmrc" &
    wm=$!
    sleep 1
    kill -0 "$wm" || exit 1  # no window manager: no frames
    "$1/bin/ui_screenshots" "$2" "$3/1x" &&
      QT_SCALE_FACTOR=2 "$1/bin/ui_screenshots" "$2" "$3/2x" @2x
    status=$?
    kill "$wm"
    exit "$status"' screenshots "$build" "$PWD/docs" "$work"
ls -l docs/*.png
