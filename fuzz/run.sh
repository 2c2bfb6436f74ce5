#!/usr/bin/env bash
# Runs each picture-reader fuzzer for SECONDS on a fresh corpus seeded from the shared sample files
# and the regression corpus (tests/photos/corpus). Fails when a fuzzer finds a crash, a leak, a
# timeout or an out-of-memory input; the input is kept in BUILD/fuzz-artifacts/.
#   usage: fuzz/run.sh BUILD SECONDS
set -euo pipefail

build=$(cd "${1:?usage: fuzz/run.sh BUILD SECONDS}" && pwd)
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
data=${VYRN_SHARED_DATA:-$root/../shared/data}
artifacts=$build/fuzz-artifacts
mkdir -p "$artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
for kind in bmp jpeg gif png heif mpo; do
  case $kind in
    bmp) pattern='*.bmp' ;;
    jpeg | mpo) pattern='*.jpg' ;;
    gif) pattern='*.gif' ;;
    png) pattern='*.png' ;;
    heif) pattern='*.heic' ;;
  esac
  corpus=$work/$kind
  mkdir -p "$corpus"
  # No HEIF file is shared: the seeds are a few of the shared PNG files encoded by libheif's own
  # encoder, when it is installed.
  if [ "$kind" = heif ] && command -v heif-enc >/dev/null && [ -d "$data/png-libpng-suite/pngsuite" ]; then
    for f in basn2c08 basn6a08 basn0g08; do
      heif-enc -q 30 -o "$corpus/$f.heic" "$data/png-libpng-suite/pngsuite/$f.png" >/dev/null 2>&1 || true
    done
  fi
  # Seeds are named by content so that equal base names from different folders do not collide.
  while IFS= read -r -d '' f; do
    cp "$f" "$corpus/$(sha1sum < "$f" | cut -c1-16)"
  done < <(
    { [ -d "$data" ] && find "$data" -type f -name "$pattern" -print0; } || true
    find "$root/tests/photos/corpus" -type f ! -name '*.md' -print0
  )
  echo "== fuzz_$kind: $(ls "$corpus" | wc -l) seeds, ${seconds}s"
  if ! "$build/bin/fuzz_$kind" -max_total_time="$seconds" -timeout=10 -max_len=65536 -print_final_stats=1 \
       -artifact_prefix="$artifacts/$kind-" "$corpus" > "$work/$kind.log" 2>&1; then
    status=1
    echo "fuzz_$kind FAILED:"
    grep -A30 -E 'ERROR|SUMMARY|Test unit written' "$work/$kind.log" | head -60
  fi
  # The closing figures: executions, coverage (cov) and features (ft).
  grep -E '^#[0-9]+[[:space:]]+DONE' "$work/$kind.log" | tail -1 || true
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$work/$kind.log" || true
done
exit $status
