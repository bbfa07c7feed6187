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
source "$(dirname "$0")/disc_image.sh"
need_tools disc_check genisoimage bc
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The ISO and the raw image stand side by side for a moment.
need_space disc_check $((mb * 3 + 200))
make_disc_image "$work" "$mb" random
echo "image: $(( $(stat -c %s "$work/disc.bin") / 1048576 )) MiB of raw sectors"
sync "$work/disc.bin"  # its pages written out before anything is timed
"$paco" disc check "$work/disc.cue" | tail -n 1

cat_runs=() check_runs=()
for _ in $(seq "$runs"); do
  cat_runs+=("$(seconds cat "$work/disc.bin")")
  check_runs+=("$(seconds "$paco" disc check "$work/disc.cue")")
done
cat_median=$(printf '%s\n' "${cat_runs[@]}" | median)
check_median=$(printf '%s\n' "${check_runs[@]}" | median)
echo "cat (s): ${cat_runs[*]}; median $cat_median"
echo "disc check (s): ${check_runs[*]}; median $check_median"
echo "disc check / cat: $(echo "scale=2; $check_median / $cat_median" | bc) (goal <= 1.5)"
