#!/usr/bin/env bash
# The whole test suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer, every report fatal, in build/asan. The program
# the end-to-end tests run is built the same way, so their runs are checked
# too. A sanitizer report ends a process with exit code 99, which no test
# takes for one of the program's own exit codes.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${JOBS:-$(( $(nproc) < 8 ? $(nproc) : 8 ))}

source scripts/stage.sh
skip_or_fail() { stage_unavailable sanitize "clang libclang-rt-14-dev cmake libgtest-dev" "$1"; }

command -v cmake >/dev/null || skip_or_fail "cmake is missing"
cxx=
for candidate in clang++ g++; do
  if command -v "$candidate" >/dev/null; then cxx=$candidate; break; fi
done
[ -n "$cxx" ] || skip_or_fail "no C++ compiler"
gtest_usable "$cxx" || skip_or_fail "GoogleTest is missing"
header_libraries_present || skip_or_fail "$header_library_packages missing"

sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
probe_dir=$(mktemp -d)
trap 'rm -rf "$probe_dir"' EXIT
printf 'int main() { return 0; }\n' >"$probe_dir/probe.cpp"
# shellcheck disable=SC2086
"$cxx" $sanitize "$probe_dir/probe.cpp" -o "$probe_dir/probe" 2>/dev/null ||
  skip_or_fail "$cxx cannot link the sanitizer runtimes"

build=build/asan
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER="$cxx" -DPACO2BMP_TESTS=ON \
  -DCMAKE_CXX_FLAGS="-O1 $sanitize -Werror" \
  -DCMAKE_EXE_LINKER_FLAGS="$sanitize" >/dev/null
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS=exitcode=99:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1
export UBSAN_OPTIONS=exitcode=99:print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j "$jobs"
