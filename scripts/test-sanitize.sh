#!/usr/bin/env bash
# The sanitizer stage of the test command: builds everything but the Qt parts with
# AddressSanitizer and UndefinedBehaviorSanitizer in build-asan and runs its tests there: the
# sensor library's, the register sweep, the simulated board's, the driver's, the system
# services', the command line's and the fuzz corpora replays. Any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${ASAN_BUILD_DIR:-build-asan}
jobs=$(nproc)
(( jobs > 8 )) && jobs=8

# The GUI is left out: under the leak checker the monitor's GUI tests fail at exit on memory that
# Qt's font set-up (libfontconfig, not instrumented) keeps for the process's life. Its tests run
# in the normal build. Optimised, since the sweep's SMBus road makes billions of port accesses.
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMBS_SANITIZE=ON \
  -DMBS_BUILD_GUI=OFF -DMBS_BUILD_BENCH=OFF
cmake --build "$build_dir" -j "$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build_dir" --output-on-failure --no-tests=error -j "$jobs" ${CTEST_ARGS:-}
