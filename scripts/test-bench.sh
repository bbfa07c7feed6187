#!/usr/bin/env bash
# Smoke run of the benchmarks: builds them and runs each for a moment, and a
# whole run on a small generated package of each kind, to prove they work.
# Times are not judged here; scripts/bench measures.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v genisoimage >/dev/null || missing+=(genisoimage)
command -v c++ >/dev/null || missing+=(g++)
[ -f /usr/include/benchmark/benchmark.h ] || [ -f /usr/local/include/benchmark/benchmark.h ] ||
  missing+=(libbenchmark-dev)
[ -x /usr/bin/time ] || missing+=(time)
for tool in genisoimage strace bc xdelta3; do command -v "$tool" >/dev/null || missing+=("$tool"); done
source scripts/stage.sh
header_libraries_present || missing+=("$header_library_packages")
[ ${#missing[@]} -eq 0 ] || stage_unavailable bench "${missing[*]}" "missing ${missing[*]}"

jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))
cmake -S . -B build/bench-smoke -DCMAKE_BUILD_TYPE=Release -DPACO2BMP_TESTS=OFF \
  -DPACO2BMP_BENCH=ON -DCMAKE_CXX_FLAGS=-Werror
cmake --build build/bench-smoke -j "$jobs"
build/bench-smoke/bench/bench_unpack --benchmark_min_time=0.01
build/bench-smoke/bench/bench_encode --benchmark_min_time=0.01
build/bench-smoke/bench/bench_write --benchmark_min_time=0.01
build/bench-smoke/bench/bench_sectors --benchmark_min_time=0.01
bench/whole_run.sh build/bench-smoke 6 1 mixed
bench/whole_run.sh build/bench-smoke 4 1 direct
bench/disc_run.sh build/bench-smoke 12 1 1
bench/import_threads.sh build/bench-smoke 12 1 1 2
bench/disc_large.sh build/bench-smoke 4 2 2
bench/png_extract.sh build/bench-smoke 4 1
bench/patch_large.sh build/bench-smoke 4 1
bench/disc_check.sh build/bench-smoke 4 1
