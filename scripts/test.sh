#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through ctest; then builds again with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs every test again there
# (scripts/test-sanitize.sh). A run in which no test executed fails. SANITIZE=0 leaves
# the second stage out.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --test-tools
build_dir=${BUILD_DIR:-build}
jobs=$(nproc)
(( jobs > 8 )) && jobs=8
# The register sweep runs once, in the sanitizer stage, where undefined behaviour shows.
skip_sweep=()
[ "${SANITIZE:-1}" = 0 ] || skip_sweep=(-E '^Roads/RegisterSweep\.')
ctest --test-dir "$build_dir" --output-on-failure --no-tests=error -j "$jobs" "${skip_sweep[@]}" \
  ${CTEST_ARGS:-}
[ "${SANITIZE:-1}" = 0 ] || scripts/test-sanitize.sh
