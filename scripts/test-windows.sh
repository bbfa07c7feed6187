#!/usr/bin/env bash
# The 32-bit Windows program: cross-built with MinGW-w64 (i686) into
# build/mingw, then run under Wine by the tests in tests/windows (built
# natively into build/mingw-tests), the real open dialog on a virtual X
# display included. The dialog's screenshot lands in
# build/mingw-tests/open-dialog.png.
set -euo pipefail
cd "$(dirname "$0")/.."

packages="g++-mingw-w64-i686 wine wine32:i386 xvfb xdotool x11-apps imagemagick fonts-droid-fallback"
packages+=" fonts-ipafont-gothic cmake g++ libgtest-dev libz-mingw-w64-dev xdelta3"
missing=()
for tool in i686-w64-mingw32-g++-posix wine wineserver wineboot Xvfb xdotool xwd convert fc-list; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
# The 32-bit loader, and a font with the dialog's Japanese characters.
[ -x /usr/lib/wine/wine ] || missing+=("wine32:i386")
if command -v fc-list >/dev/null 2>&1 && [ -z "$(fc-list :lang=ja 2>/dev/null)" ]; then
  missing+=("a Japanese font")
fi
source scripts/stage.sh
# The tests that drive the program under Wine are native GoogleTest programs.
for tool in cmake c++; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
if command -v c++ >/dev/null 2>&1 && ! gtest_usable c++; then missing+=("GoogleTest"); fi
header_libraries_present || missing+=("$header_library_packages")
# paco.exe's PNG library: Debian's source of libspng and the static zlib.
[ -f /usr/i686-w64-mingw32/lib/libz.a ] || missing+=("libz-mingw-w64-dev")
spng_source_present || missing+=("libspng's source (scripts/install-deps fetches it)")
xz_source_present || missing+=("xz-utils' source (scripts/install-deps fetches it)")
command -v xdelta3 >/dev/null 2>&1 || missing+=("xdelta3")
[ ${#missing[@]} -eq 0 ] || stage_unavailable windows "$packages" "missing ${missing[*]}"

jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))
# CMake keeps the compiler a build folder was first made with: a folder made
# before the toolchain took the posix-thread compilers has none of std::thread.
compiler_file=$(ls build/mingw/CMakeFiles/*/CMakeCXXCompiler.cmake 2>/dev/null | head -n 1 || true)
if [ -n "$compiler_file" ] && ! grep -q 'g++-posix"' "$compiler_file"; then rm -rf build/mingw; fi
cmake -S . -B build/mingw -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-Werror
cmake --build build/mingw -j "$jobs"
cmake -S tests/windows -B build/mingw-tests -DCMAKE_BUILD_TYPE=Release \
  -DPACO2BMP_EXE="$PWD/build/mingw/paco2bmp.exe" -DCMAKE_CXX_FLAGS=-Werror
cmake --build build/mingw-tests -j "$jobs"
# The tests make their own Wine prefix and X display; never the caller's.
env -u WINEPREFIX -u DISPLAY ctest --test-dir build/mingw-tests --output-on-failure
