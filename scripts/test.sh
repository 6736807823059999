#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through ctest. A run in which no test
# executed fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build_dir=${BUILD_DIR:-build}
jobs=$(nproc)
(( jobs > 8 )) && jobs=8
ctest --test-dir "$build_dir" --output-on-failure --no-tests=error -j "$jobs" ${CTEST_ARGS:-}
