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
# Alignment: 8 photo-like JPEG photos of 4000 x 3000 with known misalignment (made once, kept in
# the build folder). The alignment alone, then whole runs of `vyrn merge` to 1920 x 1080 with and
# without --align, on every core and held to two: median and worst wall time of five runs and
# the peak memory (maximum resident set) of each.
align="$build/bin/vyrn_bench_align"
vyrn="$build/bin/vyrn"
[ -x "$align" ] || { echo "bench/run.sh: $align is missing; build first (make build)" >&2; exit 1; }
photos="$build/bench-align"
[ -f "$photos/photo8.jpg" ] || "$align" make "$photos"
echo
"$align" "$photos"
# Prints "median worst peak-memory" over five runs of the command.
runs() {
  local times=() peaks=() i t
  local log
  log=$(mktemp)
  for i in 1 2 3 4 5; do
    /usr/bin/time -f '%e %M' -o "$log" "$@" >/dev/null 2>&1
    t=$(tail -1 "$log")
    times+=("${t% *}")
    peaks+=("${t#* }")
  done
  local sorted=($(printf '%s\n' "${times[@]}" | sort -g))
  local peak=$(printf '%s\n' "${peaks[@]}" | sort -g | tail -1)
  rm -f "$log"
  printf '%8s s median %8s s worst %8d MB peak' "${sorted[2]}" "${sorted[4]}" $((peak / 1024))
}
merge_rows() {
  local pin=("$@")
  printf '  %-44s %s\n' "vyrn merge, 8 photos to 1920 x 1080" \
    "$(runs "${pin[@]}" "$vyrn" merge -q --size 1920x1080 -o "$photos/plain.bmp" "$photos"/photo?.jpg)"
  printf '  %-44s %s\n' "vyrn merge --align, the same" \
    "$(runs "${pin[@]}" "$vyrn" merge -q --align --size 1920x1080 -o "$photos/aligned.bmp" "$photos"/photo?.jpg)"
}
if [ -x /usr/bin/time ]; then
  merge_rows
  if command -v taskset >/dev/null && [ "$(nproc)" -gt 2 ]; then
    echo "---- held to 2 cores (taskset -c 0,1) ----"
    taskset -c 0,1 "$align" --threads 2 "$photos"
    merge_rows taskset -c 0,1
  fi
else
  echo "bench/run.sh: /usr/bin/time is missing (Debian package time): no whole-run rows" >&2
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
