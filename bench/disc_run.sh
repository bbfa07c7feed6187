#!/usr/bin/env bash
# paco list and paco extract on a disc image against the same work on the
# files `paco disc get` copies out of it. The image: COPIES copies of the
# sample package in four folders and a filler file of FILLER_MB megabytes
# that holds no package, made by genisoimage and wrapped into raw Mode 2
# Form 1 sectors (bench/wrap_mode2). Runs of both sides are interleaved;
# medians are reported, and both sides are checked to print the same
# listing (the image's name aside) and to write the same files.
# Usage: disc_run.sh BUILD_DIR [COPIES] [RUNS] [FILLER_MB]
#   BUILD_DIR  a build with PACO2BMP_BENCH=ON (holds paco and bench/wrap_mode2)
#   COPIES     packages on the image (default 160)
#   RUNS       timed runs of each side (default 7)
#   FILLER_MB  size of the filler file (default 64)
# Everything is written to a temporary folder that is removed at the end.
set -euo pipefail

build=$(cd "$1" && pwd)
copies=${2:-160}
runs=${3:-7}
filler_mb=${4:-64}
paco="$build/paco"
wrap="$build/bench/wrap_mode2"
sample="$(cd "$(dirname "$0")/.." && pwd)/samples/SAMPLE.PKG"
for f in "$paco" "$wrap"; do
  [ -x "$f" ] || { echo "disc_run: missing $f" >&2; exit 1; }
done
command -v genisoimage >/dev/null || { echo "disc_run: genisoimage is missing" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/paco-disc-run-XXXXXX")
trap 'rm -rf "$work"' EXIT
folders=(MAPS CHARS ITEMS EFFECTS)
for ((i = 0; i < copies; i++)); do
  folder=${folders[i % ${#folders[@]}]}
  mkdir -p "$work/tree/$folder"
  cp "$sample" "$work/tree/$folder/$(printf 'P%03d.PKG' "$i")"
done
# Not zeros only: a filler of pattern bytes, as a movie or sound file is.
head -c $((filler_mb * 1048576)) /dev/urandom > "$work/tree/MOVIE.BIN"
genisoimage -quiet -V BENCH -o "$work/disc.iso" "$work/tree"
"$wrap" "$work/disc.iso" "$work/disc.bin"
rm -rf "$work/disc.iso" "$work/tree"
image="$work/disc.bin"

# The files of the image, in the order paco list gives them.
"$paco" disc get "$image" "${folders[@]}" -o "$work/got" >/dev/null
"$paco" list "$image" > "$work/list-image.txt"
files=()
while IFS= read -r path; do files+=("$work/got/$path"); done < <(
  sed -n "s|^$image/\(.*\): package,.*|\1|p" "$work/list-image.txt")
[ ${#files[@]} -eq "$copies" ] || { echo "disc_run: ${#files[@]} packages listed, $copies on the image" >&2; exit 1; }

# Same output: the listing with the image's name in place of the folder's,
# and the same files extracted.
"$paco" list "${files[@]}" > "$work/list-files.txt"
sed "s|^$image/|$work/got/|" "$work/list-image.txt" | cmp -s - "$work/list-files.txt" ||
  { echo "disc_run: the listings differ" >&2; exit 1; }
"$paco" extract "$image" -o "$work/out-image" >/dev/null
"$paco" extract "$work/got" -o "$work/out-files" >/dev/null
diff -r "$work/out-image" "$work/out-files" >/dev/null || { echo "disc_run: the extracted files differ" >&2; exit 1; }
out_files=$(find "$work/out-image" -type f | wc -l)

now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Each extract starts from the same state: its folder removed, dirty pages flushed.
fresh() { rm -rf "$work/out-image" "$work/out-files"; sync; }
t_li=() t_lf=() t_xi=() t_xf=()
for ((i = 0; i < runs; i++)); do
  s=$(now); "$paco" list "$image" >/dev/null; e=$(now); t_li+=($(( (e - s) / 1000 )))
  s=$(now); "$paco" list "${files[@]}" >/dev/null; e=$(now); t_lf+=($(( (e - s) / 1000 )))
  fresh; s=$(now); "$paco" extract "$image" -o "$work/out-image" >/dev/null; e=$(now); t_xi+=($(( (e - s) / 1000 )))
  fresh; s=$(now); "$paco" extract "$work/got" -o "$work/out-files" >/dev/null; e=$(now); t_xf+=($(( (e - s) / 1000 )))
done
m_li=$(printf '%s\n' "${t_li[@]}" | median)
m_lf=$(printf '%s\n' "${t_lf[@]}" | median)
m_xi=$(printf '%s\n' "${t_xi[@]}" | median)
m_xf=$(printf '%s\n' "${t_xf[@]}" | median)

echo "disc run: $copies packages in ${#folders[@]} folders and a $filler_mb MB filler, image $(stat -c %s "$image") bytes of raw Mode 2 sectors, extract writes $out_files files"
echo "list image runs (us):    ${t_li[*]}"
echo "list files runs (us):    ${t_lf[*]}"
echo "extract image runs (us): ${t_xi[*]}"
echo "extract files runs (us): ${t_xf[*]}"
awk -v li="$m_li" -v lf="$m_lf" -v xi="$m_xi" -v xf="$m_xf" 'BEGIN {
  printf "median: list image %.3f s, files %.3f s; extract image %.3f s, files %.3f s\n", li / 1e6, lf / 1e6, xi / 1e6, xf / 1e6
  printf "ratio list image/files:    %.2f (goal <= 1.20)\n", li / lf
  printf "ratio extract image/files: %.2f (goal <= 1.20)\n", xi / xf
}'
