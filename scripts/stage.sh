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
