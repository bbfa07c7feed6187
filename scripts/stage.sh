# Sourced by the test stages. stage_unavailable STAGE PACKAGES REASON ends a
# stage whose tools are missing: under CI=true that fails the run, elsewhere
# the stage is skipped with one line saying what to install.
stage_unavailable() {
  if [ "${CI:-}" = true ]; then
    echo "$1: $3 (install $2; required under CI=true)" >&2
    exit 1
  fi
  echo "SKIPPED $1: install $2"
  exit 0
}

# gtest_usable COMPILER: whether COMPILER builds and links a GoogleTest
# program, as the test programs of a stage do.
gtest_usable() {
  local dir status=0
  dir=$(mktemp -d)
  printf '#include <gtest/gtest.h>\nTEST(Probe, Links) {}\n' >"$dir/probe.cpp"
  "$1" -std=c++17 "$dir/probe.cpp" -lgtest_main -lgtest -pthread -o "$dir/probe" 2>/dev/null ||
    status=1
  rm -rf "$dir"
  return "$status"
}

# header_libraries_present: whether the libraries paco builds with (command
# line and JSON, header-only; PNG; lzma for VCDIFF patches) are installed,
# as every full build needs them.
header_library_packages="libcli11-dev nlohmann-json3-dev libspng-dev liblzma-dev"
header_libraries_present() {
  [ -f /usr/include/CLI/CLI.hpp ] && [ -f /usr/include/nlohmann/json.hpp ] && [ -f /usr/include/spng.h ] &&
    [ -f /usr/include/lzma.h ]
}

# spng_source_present: whether libspng's source, which the Windows build
# compiles, has been unpacked by scripts/install-deps.
spng_source_present() { [ -f build/third_party/libspng/spng/spng.c ]; }
# xz_source_present: the same for xz-utils (liblzma).
xz_source_present() { [ -f build/third_party/xz-utils/src/liblzma/api/lzma.h ]; }

# tools_for_cases STAGE PACKAGES TOOL...: tools some of a stage's test cases
# run (the others do not need them). Under CI=true a missing one fails the
# stage; elsewhere one line says which cases will be skipped.
tools_for_cases() {
  local stage=$1 packages=$2 missing=()
  shift 2
  for t in "$@"; do command -v "$t" >/dev/null 2>&1 || missing+=("$t"); done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "${CI:-}" = true ]; then
    echo "$stage: ${missing[*]} missing (install $packages; required under CI=true)" >&2
    exit 1
  fi
  echo "NOTE $stage: ${missing[*]} missing: their cases are skipped (install $packages)"
}
