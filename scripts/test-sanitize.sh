#!/usr/bin/env bash
# The sanitizer stage of the test command: builds the project with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan and runs every test there, the register sweep and the
# fuzz corpora replays included. Any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${ASAN_BUILD_DIR:-build-asan}
jobs=$(nproc)
(( jobs > 8 )) && jobs=8

# Optimised, since the sweep's SMBus road makes billions of port accesses. Qt's font set-up
# (libfontconfig, not instrumented) keeps memory for the process's life, which lsan.supp tells
# the leak checker.
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMBS_SANITIZE=ON \
  -DMBS_BUILD_GUI=ON -DMBS_BUILD_BENCH=OFF
cmake --build "$build_dir" -j "$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp
ctest --test-dir "$build_dir" --output-on-failure --no-tests=error -j "$jobs" ${CTEST_ARGS:-}
