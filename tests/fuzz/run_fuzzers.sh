#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs them, at most four at a time.
#   run_fuzzers.sh run [SECONDS] [TARGET...]   fuzz each target for SECONDS (default 600)
#   run_fuzzers.sh merge [TARGET...]           add the inputs a run found that reach new code to
#                                              the checked-in corpus (libFuzzer -merge=1, edges
#                                              only, so that it stays a few hundred files)
# Work corpora, crash artifacts and logs go to $FUZZ_BUILD_DIR/fuzz (default build-fuzz);
# FUZZ_ARGS adds libFuzzer flags (-max_len=65536...).
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build_dir=${FUZZ_BUILD_DIR:-$source_dir/build-fuzz}
fuzz_dir=$source_dir/tests/fuzz
all_targets=(board_file hive mountinfo bios_scan service_request)

build() {
  if [[ ! -f $build_dir/CMakeCache.txt ]]; then
    cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Debug -DMBS_FUZZ=ON \
      -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
      -DMBS_BUILD_GUI=OFF -DMBS_BUILD_BENCH=OFF
  fi
  cmake --build "$build_dir" --target fuzzers -j 8
}

dict_args() {
  [[ -f $fuzz_dir/$1.dict ]] && echo "-dict=$fuzz_dir/$1.dict"
  return 0
}

run() {
  local seconds=${1:-600}
  shift || true
  local targets=("$@")
  (( ${#targets[@]} )) || targets=("${all_targets[@]}")
  build
  local pids=()
  for target in "${targets[@]}"; do
    local work=$build_dir/fuzz/work/$target artifacts=$build_dir/fuzz/artifacts/$target
    mkdir -p "$work" "$artifacts"
    while (( $(jobs -rp | wc -l) >= 4 )); do wait -n || true; done
    echo "fuzzing $target for $seconds s (log: $build_dir/fuzz/$target.log)"
    # A found fault stops that target; the others go on.
    "$build_dir/fuzz/fuzz_$target" "$work" "$fuzz_dir/corpus/$target" $(dict_args "$target") \
      -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=25 -print_final_stats=1 \
      -artifact_prefix="$artifacts/" ${FUZZ_ARGS:-} >"$build_dir/fuzz/$target.log" 2>&1 &
    pids+=($!)
  done
  local failed=0
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  for target in "${targets[@]}"; do
    echo "== $target"
    grep -E "^#[0-9]+.*DONE|stat::number_of_executed_units|ERROR|property broken" \
      "$build_dir/fuzz/$target.log" | head -5 || true
  done
  return $failed
}

merge() {
  local targets=("$@")
  (( ${#targets[@]} )) || targets=("${all_targets[@]}")
  build
  for target in "${targets[@]}"; do
    "$build_dir/fuzz/fuzz_$target" -merge=1 "$fuzz_dir/corpus/$target" \
      "$build_dir/fuzz/work/$target" -use_counters=0 -rss_limit_mb=2048
  done
}

case ${1:-} in
  run) shift; run "$@" ;;
  merge) shift; merge "$@" ;;
  *) sed -n '2,8p' "$0"; exit 2 ;;
esac
