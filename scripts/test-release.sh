#!/usr/bin/env bash
# The release packages, tested as a user gets them:
#   the zip unpacked into a fresh folder with a blank in its path, both
#   programs run there under Wine on the sample;
#   the .deb checked by lintian, installed with dpkg into a throw-away root,
#   its paco run, its manual page read, then removed again without a trace;
#   both packages built a second time, later and in another folder with a
#   path of another length, must come out byte for byte the same.
# Expected images come from the native paco2bmp on the same sample.
set -euo pipefail
cd "$(dirname "$0")/.."

packages="zip unzip lintian help2man man-db bsdextrautils dpkg-dev wine wine32:i386 g++-mingw-w64-i686"
missing=()
for tool in zip unzip lintian help2man man col dpkg-shlibdeps wine wineboot wineserver i686-w64-mingw32-g++; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
source scripts/stage.sh
header_libraries_present || missing+=("$header_library_packages")
[ ${#missing[@]} -eq 0 ] || stage_unavailable release "$packages" "missing ${missing[*]}"

tmp=$(mktemp -d)
rebuild_pid=
cleanup() {
  [ -z "$rebuild_pid" ] || kill -- -"$rebuild_pid" 2>/dev/null || true
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap cleanup EXIT

scripts/release
# The second build starts once the first is done, so every clock time it
# could keep differs, and runs beside the checks below. Its folder lies
# outside the work tree, so a build path kept anywhere in a binary shows;
# its blank and full stop are what a user's folders may hold.
rebuilt="$tmp/rebuilt elsewhere.2/release"
setsid scripts/release "$rebuilt" >"$tmp/rebuild.log" 2>&1 &
rebuild_pid=$!
zip_file=$(ls build/release/win32/paco2bmp-*-win32.zip)
deb_file=$(ls build/release/linux/paco2bmp_*_amd64.deb)
version=$(sed -n 's/^project(paco2bmp VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
sample="$PWD/samples/SAMPLE.PKG"
export WINEPREFIX="$tmp/wine" WINEDEBUG=-all

passed=0
failed=0
check() {  # check NAME COMMAND...: one line per check, the stage fails at the end
  if "${@:2}"; then passed=$((passed + 1)); echo "ok: $1"
  else failed=$((failed + 1)); echo "FAILED: $1"; fi
}
same_files() {  # same_files DIR_A DIR_B: the same BMP files, byte for byte
  [ "$(cd "$1" && ls *.BMP)" = "$(cd "$2" && ls *.BMP)" ] || return 1
  for f in "$1"/*.BMP; do cmp -s "$f" "$2/$(basename "$f")" || return 1; done
}

# What the program gives beside itself, natively. paco2bmp names its files
# from the text before the path's first full stop, paco from the file's own
# name: run on the sample's plain file name, from its folder, they agree in
# any checkout path.
mkdir "$tmp/expected"
cp build/release/linux/paco2bmp "$tmp/expected/"
(cd "$(dirname "$sample")" && "$tmp/expected/paco2bmp" "$(basename "$sample")")
[ "$(ls "$tmp/expected"/*.BMP | wc -l)" -gt 0 ] || { echo "native run wrote nothing" >&2; exit 1; }
rm "$tmp/expected/paco2bmp"

# --- the zip ------------------------------------------------------------------
listing=$(unzip -Z1 "$zip_file" | sort | tr '\n' ' ')
check "zip holds exactly the programs and texts at its top" \
  test "$listing" = "LICENSE.txt README.txt paco.exe paco2bmp.exe "
unpacked="$tmp/Program Files/paco2bmp $version"
mkdir -p "$unpacked"
unzip -q "$zip_file" -d "$unpacked"
crlf_only() { ! tr -d '\r' <"$1" | cmp -s - "$1" && [ "$(grep -c $'[^\r]$' "$1")" = 0 ]; }
check "README.txt has CR LF line ends" crlf_only "$unpacked/README.txt"
check "LICENSE.txt has CR LF line ends" crlf_only "$unpacked/LICENSE.txt"

wineboot -i >/dev/null 2>&1
win_sample=$(winepath -w "$sample")
# Started from another folder (the sample's, on its plain file name),
# paco2bmp.exe still writes beside itself.
(cd "$(dirname "$sample")" && wine "$unpacked/paco2bmp.exe" "$(basename "$sample")" >"$tmp/zip-run.out" 2>/dev/null)
check "paco2bmp.exe writes beside itself what paco2bmp writes" same_files "$tmp/expected" "$unpacked"
check "paco2bmp.exe prints nothing" test ! -s "$tmp/zip-run.out"
check "paco.exe --version" test "$(wine "$unpacked/paco.exe" --version 2>/dev/null | tr -d '\r')" = "paco $version"
wine "$unpacked/paco.exe" extract -o "$(winepath -w "$tmp/zip-extract")" "$win_sample" >/dev/null 2>&1 || true
check "paco.exe extract -o writes the same files" same_files "$tmp/expected" "$tmp/zip-extract"

# --- the .deb -----------------------------------------------------------------
check "lintian finds no error" lintian --fail-on error "$deb_file"
root="$tmp/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status"
# The throw-away root has no C library of its own: its dependencies are the
# host's, so they are not checked there.
dpkg --root="$root" --force-depends --force-script-chrootless -i "$deb_file" >"$tmp/dpkg.log" 2>&1 ||
  { cat "$tmp/dpkg.log" >&2; exit 1; }
check "paco installed in /usr/bin" test -x "$root/usr/bin/paco"
check "no paco2bmp in /usr/bin" test ! -e "$root/usr/bin/paco2bmp"
check "installed paco --version" test "$("$root/usr/bin/paco" --version)" = "paco $version"
man_text=$(MANPAGER=cat man -l "$root/usr/share/man/man1/paco.1.gz" 2>/dev/null | col -b)
check "manual page names the program and its commands" \
  bash -c '[[ "$1" == *"paco - list, extract and re-import"* && "$1" == *"paco import"* ]]' _ "$man_text"
check "manual page shows an example session" \
  bash -c '[[ "$1" == *EXAMPLES*"paco import SAMPLE.PKG images -o EDITED.PKG"* ]]' _ "$man_text"
check "README and copyright in /usr/share/doc/paco2bmp" \
  test -f "$root/usr/share/doc/paco2bmp/README.md" -a -f "$root/usr/share/doc/paco2bmp/copyright"
"$root/usr/bin/paco" extract -o "$tmp/deb-extract" "$sample" >/dev/null || true
check "installed paco extract -o writes the same files" same_files "$tmp/expected" "$tmp/deb-extract"
dpkg --root="$root" --force-script-chrootless -r paco2bmp >/dev/null
left=$(cd "$root" && find . -mindepth 1 -not -path './var' -not -path './var/lib' -not -path './var/lib/dpkg*')
check "dpkg -r leaves nothing behind" test -z "$left"

# --- the same packages again -------------------------------------------------
rebuild_status=0
wait "$rebuild_pid" || rebuild_status=$?
rebuild_pid=
[ "$rebuild_status" = 0 ] || { cat "$tmp/rebuild.log" >&2; exit 1; }
check "the zip built again elsewhere is byte for byte the same" \
  cmp "$zip_file" "$rebuilt/win32/$(basename "$zip_file")"
check "the .deb built again elsewhere is byte for byte the same" \
  cmp "$deb_file" "$rebuilt/linux/$(basename "$deb_file")"

echo "release: $passed passed, $failed failed"
[ "$failed" = 0 ]
