# What the single-image disc benchmarks share (sourced, with $build, $paco
# and $work set): the tools' and the free space's checks, the image of the
# sample package and a filler file, the timing of one command, and the
# counts of the sectors that changed and of the bytes strace saw.

# $1: the script's name for its messages; the rest: the tools it needs.
need_tools() {
  local name=$1 tool
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$name: $tool is missing"; exit 1; }
  done
}

# $1: the script's name, $2: the MiB it needs in $work. Exits 0, saying so,
# where they are not free.
need_space() {
  local free_mib=$(( $(df -Pk "$work" | awk 'NR == 2 { print $4 }') / 1024 ))
  if [ "$free_mib" -lt "$2" ]; then
    echo "$1: skipped, $free_mib MiB free in $work, $2 MiB needed"
    exit 0
  fi
}

# $1: its folder (made), $2: the filler's megabytes, $3: zeros or random
# (varied bytes, so that no code is computed over zeros only). Leaves
# disc.bin, raw Mode 2 sectors of genisoimage's ISO of DATA/MAP.PKG and
# FILLER.BIN, and disc.cue naming it.
make_disc_image() {
  local dir=$1
  mkdir -p "$dir/tree/DATA"
  cp samples/SAMPLE.PKG "$dir/tree/DATA/MAP.PKG"
  if [ "$3" = random ]; then
    head -c "$(($2 * 1048576))" /dev/urandom >"$dir/tree/FILLER.BIN"
  else
    truncate -s "${2}M" "$dir/tree/FILLER.BIN"
  fi
  genisoimage -quiet -V LARGE -o "$dir/disc.iso" "$dir/tree"
  "$build/bench/wrap_mode2" "$dir/disc.iso" "$dir/disc.bin"
  rm -r "$dir/disc.iso" "$dir/tree"
  printf 'FILE "disc.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n' >"$dir/disc.cue"
}

# The seconds a command takes, its output dropped.
seconds() { local s; s=$(date +%s.%N); "$@" >/dev/null; echo "$(date +%s.%N) - $s" | bc; }
# The median of the numbers on standard input, one a line.
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# The raw sectors in which file $1 and file $2 differ.
changed_sectors() { (cmp -l "$1" "$2" || true) | awk '{print int(($1 - 1) / 2352)}' | sort -u | wc -l; }
# The sum of the byte counts strace returned on the lines of $work/trace
# that match the extended regular expression $1 (empty where none do).
traced_bytes() { (grep -E "$1" "$work/trace" || true) | sed -n 's/.*= \([0-9][0-9]*\)$/\1/p' | paste -sd+ | bc; }
