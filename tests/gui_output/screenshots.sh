#!/usr/bin/env bash
# Captures docs/test-screen.png and docs/full-screen-view.png on a private X server (1920 x 1080,
# no window manager): tests/gui_output/screenshots.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
display=:98
Xvfb $display -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 50); do xdpyinfo -display $display >/dev/null 2>&1 && break; sleep 0.1; done

shot() {  # mode, output picture, photos...
  local mode=$1 out=$2
  shift 2
  local log
  log=$(mktemp)
  DISPLAY=$display QT_QPA_PLATFORM=xcb "$build/bin/gui_output_screenshots" "$mode" "$@" >"$log" &
  local app=$!
  for _ in $(seq 300); do grep -q ready "$log" && break; sleep 0.1; done
  grep -q ready "$log" || { echo "$mode: the windows did not come up" >&2; kill $app; exit 1; }
  xwd -root -silent -display $display >"$log.xwd"
  kill $app
  wait $app 2>/dev/null || true
  /usr/bin/python3 tests/gui_output/xwd2png.py "$log.xwd" "$out"
  rm -f "$log" "$log.xwd"
  echo "wrote $out"
}

shot test-screen docs/test-screen.png
shot full-screen-view docs/full-screen-view.png "$PWD"/samples/view*.jpg
