#!/usr/bin/env bash
# paco disc check on a disc image of about MB megabytes (default 700):
# genisoimage's ISO of the sample package and a filler file of varied
# bytes, wrapped into raw Mode 2 sectors behind a CUE sheet. Against
# reading the track file once (cat to /dev/null), the two sides taken in
# turn, RUNS times each (default 5); medians and their ratio.
# Usage: bench/disc_check.sh BUILD_DIR [MB] [RUNS]
set -euo pipefail
build=$1
mb=${2:-700}
runs=${3:-5}
paco=$build/paco
for tool in genisoimage bc; do
  command -v "$tool" >/dev/null || { echo "disc_check: $tool is missing"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The ISO and the raw image stand side by side for a moment.
need_mib=$((mb * 3 + 200))
free_mib=$(( $(df -Pk "$work" | awk 'NR == 2 { print $4 }') / 1024 ))
if [ "$free_mib" -lt "$need_mib" ]; then
  echo "disc_check: skipped, $free_mib MiB free in $work, $need_mib MiB needed"
  exit 0
fi
mkdir -p "$work/tree/DATA"
cp samples/SAMPLE.PKG "$work/tree/DATA/MAP.PKG"
# Varied bytes, so that no code is computed over zeros only.
head -c "$((mb * 1048576))" /dev/urandom >"$work/tree/FILLER.BIN"
genisoimage -quiet -V CHECK -o "$work/disc.iso" "$work/tree"
"$build/bench/wrap_mode2" "$work/disc.iso" "$work/disc.bin"
rm -r "$work/disc.iso" "$work/tree"
printf 'FILE "disc.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n' >"$work/disc.cue"
echo "image: $(( $(stat -c %s "$work/disc.bin") / 1048576 )) MiB of raw sectors"
sync "$work/disc.bin"  # its pages written out before anything is timed
"$paco" disc check "$work/disc.cue" | tail -n 1

seconds() { local s; s=$(date +%s.%N); "$@" >/dev/null; echo "$(date +%s.%N) - $s" | bc; }
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }
cat_runs=() check_runs=()
for _ in $(seq "$runs"); do
  cat_runs+=("$(seconds cat "$work/disc.bin")")
  check_runs+=("$(seconds "$paco" disc check "$work/disc.cue")")
done
cat_median=$(median "${cat_runs[@]}")
check_median=$(median "${check_runs[@]}")
echo "cat (s): ${cat_runs[*]}; median $cat_median"
echo "disc check (s): ${check_runs[*]}; median $check_median"
echo "disc check / cat: $(echo "scale=2; $check_median / $cat_median" | bc) (goal <= 1.5)"
