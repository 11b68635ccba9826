#!/usr/bin/env bash
# Extraction of plain DSD against a plain copy of the same image, in one run.
#   bench/extract_vs_copy.sh [BUILD_DIR] [AUDIO_SECONDS]
# Makes a stereo image (about 500 MiB of audio for the default 750 s), then times, whole process
# and wall clock, each writing into the same folder on the same file system:
#   copy:    cat IMAGE > FILE (reads the image once and writes as many bytes)
#   extract: velmora-cli extract IMAGE --format dsf, then --format dsdiff
# and prints the wall times, each format's ratio to the copy and velmora-cli's peak resident
# memory. Each runs ROUNDS times (default 5), in turn, after the previous output is removed and
# synced; the best run counts, since a shared machine only ever adds time.
set -euo pipefail
build=${1:-build}
seconds=${2:-750}
rounds=${ROUNDS:-5}
work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-extract-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$build/tools/velmora-make-image" "$work/big.iso" --tracks 4 --seconds $((seconds / 4)) --loop-seconds 2 >/dev/null
size=$(stat -c %s "$work/big.iso")
echo "image: $((size / 1048576)) MiB"

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc -l; }
smaller() { echo "if ($1 < $2) $1 else $2" | bc -l; }
# Every run starts alike: the previous run's output removed and on disk, a moment to settle.
settle() { rm -rf "$work/copy.bin" "$work/out"; sync; sleep 1; }

copy_once() {
  settle
  local t0 t1
  t0=$(now)
  cat "$work/big.iso" >"$work/copy.bin"
  t1=$(now)
  elapsed "$t0" "$t1"
}

extract_once() {  # format
  settle
  local t0 t1
  t0=$(now)
  /usr/bin/time -f '%M' -o "$work/rss-$1" "$build/cli/velmora-cli" extract "$work/big.iso" --format "$1" \
    --area stereo -o "$work/out" >/dev/null 2>&1
  t1=$(now)
  du -sb "$work/out" | cut -f1 >"$work/bytes-$1"
  elapsed "$t0" "$t1"
}

# The rounds in turn; each figure is the best of its runs.
copy=99 dsf=99 dff=99
for ((round = 1; round <= rounds; round++)); do
  copy=$(smaller "$(copy_once)" "$copy")
  dsf=$(smaller "$(extract_once dsf)" "$dsf")
  dff=$(smaller "$(extract_once dsdiff)" "$dff")
done

printf 'copy (cat > file):    %.2f s\n' "$copy"
printf 'extract to DSF:       %.2f s  (%d MiB written)  ratio %.2f\n' "$dsf" $(($(cat "$work/bytes-dsf") / 1048576)) \
  "$(echo "$dsf / $copy" | bc -l)"
printf 'extract to DSDIFF:    %.2f s  (%d MiB written)  ratio %.2f\n' "$dff" $(($(cat "$work/bytes-dsdiff") / 1048576)) \
  "$(echo "$dff / $copy" | bc -l)"
printf 'peak RSS:             DSF %d MiB, DSDIFF %d MiB\n' $(($(cat "$work/rss-dsf") / 1024)) \
  $(($(cat "$work/rss-dsdiff") / 1024))
