#!/usr/bin/env bash
# paco extract --format png against --format bmp on the same inputs: COPIES
# copies of samples/SAMPLE.PKG in one folder, each side run RUNS times,
# interleaved, from the same state; medians, their ratio, and the bytes of
# all files each side wrote. Then bench_png on the PNG files of one copy
# (every setting of the PNG writer tried, bench/bench_png.cpp).
# Usage: png_extract.sh BUILD_DIR [COPIES] [RUNS]
#   BUILD_DIR  a build with PACO2BMP_BENCH=ON (holds paco and bench/bench_png)
# Pin it to a couple of cores on a shared machine: taskset -c 2,3 bench/png_extract.sh build/bench
set -euo pipefail

build=$(cd "$1" && pwd)
copies=${2:-200}
runs=${3:-7}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
paco="$build/paco"
bench_png="$build/bench/bench_png"
for f in "$paco" "$bench_png"; do
  [ -x "$f" ] || { echo "png_extract: missing $f" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/paco-png-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/in"
for ((i = 0; i < copies; i++)); do cp "$source_dir/samples/SAMPLE.PKG" "$work/in/S$(printf '%04d' "$i").PKG"; done

now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
fresh() { rm -rf "$work/out"; sync; }
run() { "$paco" extract -o "$work/out" --format "$1" "$work/in" >/dev/null; }

t_bmp=() t_png=()
for ((i = 0; i < runs; i++)); do
  fresh; s=$(now); run bmp; e=$(now); t_bmp+=($(( (e - s) / 1000 )))
  bmp_bytes=$(cat "$work"/out/* | wc -c)
  fresh; s=$(now); run png; e=$(now); t_png+=($(( (e - s) / 1000 )))
  png_bytes=$(cat "$work"/out/* | wc -c)
done
m_bmp=$(printf '%s\n' "${t_bmp[@]}" | median)
m_png=$(printf '%s\n' "${t_png[@]}" | median)
echo "paco extract of $copies copies of the sample, median of $runs runs each:"
printf '  --format bmp %8.1f ms  %10s bytes\n' "$(echo "$m_bmp / 1000" | bc -l)" "$bmp_bytes"
printf '  --format png %8.1f ms  %10s bytes\n' "$(echo "$m_png / 1000" | bc -l)" "$png_bytes"
printf '  png / bmp    %8.2f\n' "$(echo "$m_png / $m_bmp" | bc -l)"

fresh
"$paco" extract -o "$work/one" --format png "$source_dir/samples/SAMPLE.PKG" >/dev/null
"$bench_png" "$runs" "$work"/one/*.PNG
