#!/usr/bin/env bash
# Runs the desktop program as a user would, on a private X server (1920 x 1080) with a small
# window manager, and captures docs/main-window.png (at start) and docs/after-merge.png (after
# importing samples/view*.jpg and merging). Also checks the splash comes first, the maximised
# main window fills the screen, saving writes the merged picture and closing ends the program.
# Then captures docs/main-window-1366x768.png: the same import on a 1366 x 768 screen, where the
# control panel scrolls.
#   tests/app/screenshots.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
export DISPLAY=${VYRN_SHOT_DISPLAY:-:97}
work=$(mktemp -d)
# The photos are imported from a folder of a plain name, so that the list in the pictures shows
# no path of the machine that drew them.
photos=/tmp/scene
[ ! -e "$photos" ] || { echo "$photos is in the way: move it and run again" >&2; exit 1; }
mkdir "$photos"
cp samples/view*.jpg "$photos/"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work" "$photos"; }
trap cleanup EXIT

start_screen() {  # WIDTHxHEIGHT: a private X server on $DISPLAY with a window manager
  Xvfb $DISPLAY -screen 0 "$1x24" -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  openbox >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
}

shot() {  # output .png: the whole screen
  "$build/bin/app_screen_grab" "$1"
}
wait_window() {  # name pattern -> window id, once it is mapped
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1) && [ -n "$id" ] && { echo "$id"; return; }
    sleep 0.1
  done
  echo "no window named $1" >&2
  exit 1
}

# From a folder of its own, as installed: in the build folder the batch tool's file bin/vyrn stands
# where the work folder would go, and start-up would report that it cannot create it.
mkdir "$work/program"
cp "$build/bin/vyrn-merger" "$work/program/"
start_program() {  # sets $app
  "$work/program/vyrn-merger" >"$work/log" 2>&1 &
  app=$!
  pids+=($app)
}
import_samples() {  # main window id: Alt+A, then several names typed in the dialog's name box, quoted
  xdotool windowactivate --sync "$1"
  xdotool key --clearmodifiers alt+a
  wait_window '^Open$' >/dev/null
  local names=""
  for f in "$photos"/view*.jpg; do names+="\"$f\" "; done
  xdotool type --delay 2 "$names"
  xdotool key Return
  sleep 1
}

start_screen 1920x1080
start_program

splash=$(wait_window '^About$')
if xdotool search --onlyvisible --name 'Vyrn Movra Merger 23' >/dev/null 2>&1; then
  echo "the main window came before the splash was gone" >&2; exit 1
fi
main=$(wait_window '^Vyrn Movra Merger 23$')
sleep 1
xdotool search --onlyvisible --name '^About$' >/dev/null 2>&1 && { echo "the splash stayed" >&2; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$main")"
echo "main window: ${WIDTH}x${HEIGHT} at $X,$Y"
[ "$WIDTH" -eq 1920 ] || { echo "the main window does not fill the screen's width" >&2; exit 1; }
mkdir -p docs
shot docs/main-window.png

import_samples "$main"
xdotool windowactivate --sync "$main"
# Merge, then save.
xdotool key --clearmodifiers alt+m
sleep 3
shot docs/after-merge.png
xdotool key --clearmodifiers alt+s
dialog=$(wait_window '^Save')
xdotool key ctrl+a
xdotool type --delay 2 "$work/merged"
xdotool key Return
sleep 1
[ -s "$work/merged.bmp" ] || { echo "saving wrote no merged.bmp" >&2; exit 1; }
echo "saved $(stat -c %s "$work/merged.bmp") bytes"

# Closing the main window ends the program.
xdotool windowactivate --sync "$main"
xdotool key --clearmodifiers alt+F4
for _ in $(seq 50); do kill -0 $app 2>/dev/null || break; sleep 0.1; done
if kill -0 $app 2>/dev/null; then echo "the program did not end" >&2; exit 1; fi
echo "wrote docs/main-window.png docs/after-merge.png"

# A small screen: the panel keeps its size and scrolls.
for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
pids=()
sleep 1
start_screen 1366x768
start_program
wait_window '^About$' >/dev/null
main=$(wait_window '^Vyrn Movra Merger 23$')
sleep 1
import_samples "$main"
shot docs/main-window-1366x768.png
echo "wrote docs/main-window-1366x768.png"
