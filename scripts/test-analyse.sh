#!/usr/bin/env bash
# Static analysis of the program's own code (src/ and include/): clang-tidy
# with the checked-in .clang-tidy, over the sources of the compilation
# database, cppcheck, and a look for host differences outside src/platform.
# Any finding fails the stage.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/stage.sh
skip_or_fail() { stage_unavailable analyse "clang-tidy cppcheck cmake" "$1"; }

for tool in cmake clang-tidy cppcheck; do
  command -v "$tool" >/dev/null || skip_or_fail "$tool is missing"
done
header_libraries_present || skip_or_fail "$header_library_packages missing"

build=build/analyse
compiler=()
command -v clang++ >/dev/null && compiler=(-DCMAKE_CXX_COMPILER=clang++)
cmake -S . -B "$build" -DPACO2BMP_TESTS=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "${compiler[@]}" \
  >/dev/null

# The host layers of other platforms are not in this build's database;
# cppcheck below still reads them.
mapfile -t sources < <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$build/compile_commands.json" |
  grep "^$PWD/src/" | sort -u)
[ ${#sources[@]} -gt 0 ] || { echo "analyse: no sources in $build/compile_commands.json" >&2; exit 1; }

failed=0
echo "clang-tidy: ${#sources[@]} files"
# One file per process, as many at a time as there are cores: the command
# line library's headers make each file slow to analyse.
printf '%s\0' "${sources[@]}" |
  xargs -0 -n 1 -P "$(nproc)" clang-tidy -p "$build" --quiet --warnings-as-errors='*' 2>&1 |
  grep -v ' warnings generated\.$' | tee "$build/clang-tidy.log" || true
grep -q ': error: ' "$build/clang-tidy.log" && failed=1

echo "cppcheck: src/ include/"
cppcheck --quiet --error-exitcode=1 --std=c++17 --language=c++ \
  --enable=warning,style,performance,portability --inline-suppr \
  --suppressions-list=.cppcheck-suppressions -I include src include || failed=1
# Every host difference lives in src/platform; the core's path facts in
# include/paco2bmp.h are the one other place that asks which host it is.
echo "host differences: src/ include/"
outside=$(grep -rlE '_WIN32|__linux__|__APPLE__' src include | grep -v '^src/platform/' |
  grep -vx 'include/paco2bmp.h' || true)
[ -z "$outside" ] || { echo "host difference outside src/platform: $outside"; failed=1; }
exit "$failed"
