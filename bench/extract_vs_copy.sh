#!/usr/bin/env bash
# Extraction of plain DSD against a plain copy of the same image, in one run.
#   bench/extract_vs_copy.sh [BUILD_DIR] [AUDIO_SECONDS]
# Makes a stereo image (about 500 MiB of audio for the default 750 s), then times, whole process
# and wall clock, each writing into the same folder on the same file system:
#   copy:    cat IMAGE > FILE (reads the image once and writes as many bytes)
#   extract: velmora-cli extract IMAGE --format dsf, then --format dsdiff
# and prints the wall times, each format's ratio to the copy and velmora-cli's peak resident
# memory. The copy runs first and last; the better of the two is the baseline.
set -euo pipefail
build=${1:-build}
seconds=${2:-750}
work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-extract-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$build/tools/velmora-make-image" "$work/big.iso" --tracks 4 --seconds $((seconds / 4)) --loop-seconds 2 >/dev/null
size=$(stat -c %s "$work/big.iso")
echo "image: $((size / 1048576)) MiB"

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc -l; }

copy_once() {
  sync
  local t0 t1
  t0=$(now)
  cat "$work/big.iso" >"$work/copy.bin"
  t1=$(now)
  rm -f "$work/copy.bin"
  elapsed "$t0" "$t1"
}

extract_once() {  # format, folder
  sync
  local t0 t1
  t0=$(now)
  /usr/bin/time -f '%M' -o "$work/rss-$1" "$build/cli/velmora-cli" extract "$work/big.iso" --format "$1" \
    --area stereo -o "$work/$2" >/dev/null 2>&1
  t1=$(now)
  elapsed "$t0" "$t1"
}

copy_a=$(copy_once)
dsf=$(extract_once dsf out-dsf)
dsf_bytes=$(du -sb "$work/out-dsf" | cut -f1)
rm -rf "$work/out-dsf"
dff=$(extract_once dsdiff out-dff)
dff_bytes=$(du -sb "$work/out-dff" | cut -f1)
rm -rf "$work/out-dff"
copy_b=$(copy_once)
copy=$(echo "if ($copy_a < $copy_b) $copy_a else $copy_b" | bc -l)

printf 'copy (cat > file):    %.2f s  (runs: %.2f, %.2f)\n' "$copy" "$copy_a" "$copy_b"
printf 'extract to DSF:       %.2f s  (%d MiB written)  ratio %.2f\n' "$dsf" $((dsf_bytes / 1048576)) \
  "$(echo "$dsf / $copy" | bc -l)"
printf 'extract to DSDIFF:    %.2f s  (%d MiB written)  ratio %.2f\n' "$dff" $((dff_bytes / 1048576)) \
  "$(echo "$dff / $copy" | bc -l)"
printf 'peak RSS:             DSF %d MiB, DSDIFF %d MiB\n' $(($(cat "$work/rss-dsf") / 1024)) \
  $(($(cat "$work/rss-dsdiff") / 1024))
