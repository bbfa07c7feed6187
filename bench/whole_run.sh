#!/usr/bin/env bash
# Whole runs of the program on a generated package against copying the same
# output bytes with cat into the same folder, and the program's peak resident
# memory. Usage: whole_run.sh BUILD_DIR [ENTRIES] [RUNS] [KIND]
#   BUILD_DIR  a build with PACO2BMP_BENCH=ON (holds paco2bmp and bench/)
#   ENTRIES    package entries of 640 x 480 images (default 512)
#   RUNS       timed runs of each side, interleaved; medians are reported (default 7)
#   KIND       the package's content (bench/make_bench_package.cpp): mixed, every
#              pixel mode (default), or direct, direct colour only
# Everything is written to a temporary folder that is removed at the end.
set -euo pipefail

build=$(cd "$1" && pwd)
entries=${2:-512}
runs=${3:-7}
kind=${4:-mixed}
tool="$build/paco2bmp"
gen="$build/bench/make_bench_package"
for f in "$tool" "$gen" /usr/bin/time; do
  [ -x "$f" ] || { echo "whole_run: missing $f" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/paco2bmp-run-XXXXXX")
trap 'rm -rf "$work"' EXIT
# The program writes next to its own executable: a copy in the work folder
# puts its files beside the ones cat writes.
cp "$tool" "$work/paco2bmp"
"$gen" "$work/BENCH.PKG" "$entries" "$kind"

# A first run makes the bitmaps; they become cat's sources.
"$work/paco2bmp" "$work/BENCH.PKG"
mkdir "$work/src"
mv "$work"/BENCH*.BMP "$work/src/"
files=("$work"/src/*.BMP)
out_bytes=$(cat "${files[@]}" | wc -c)
pkg_bytes=$(wc -c < "$work/BENCH.PKG")

now() { date +%s%N; }
run_tool() { "$work/paco2bmp" "$work/BENCH.PKG"; }
cat_each() { for f in "${files[@]}"; do cat "$f" > "$work/COPY_${f##*/}"; done; }
cat_all() { cat "${files[@]}" > "$work/ALL.BIN"; }

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Each timed run starts from the same state: its files removed (replacing a
# file makes ext4 start writing it back at close) and dirty pages flushed.
fresh() { rm -f "$work"/BENCH*.BMP "$work"/COPY_* "$work/ALL.BIN"; sync; }
t_tool=() t_each=() t_all=()
for ((i = 0; i < runs; i++)); do
  fresh; s=$(now); run_tool; e=$(now); t_tool+=($(( (e - s) / 1000 )))
  fresh; s=$(now); cat_each; e=$(now); t_each+=($(( (e - s) / 1000 )))
  fresh; s=$(now); cat_all; e=$(now); t_all+=($(( (e - s) / 1000 )))
done
m_tool=$(printf '%s\n' "${t_tool[@]}" | median)
m_each=$(printf '%s\n' "${t_each[@]}" | median)
m_all=$(printf '%s\n' "${t_all[@]}" | median)

# Peak resident memory of the program on this package and on small inputs.
peak_kib() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }'; }
rss_pkg=$(peak_kib "$work/paco2bmp" "$work/BENCH.PKG")
head -c 200000 "$work/BENCH.PKG" | tail -c 150000 > "$work/JUNK.TMZ"
rss_junk=$(peak_kib "$work/paco2bmp" "$work/JUNK.TMZ")
rss_cat=$(peak_kib cat "${files[0]}")

echo "whole run: $entries entries of 640x480 ($kind), package $pkg_bytes bytes, output ${#files[@]} files, $out_bytes bytes"
echo "program runs (us):      ${t_tool[*]}"
echo "cat per file runs (us): ${t_each[*]}"
echo "one cat runs (us):      ${t_all[*]}"
awk -v t="$m_tool" -v e="$m_each" -v a="$m_all" 'BEGIN {
  printf "median: program %.3f s, cat per file %.3f s, one cat %.3f s\n", t / 1e6, e / 1e6, a / 1e6
  printf "ratio program/cat per file: %.2f (goal <= 1.50)\n", t / e
  printf "ratio program/one cat:      %.2f (goal <= 1.50)\n", t / a
}'
echo "peak RSS: program on the package $rss_pkg KiB, on a damaged file $rss_junk KiB (cat: $rss_cat KiB; goal < 4096 KiB)"
