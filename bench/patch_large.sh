#!/usr/bin/env bash
# paco patch on an image pair of about MB megabytes (default 700): the
# sample package and a filler of random bytes in genisoimage's ISO, wrapped
# into raw Mode 2 sectors behind a CUE sheet, and the same image after an
# in-place paco import of one changed image of the package (half its pixels). Side by side in
# one run, interleaved, RUNS times (default 3), medians reported:
#   cmp -s of the pair; paco patch make to .ppf and to .xdelta;
#   xdelta3 -e -9 of the pair.
# Then the sizes of paco's VCDIFF and xdelta3's, and apply --in-place of
# each of paco's patches to a fresh copy of the original: the bytes it
# writes into the image and its journal (strace) against the bytes of the
# sectors that change, and the result compared with the edited image.
# Usage: bench/patch_large.sh BUILD_DIR [MB] [RUNS]
set -euo pipefail
build=$1
mb=${2:-700}
runs=${3:-3}
paco=$build/paco
source "$(dirname "$0")/disc_image.sh"
need_tools patch_large genisoimage strace python3 xdelta3 bc
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
need_space patch_large $((mb * 5 + 200))
make_disc_image "$work" "$mb" random
"$paco" extract "$work/disc.cue" -o "$work/edit" >/dev/null
python3 - "$work/edit/DATA/MAP00.BMP" <<'PY'
import sys
b = bytearray(open(sys.argv[1], 'rb').read())
for i in range(len(b) // 2, len(b)):
    b[i] ^= 0xF8
open(sys.argv[1], 'wb').write(b)
PY
cp "$work/disc.bin" "$work/original.bin"
"$paco" import "$work/disc.cue" "$work/edit" --in-place >/dev/null
mv "$work/disc.bin" "$work/edited.bin"
original=$work/original.bin
edited=$work/edited.bin
changed=$(changed_sectors "$original" "$edited")
first=$( (cmp "$original" "$edited" || true) | sed -n 's/.* byte \([0-9]*\),.*/\1/p')
echo "pair: $(( $(stat -c %s "$original") / 1048576 )) MiB of raw sectors, $changed sectors differ, the first at byte $first (where cmp -s stops)"

# cmp -s of the pair as a command that succeeds: they differ.
pair_differs() { ! cmp -s "$original" "$edited"; }
t_cmp=() t_ppf=() t_vc=() t_x=()
for ((i = 0; i < runs; i++)); do
  t_cmp+=("$(seconds pair_differs)")
  t_ppf+=("$(seconds "$paco" patch make "$original" "$edited" -o "$work/p.ppf")")
  t_vc+=("$(seconds "$paco" patch make "$original" "$edited" -o "$work/p.xdelta")")
  t_x+=("$(seconds xdelta3 -e -9 -f -s "$original" "$edited" "$work/x.vcdiff")")
done
m_cmp=$(printf '%s\n' "${t_cmp[@]}" | median)
m_ppf=$(printf '%s\n' "${t_ppf[@]}" | median)
m_vc=$(printf '%s\n' "${t_vc[@]}" | median)
m_x=$(printf '%s\n' "${t_x[@]}" | median)
echo "cmp -s (s):              ${t_cmp[*]}"
echo "patch make .ppf (s):     ${t_ppf[*]}"
echo "patch make .xdelta (s):  ${t_vc[*]}"
echo "xdelta3 -e -9 (s):       ${t_x[*]}"
awk -v c="$m_cmp" -v p="$m_ppf" -v v="$m_vc" -v x="$m_x" 'BEGIN {
  printf "median: cmp %.3f s, make ppf %.3f s, make xdelta %.3f s, xdelta3 -9 %.3f s\n", c, p, v, x
  printf "ratio make ppf / cmp:      %.2f (goal <= 1.2)\n", p / c
  printf "ratio make xdelta / cmp:   %.2f (goal <= 2)\n", v / c
  printf "ratio make xdelta / xdelta3 -9: %.2f (goal < 1)\n", v / x
}'
xdelta3 -d -f -s "$original" "$work/p.xdelta" "$work/check.bin"
cmp -s "$work/check.bin" "$edited" || { echo "patch_large: xdelta3 does not make the edited image of paco's VCDIFF"; exit 1; }
rm "$work/check.bin"
echo "sizes: paco's VCDIFF $(stat -c %s "$work/p.xdelta") bytes, xdelta3 -9's $(stat -c %s "$work/x.vcdiff") bytes, paco's PPF $(stat -c %s "$work/p.ppf") bytes"

for patch in p.ppf p.xdelta; do
  cp "$original" "$work/target.bin"
  strace -f -y -e trace=write,pwrite64 -o "$work/trace" "$paco" patch apply "$work/target.bin" "$work/$patch" --in-place >/dev/null
  cmp -s "$work/target.bin" "$edited" || { echo "patch_large: apply $patch --in-place does not give the edited image"; exit 1; }
  written=$(traced_bytes '(target\.bin|paco-journal)>')
  echo "apply $patch --in-place: ${written:-0} bytes written into the image and its journal; changed sectors' bytes $(( changed * 2352 )); ratio $(echo "scale=2; ${written:-0} / ($changed * 2352)" | bc) (goal <= 3)"
done
