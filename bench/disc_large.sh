#!/usr/bin/env bash
# A disc image of about MB megabytes (default 700): genisoimage's ISO of the
# sample package and a filler file, wrapped into raw Mode 2 sectors behind a
# CUE sheet. Times `paco disc ls`, and an in-place `paco import` of one
# changed image of the package; counts the bytes that import writes into
# the image's files and its journal (strace) against the bytes of the
# sectors that change.
# Usage: bench/disc_large.sh BUILD_DIR [MB]
set -euo pipefail
build=$1
mb=${2:-700}
paco=$build/paco
for tool in genisoimage strace python3; do
  command -v "$tool" >/dev/null || { echo "disc_large: $tool is missing"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The ISO, the raw image and a copy of it stand side by side for a moment.
need_mib=$((mb * 4 + 200))
free_mib=$(( $(df -Pk "$work" | awk 'NR == 2 { print $4 }') / 1024 ))
if [ "$free_mib" -lt "$need_mib" ]; then
  echo "disc_large: skipped, $free_mib MiB free in $work, $need_mib MiB needed"
  exit 0
fi
mkdir -p "$work/tree/DATA"
cp samples/SAMPLE.PKG "$work/tree/DATA/MAP.PKG"
truncate -s "${mb}M" "$work/tree/FILLER.BIN"
genisoimage -quiet -V LARGE -o "$work/disc.iso" "$work/tree"
"$build/bench/wrap_mode2" "$work/disc.iso" "$work/disc.bin"
rm "$work/disc.iso" "$work/tree/FILLER.BIN"
printf 'FILE "disc.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n' >"$work/disc.cue"
echo "image: $(( $(stat -c %s "$work/disc.bin") / 1048576 )) MiB of raw sectors"

seconds() { local s; s=$(date +%s.%N); "$@" >/dev/null; echo "$(date +%s.%N) - $s" | bc; }
ls_runs=()
for _ in 1 2 3 4 5; do ls_runs+=("$(seconds "$paco" disc ls "$work/disc.cue")"); done
echo "disc ls (s): ${ls_runs[*]}; median $(printf '%s\n' "${ls_runs[@]}" | sort -n | sed -n 3p)"
"$paco" extract "$work/disc.cue" -o "$work/edit" >/dev/null
python3 - "$work/edit/DATA/MAP00.BMP" <<'PY'
import sys
b = bytearray(open(sys.argv[1], 'rb').read())
b[-1] ^= 0xF8
b[-2] ^= 0xF8
open(sys.argv[1], 'wb').write(b)
PY
cp "$work/disc.bin" "$work/before.bin"
echo "import --in-place: $(seconds "$paco" import "$work/disc.cue" "$work/edit" --in-place) s"
changed=$( (cmp -l "$work/before.bin" "$work/disc.bin" || true) | awk '{print int(($1 - 1) / 2352)}' | sort -u | wc -l)
cp "$work/before.bin" "$work/disc.bin"
strace -f -y -e trace=write,pwrite64 -o "$work/trace" "$paco" import "$work/disc.cue" "$work/edit" --in-place >/dev/null
written=$( (grep -E '(disc\.bin|paco-journal)>' "$work/trace" || true) | sed -n 's/.*= \([0-9][0-9]*\)$/\1/p' | paste -sd+ | bc)
# Everything the import writes into files, its temporary files included.
all_files=$( (grep -E '^[0-9]+ +(write|pwrite64)\([0-9]+</[^>]*>' "$work/trace" | grep -v '</dev/' || true) |
  sed -n 's/.*= \([0-9][0-9]*\)$/\1/p' | paste -sd+ | bc)
echo "bytes written into any file: ${all_files:-0}"
echo "bytes written into the image and its journal: $written; changed sectors: $changed ($(( changed * 2352 )) bytes); ratio $(echo "scale=2; $written / ($changed * 2352)" | bc)"
