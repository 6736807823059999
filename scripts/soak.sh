#!/usr/bin/env bash
# An hour of simulated time of vardmon's sheet on the two soak boards: once as it runs (every
# alert and the open files checked), then under valgrind's massif for the heap at tick 60, at the
# last tick and at its peak, so that any growth shows. SOAK_TICKS changes the length (seconds).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build}
ticks=${SOAK_TICKS:-3600}
out_dir=${SOAK_OUT:-$build_dir/soak}
boards=(demo-fanfail crossing)
jobs=$(nproc)
((jobs > 8)) && jobs=8

if ! command -v valgrind >/dev/null; then
  echo "soak: valgrind is missing (Debian: apt-get install valgrind)" >&2
  exit 2
fi
[ -f "$build_dir/CMakeCache.txt" ] || scripts/setup.sh --test-tools
cmake --build "$build_dir" --target vardmon_soak -j "$jobs" >/dev/null
soak=$build_dir/bin/vardmon_soak

# The heap in one massif snapshot file (its first snapshot): useful bytes and allocator overhead.
heap_of() {
  awk -F= '/^mem_heap_B=/ {h = $2} /^mem_heap_extra_B=/ {x = $2; print h, x; exit}' "$1"
}
# The largest heap of a whole massif run.
peak_of() {
  awk -F= '/^mem_heap_B=/ {h = $2} /^mem_heap_extra_B=/ {if (h + $2 > p) {p = h + $2; ph = h; px = $2}}
           END {print ph, px}' "$1"
}

export QT_QPA_PLATFORM=offscreen
status=0
for board in "${boards[@]}"; do
  dir=$out_dir/$board
  rm -rf "$dir"
  mkdir -p "$dir"
  echo "== $board: $ticks s of simulated time"
  if ! "$soak" "boards/$board.toml" "$ticks" 2>"$dir/stderr.txt"; then
    status=1
  fi

  start=$(date +%s)
  VARDMON_SOAK_SNAPSHOTS=$dir valgrind --tool=massif --massif-out-file="$dir/massif.out" \
    "$soak" "boards/$board.toml" "$ticks" >"$dir/massif-run.txt" 2>"$dir/massif-stderr.txt" ||
    { echo "the run under massif failed its checks: see $dir/massif-run.txt"; status=1; }
  first=$(ls "$dir"/tick*.massif | sort -V | head -n 1)
  last=$(ls "$dir"/tick*.massif | sort -V | tail -n 1)
  read -r first_heap first_extra < <(heap_of "$first")
  read -r last_heap last_extra < <(heap_of "$last")
  read -r peak_heap peak_extra < <(peak_of "$dir/massif.out")
  echo "heap under massif ($(($(date +%s) - start)) s; bytes in use + allocator overhead):"
  printf '  %-12s %10d + %d\n' "$(basename "$first" .massif)" "$first_heap" "$first_extra" \
    "$(basename "$last" .massif)" "$last_heap" "$last_extra" "peak" "$peak_heap" "$peak_extra"
  echo "  growth from $(basename "$first" .massif) to $(basename "$last" .massif):" \
    "$((last_heap - first_heap)) bytes"
  echo "  (ms_print $dir/massif.out for the allocation trees)"
done
exit $status
