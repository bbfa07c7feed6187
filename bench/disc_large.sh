#!/usr/bin/env bash
# Two disc images side by side, of about MB and SMALL_MB megabytes (default
# 700 and 20): genisoimage's ISO of the sample package and a filler file,
# wrapped into raw Mode 2 sectors behind a CUE sheet. Times `paco disc ls`
# on the large one, and an in-place `paco import` of one changed image of
# the package on each, RUNS runs of each (default 5) taken in turn, large
# then small; their medians' ratio is the cost of the image's size (goal
# <= 1.5). strace counts the bytes one import reads from the image against
# the package's and the directories' sectors (goal: at most 4 times those
# plus 1 MB), and the bytes it writes into the image and its journal
# against the sectors that change.
# Each import changes the package one way and the next one back (two edit
# folders), so every run writes the same one sector and no copy of the
# image is needed.
# Usage: bench/disc_large.sh BUILD_DIR [MB] [SMALL_MB] [RUNS]
set -euo pipefail
build=$1
mb=${2:-700}
small_mb=${3:-20}
runs=${4:-5}
paco=$build/paco
source "$(dirname "$0")/disc_image.sh"
need_tools disc_large genisoimage strace python3 bc
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Each image's ISO and raw sectors stand side by side for a moment, and a
# copy of the large one's sectors is held to count those that change.
need_space disc_large $(( (mb + small_mb) * 3 + 200))

# $1: its folder under $work, $2: the filler's megabytes.
make_image() {
  local dir=$work/$1
  make_disc_image "$dir" "$2" zeros
  "$paco" extract "$dir/disc.cue" -o "$dir/back" >/dev/null
  cp -r "$dir/back" "$dir/edit"
  python3 - "$dir/edit/DATA/MAP00.BMP" <<'PY'
import sys
b = bytearray(open(sys.argv[1], 'rb').read())
b[-1] ^= 0xF8
b[-2] ^= 0xF8
open(sys.argv[1], 'wb').write(b)
PY
  echo "$1 image: $(( $(stat -c %s "$dir/disc.bin") / 1048576 )) MiB of raw sectors"
}
make_image large "$mb"
make_image small "$small_mb"
# The new images on the disk first: else the first import's flush of the
# track file writes the whole freshly made image out.
sync

ls_runs=()
for _ in 1 2 3 4 5; do ls_runs+=("$(seconds "$paco" disc ls "$work/large/disc.cue")"); done
echo "disc ls (s): ${ls_runs[*]}; median $(printf '%s\n' "${ls_runs[@]}" | median)"

# One import on $1's image from its folder $2.
import_once() { "$paco" import "$work/$1/disc.cue" "$work/$1/$2" --in-place; }
large_runs=() small_runs=()
for ((i = 0; i < runs; i++)); do
  folder=edit
  [ $((i % 2)) -eq 1 ] && folder=back
  large_runs+=("$(seconds import_once large $folder)")
  small_runs+=("$(seconds import_once small $folder)")
done
m_large=$(printf '%s\n' "${large_runs[@]}" | median)
m_small=$(printf '%s\n' "${small_runs[@]}" | median)
echo "import --in-place, large (s): ${large_runs[*]}"
echo "import --in-place, small (s): ${small_runs[*]}"
echo "median: large $m_large s, small $m_small s; ratio large/small $(echo "scale=2; $m_large / $m_small" | bc) (goal <= 1.5)"

# The bytes one import reads from and writes into the large image.
folder=edit
[ $((runs % 2)) -eq 1 ] && folder=back
cp "$work/large/disc.bin" "$work/before.bin"
strace -f -y -e trace=read,pread64,readv,preadv,write,pwrite64 -o "$work/trace" \
  "$paco" import "$work/large/disc.cue" "$work/large/$folder" --in-place >/dev/null
read_bytes=$(traced_bytes '^[0-9]+ +(read|pread64|readv|preadv)\([0-9]+</[^>]*disc\.bin>')
written=$(traced_bytes '^[0-9]+ +(write|pwrite64)\([0-9]+</[^>]*(disc\.bin|paco-journal)>')
all_files=$( (grep -E '^[0-9]+ +(write|pwrite64)\([0-9]+</[^>]*>' "$work/trace" | grep -v '</dev/' || true) |
  sed -n 's/.*= \([0-9][0-9]*\)$/\1/p' | paste -sd+ | bc)
# The package's and the folders' sectors, from disc ls.
read -r package_sectors folder_sectors < <("$paco" disc ls --json "$work/large/disc.cue" | python3 -c '
import json, sys
d = json.load(sys.stdin)
print(sum(e["sectors"] for e in d["entries"] if e["path"] == "DATA/MAP.PKG"),
      sum(e["sectors"] for e in d["entries"] if e["folder"]) + 1)')  # the root's
bound=$(( 4 * (package_sectors + folder_sectors) * 2352 + 1048576 ))
echo "bytes read from the image by one import: ${read_bytes:-0}; package and directory sectors: $package_sectors + $folder_sectors ($(( (package_sectors + folder_sectors) * 2352 )) bytes); bound 4 x those + 1 MB = $bound; $([ "${read_bytes:-0}" -le "$bound" ] && echo within || echo OVER)"
changed=$(changed_sectors "$work/before.bin" "$work/large/disc.bin")
echo "bytes written into the image and its journal: $written; changed sectors: $changed ($(( changed * 2352 )) bytes); ratio $(echo "scale=2; $written / ($changed * 2352)" | bc)"
echo "bytes written into any file: ${all_files:-0}"
