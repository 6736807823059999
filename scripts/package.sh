#!/usr/bin/env bash
# Builds the Debian package: a build directory of its own configured for /usr (the programs
# only, no tests or benchmarks), then `cpack -G DEB` there. Prints the package's path.
#   BUILD_DIR  the package's build directory (default build-deb)
#   JOBS       parallel build jobs (default: the number of processors)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build-deb}
cmake -S . -B "$build_dir" -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMBS_BUILD_TESTS=OFF -DMBS_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" -j "${JOBS:-$(nproc)}" >&2
(cd "$build_dir" && cpack -G DEB >/dev/null)
ls "$PWD/$build_dir"/vardmon_*.deb
