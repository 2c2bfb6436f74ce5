#!/usr/bin/env bash
# Runs the benchmarks of an existing build; builds nothing (`make bench` builds first).
#   bash bench/run.sh [BUILD_DIR]      default: build
set -euo pipefail
build="${1:-build}"
bin="$build/bin/vyrn_bench_engine"
if [ ! -x "$bin" ]; then
  echo "bench/run.sh: $bin is missing; build first (make build)" >&2
  exit 1
fi
files="$build/bin/vyrn_bench_photo_files"
"$bin"
if [ -x "$files" ]; then "$files"; fi
# Whole `vyrn merge` runs over the sweep's settings, on one core: CPU time against the direct
# transcription of stage 3.
if command -v taskset >/dev/null; then
  taskset -c 0 "$bin" process
fi
# The same run held to two cores, as on the smallest machine the tool is meant for.
if command -v taskset >/dev/null && [ "$(nproc)" -gt 2 ]; then
  echo "---- held to 2 cores (taskset -c 0,1) ----"
  taskset -c 0,1 "$bin" --threads 2
  if [ -x "$files" ]; then taskset -c 0,1 "$files" --threads 2; fi
fi
# Views from one photo and its depth map, on every core and held to two.
depth="$build/bin/vyrn_bench_depth"
[ -x "$depth" ] || { echo "bench/run.sh: $depth is missing; build first (make build)" >&2; exit 1; }
echo
"$depth"
if command -v taskset >/dev/null && [ "$(nproc)" -gt 2 ]; then
  echo "---- held to 2 cores (taskset -c 0,1) ----"
  taskset -c 0,1 "$depth" --threads 2
fi
# `vyrn video` beside FFmpeg's transcode of the same clip, and live play of a quilt video.
video="$build/bin/vyrn_bench_video"
[ -x "$video" ] || { echo "bench/run.sh: $video is missing; build first (make build)" >&2; exit 1; }
echo
"$video"
play="$build/bin/vyrn_bench_play"
[ -x "$play" ] || { echo "bench/run.sh: $play is missing; build first (make build)" >&2; exit 1; }
"$play"
if command -v taskset >/dev/null && [ "$(nproc)" -gt 2 ]; then
  echo "---- held to 2 cores (taskset -c 0,1) ----"
  taskset -c 0,1 "$play"
fi
