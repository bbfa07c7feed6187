#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for 60 seconds, side by side, on
# the seed corpus its generator makes. Any finding (crash, leak, timeout,
# out-of-memory) fails the stage; the input that caused it is kept in
# build/fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."

fuzz_seconds=${FUZZ_SECONDS:-60}
jobs=${JOBS:-$(( $(nproc) < 8 ? $(nproc) : 8 ))}

source scripts/stage.sh
skip_or_fail() { stage_unavailable fuzz "clang libclang-rt-14-dev cmake" "$1"; }

command -v cmake >/dev/null || skip_or_fail "cmake is missing"
header_libraries_present || skip_or_fail "$header_library_packages missing"
command -v clang++ >/dev/null || skip_or_fail "clang++ is missing"
probe_dir=$(mktemp -d)
trap 'rm -rf "$probe_dir"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }\n' \
  >"$probe_dir/probe.cpp"
clang++ -fsanitize=fuzzer,address,undefined "$probe_dir/probe.cpp" -o "$probe_dir/probe" \
  2>/dev/null || skip_or_fail "clang++ cannot link libFuzzer with the sanitizers"

build=build/fuzz
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DPACO2BMP_TESTS=OFF -DPACO2BMP_FUZZ=ON -DCMAKE_CXX_FLAGS=-Werror >/dev/null
targets=(walk unpack read_bmp encode read_png disc patch)
cmake --build "$build" -j "$jobs" --target "${targets[@]/#/fuzz_}" fuzz_seeds fuzz_png_seeds fuzz_disc_seeds fuzz_patch_seeds

# The targets run side by side; each adds what it finds to a fresh working
# corpus, the generated seeds stay as they are.
run="$build/run"
rm -rf "$run" "$build/findings"
# fuzz_walk makes its private output folder under TMPDIR: keep it in the
# build tree, apart from other runs.
export TMPDIR="$PWD/$run/tmp"
mkdir -p "$TMPDIR"
dictionary() {
  case "$1" in read_bmp) echo fuzz/bmp.dict ;; patch) echo fuzz/patch.dict ;; read_png) echo fuzz/png.dict ;; disc) echo fuzz/disc.dict ;; *) echo fuzz/paco.dict ;; esac
}
# A disc image needs its volume descriptors and directories: the disc
# reader's inputs begin at sector 16 (see fuzz/fuzz_disc.h) and are longer.
max_len() { if [ "$1" = disc ]; then echo 65536; else echo 8192; fi; }
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$run/$target" "$build/findings/$target"
  "$build/fuzz/fuzz_$target" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len="$(max_len "$target")" -dict="$(dictionary "$target")" -print_final_stats=1 \
    -artifact_prefix="$build/findings/$target/" \
    "$run/$target" "$build/fuzz/seeds/$target" >"$run/$target.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    grep -E '^#[0-9]+[[:space:]]+DONE' "$run/$target.log" | sed "s/^/fuzz_$target: /" || true
  else
    failed=1
    echo "fuzz_$target: FINDING, log follows ($run/$target.log)"
    tail -n 60 "$run/$target.log"
  fi
done
for target in "${targets[@]}"; do
  if [ -n "$(ls -A "$build/findings/$target")" ]; then
    failed=1
    echo "fuzz_$target: inputs kept in $build/findings/$target/"
  fi
done
exit "$failed"
