#!/usr/bin/env bash
# Starts the desktop program; on a machine without a display it says how to get one.
set -euo pipefail
build=${1:-build}
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found. Start one first, for example: Xvfb :1 & DISPLAY=:1 make run" >&2
  exit 1
fi
exec "$build/bin/vyrn-merger"
