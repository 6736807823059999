#!/usr/bin/env bash
# Installs what building needs on Debian 12 (and, with --test-tools, what the tests run besides
# the project's own programs), then configures and builds the project. Only missing packages are
# installed; a second run does nothing but build.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake g++ make pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev libxkbcommon-dev
  libtomlplusplus-dev libcli11-dev
  libsensors-dev libmicrohttpd-dev libcap-dev libsystemd-dev qt6-charts-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth
  fonts-dejavu-core fonts-liberation2
)
# The tests read JSON with Python, check metrics with promtool and OpenMetrics with Python's
# parser, serve them with node_exporter on loopback, compare with lm-sensors' own `sensors`,
# check the package, desktop entry, metainfo and units with lintian, desktop-file-validate,
# appstreamcli and systemd-analyze, and the manual pages with groff; the soak and benchmark
# scripts use valgrind and hyperfine.
test_tools=(python3 python3-prometheus-client prometheus prometheus-node-exporter curl valgrind hyperfine
  lm-sensors lintian desktop-file-utils appstream groff-base systemd dpkg-dev fakeroot file)
if [ "${1:-}" = --test-tools ]; then
  packages+=("${test_tools[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" ${CMAKE_ARGS:-}
cmake --build "$build_dir" -j "$(nproc)"
