#!/usr/bin/env bash
# The native Linux build with warnings as errors, and all its tests.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/stage.sh
skip_or_fail() { stage_unavailable linux "cmake g++ libgtest-dev" "$1"; }
command -v cmake >/dev/null || skip_or_fail "cmake is missing"
command -v c++ >/dev/null || skip_or_fail "no C++ compiler"
gtest_usable c++ || skip_or_fail "GoogleTest is missing"
header_libraries_present || skip_or_fail "$header_library_packages missing"
# The editors and PNG tools whose files the import tests read back.
tools_for_cases linux "imagemagick python3-pil gimp graphicsmagick pngquant optipng xdelta3" convert python3 gimp gm pngquant optipng xdelta3

jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
cmake -S . -B build/linux -DCMAKE_BUILD_TYPE=Release -DPACO2BMP_TESTS=ON \
  -DCMAKE_CXX_FLAGS=-Werror
cmake --build build/linux -j "$jobs"
ctest --test-dir build/linux --output-on-failure -j "$jobs"
