#!/usr/bin/env bash
# paco import on every core: the benchmark package with every entry's image
# edited, imported with 1, 2, 4, ... threads, the runs interleaved; prints
# each count's median time, its speed-up over one thread and that speed-up
# per thread, and checks that every count wrote the same bytes.
# Usage: import_threads.sh BUILD_DIR [ENTRIES] [RUNS] [THREAD COUNTS...]
#   BUILD_DIR  a build with PACO2BMP_BENCH=ON (holds paco, paco2bmp and bench/)
#   ENTRIES    package entries of 640 x 480 images (default 512)
#   RUNS       timed runs of each count (default 3)
#   THREAD COUNTS  default 1 2 4 8, those above the number of cores left out
set -euo pipefail

build=$(cd "$1" && pwd)
entries=${2:-512}
runs=${3:-3}
shift $(( $# < 3 ? $# : 3 ))
cores=$(nproc)
counts=("$@")
if [ ${#counts[@]} -eq 0 ]; then
  for t in 1 2 4 8; do [ "$t" -le "$cores" ] && counts+=("$t"); done
fi
for f in "$build/paco" "$build/paco2bmp" "$build/bench/make_bench_package" "$build/bench/edit_bench_images"; do
  [ -x "$f" ] || { echo "import_threads: missing $f" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/paco-import-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$build/paco2bmp" "$work/paco2bmp"  # writes beside itself
"$build/bench/make_bench_package" "$work/BENCH.PKG" "$entries"
"$work/paco2bmp" "$work/BENCH.PKG"
mkdir "$work/img"
mv "$work"/BENCH*.BMP "$work/img/"
"$build/bench/edit_bench_images" "$work"/img/*.BMP
image_bytes=$(cat "$work"/img/*.BMP | wc -c)

now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
declare -A times
for ((i = 0; i < runs; i++)); do
  for t in "${counts[@]}"; do
    s=$(now)
    "$build/paco" import "$work/BENCH.PKG" "$work/img" -o "$work/OUT$t.PKG" --threads "$t" >"$work/report$t.txt"
    e=$(now)
    times[$t]+="$(( (e - s) / 1000 )) "
  done
done
changed=$(grep -c '^entry ' "$work/report${counts[0]}.txt")
[ "$changed" -eq "$entries" ] || { echo "import_threads: $changed of $entries entries changed" >&2; exit 1; }
for t in "${counts[@]}"; do
  cmp -s "$work/OUT${counts[0]}.PKG" "$work/OUT$t.PKG" ||
    { echo "import_threads: $t threads wrote other bytes than ${counts[0]}" >&2; exit 1; }
done

echo "paco import: $entries entries of 640x480, every one changed, images $image_bytes bytes; $cores cores"
base=$(printf '%s\n' ${times[${counts[0]}]} | median)
for t in "${counts[@]}"; do
  m=$(printf '%s\n' ${times[$t]} | median)
  awk -v t="$t" -v m="$m" -v b="$base" -v runs="${times[$t]}" 'BEGIN {
    printf "%2d threads: median %.3f s (runs us: %s), speed-up %.2f, per thread %.2f\n", t, m / 1e6, runs, b / m, b / m / t
  }'
done
echo "every thread count wrote the same $(wc -c < "$work/OUT${counts[0]}.PKG") bytes (goal: per thread >= 0.70 up to 8)"
