#!/usr/bin/env bash
# Builds the benchmarks in Release in a build directory of their own, runs every one of them and
# writes the figures, with the machine they were taken on, as Markdown to BUILD/perf/figures.md
# (the raw outputs lie beside it). With --update-docs the figures also replace the generated
# section of docs/performance.md. The docs take figures of a committed tree only: --update-docs
# refuses a tree with local changes (--allow-dirty to try it out).
#
#   scripts/bench.sh [--update-docs [--allow-dirty]]
#
#   BENCH_BUILD_DIR       build directory (default build-bench)
#   VARDMON_IDLE_ROUNDS   paired rounds of vardmon and its two baselines (default 10)
#   VARDMON_IDLE_SECONDS  how long each round watches them at rest (default 15)
#   VARDMON_STALL_SECONDS how long vardmon's event loop is watched on each board (default 8)
#   MBSENSORS_RUNS        runs per road of the mbsensors one-shot timing (default 30)
#   BESIDE_SENSORS_RUNS   runs of mbsensors and of sensors on the same tree (default 200)
#   JOBS                  parallel build jobs (default: the processors, at most 8)
set -euo pipefail
cd "$(dirname "$0")/.."

update_docs=0
allow_dirty=0
for arg in "$@"; do
  case "$arg" in
    --update-docs) update_docs=1 ;;
    --allow-dirty) allow_dirty=1 ;;
    -h|--help) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench.sh: unknown argument $arg" >&2; exit 2 ;;
  esac
done

if (( update_docs && !allow_dirty )) && ! git diff --quiet HEAD 2>/dev/null; then
  echo "bench.sh: the tree has local changes; commit them first (or --allow-dirty)" >&2
  exit 2
fi

build_dir=${BENCH_BUILD_DIR:-build-bench}
jobs=${JOBS:-$(nproc)}
(( jobs > 8 )) && jobs=8
runs=${MBSENSORS_RUNS:-30}
export VARDMON_IDLE_ROUNDS=${VARDMON_IDLE_ROUNDS:-10}
export VARDMON_IDLE_SECONDS=${VARDMON_IDLE_SECONDS:-15}
export VARDMON_STALL_SECONDS=${VARDMON_STALL_SECONDS:-8}

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DMBS_BUILD_TESTS=OFF > /dev/null
cmake --build "$build_dir" -j "$jobs" --target \
  boardsim_bench sensorlib_bench readings_bench export_bench pages_bench hwmon_bench \
  service_bench system_bench vardmon_idle_bench plain_equivalent stall_probe mbsensors mbsense \
  mbsensed beside_sensors service_rest_bench exporter_bench sensorspage_bench

perf="$build_dir/perf"
rm -rf "$perf"
mkdir -p "$perf/boards"
bench="$build_dir/bench"
failed=()

# --- the machine -------------------------------------------------------------------------------
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
{
  echo "| | |"
  echo "|---|---|"
  echo "| processors (nproc) | $(nproc) |"
  echo "| CPU | $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1) |"
  echo "| memory | $(awk '/^MemTotal:/ {printf "%.1f GiB", $2 / 1048576}' /proc/meminfo) |"
  echo "| kernel | $(uname -sr) |"
  echo "| compiler | $("${compiler:-c++}" --version | head -1) |"
  echo "| Qt | $(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || echo unknown) |"
  echo "| Google Benchmark |" \
       "$(dpkg-query -W -f='${Version}' libbenchmark-dev 2>/dev/null || echo unknown) |"
  echo "| load average at start | $(cut -d' ' -f1-3 /proc/loadavg) |"
  echo "| date | $(date -u '+%Y-%m-%d %H:%M UTC') |"
  commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
  git diff --quiet HEAD 2>/dev/null || commit+=" (with local changes)"
  echo "| commit | $commit |"
} > "$perf/machine.md"

# --- Google Benchmark programs -------------------------------------------------------------------
# The console table of one program as a Markdown code block.
run_bench() {
  local name=$1; shift
  echo "bench.sh: $name" >&2
  if ! "$bench/$name" --benchmark_color=false --benchmark_out="$perf/$name.json" \
       --benchmark_out_format=json "$@" > "$perf/$name.txt" 2> "$perf/$name.err"; then
    failed+=("$name")
  fi
}

run_bench boardsim_bench
run_bench sensorlib_bench
run_bench readings_bench
# Every export on every road; exits 2 when a measured count differs from the mandated one.
run_bench export_bench --benchmark_min_time=0.02 --markdown="$perf/exports.md"
run_bench pages_bench
# The Sensors page on 8, 40 and 80 fixture kernel chips (root: a private mount namespace).
run_bench sensorspage_bench --markdown="$perf/sensorspage.md"
# The kernel chips of a fixture tree (in a private mount namespace: root, else it says it skipped),
# one refresh through the hardware service beside in-process, and the settings file's parser.
run_bench hwmon_bench
run_bench service_bench
run_bench system_bench
run_bench service_bench

# vardmon and its baselines at rest, offscreen and, when there is xvfb-run, on an X server: one
# platform after the other, so that neither run's programs share the machine with the other's.
echo "bench.sh: vardmon_idle_bench (${VARDMON_IDLE_ROUNDS} x ${VARDMON_IDLE_SECONDS} s)" >&2
QT_QPA_PLATFORM=offscreen "$bench/vardmon_idle_bench" --benchmark_color=false \
  --markdown="$perf/idle-offscreen.md" > "$perf/idle-offscreen.txt" 2> "$perf/idle-offscreen.err" \
  || failed+=(vardmon_idle_bench-offscreen)
xvfb=0
if command -v xvfb-run > /dev/null; then
  xvfb=1
  xvfb-run -a env QT_QPA_PLATFORM=xcb "$bench/vardmon_idle_bench" --benchmark_color=false \
    --markdown="$perf/idle-xvfb.md" > "$perf/idle-xvfb.txt" 2> "$perf/idle-xvfb.err" \
    || failed+=(vardmon_idle_bench-xvfb)
fi

# vardmon at rest in-process beside vardmon and mbsensed at rest through the service.
echo "bench.sh: service_rest_bench" >&2
QT_QPA_PLATFORM=offscreen "$bench/service_rest_bench" --markdown="$perf/service-rest.md" \
  > "$perf/service-rest.txt" 2> "$perf/service-rest.err" || failed+=(service_rest_bench)

# --- mbsensors, one shot per road ----------------------------------------------------------------
# The roads of the export table; the direct roads are their boards with platform code 1.
roads=(Winbond30Driver:demo Winbond30Direct:demo:direct Winbond10:winbond10
       Winbond30Smbus:amd-smbus Ite:ite ViaSouthbridge:via BiosDriver:bios
       BiosDirect:bios:direct NoHardware:none)
commands=()
for road in "${roads[@]}"; do
  IFS=: read -r name board direct <<< "$road"
  file="boards/$board.toml"
  if [ -n "$direct" ]; then
    sed 's/^platform_code = .*/platform_code = 1/' "$file" > "$perf/boards/$board-direct.toml"
    file="$perf/boards/$board-direct.toml"
  fi
  commands+=(-n "$name" "$build_dir/bin/mbsensors --board $file")
done

# The real clock makes the 40 ms waits real, as a user sees them; the virtual one leaves them out.
time_mbsensors() {
  local clock=$1
  echo "bench.sh: mbsensors ($clock clock)" >&2
  if command -v hyperfine > /dev/null; then
    PYXDRV_SIM_CLOCK=$clock hyperfine -N -i --warmup 3 --runs "$runs" --style basic \
      --export-markdown "$perf/mbsensors-$clock.md" "${commands[@]}" \
      > "$perf/mbsensors-$clock.txt" 2>&1 || failed+=("mbsensors-$clock")
    return
  fi
  # Without hyperfine: the mean wall time of a loop of runs.
  {
    echo "| Command | Mean [ms] |"
    echo "|:---|---:|"
    for ((i = 0; i < ${#commands[@]}; i += 3)); do
      local label=${commands[i+1]} cmd=${commands[i+2]} start end
      start=$(date +%s%N)
      for ((r = 0; r < runs; ++r)); do PYXDRV_SIM_CLOCK=$clock $cmd > /dev/null 2>&1 || true; done
      end=$(date +%s%N)
      awk -v l="$label" -v ns=$(( end - start )) -v n="$runs" \
        'BEGIN { printf "| `%s` | %.1f |\n", l, ns / n / 1e6 }'
    done
  } > "$perf/mbsensors-$clock.md"
}
time_mbsensors real
time_mbsensors virtual

# --- mbsensors beside sensors on the same fixture tree (root: a private mount namespace) -------
echo "bench.sh: mbsensors beside sensors" >&2
"$bench/beside_sensors" "$perf/beside-sensors.md" "${BESIDE_SENSORS_RUNS:-200}" \
  > "$perf/beside-sensors.txt" 2>&1 || failed+=(beside_sensors)

# --- mbsensors serve beside node_exporter's hwmon collector ---------------------------------------
echo "bench.sh: exporter_bench" >&2
"$bench/exporter_bench" --markdown="$perf/exporter.md" > "$perf/exporter_bench.txt" \
  2> "$perf/exporter_bench.err" || failed+=(exporter_bench)

# --- the figures ---------------------------------------------------------------------------------
code_block() { echo '```'; grep -v '^\*\*\*WARNING\*\*\* Library was built as DEBUG' "$1"; echo '```'; }
{
  echo "### Machine"
  echo
  cat "$perf/machine.md"
  echo
  echo "### Port accesses and CPU time per export call"
  echo
  echo "\`$bench/export_bench --benchmark_min_time=0.02 --markdown=FILE\`"
  echo
  cat "$perf/exports.md"
  echo
  echo "### One refresh of the hardware page, one tick of the sheet's watch"
  echo
  echo "\`$bench/pages_bench\`"
  echo
  code_block "$perf/pages_bench.txt"
  echo
  echo "### The Sensors page on 8, 40 and 80 kernel chips"
  echo
  echo "\`$bench/sensorspage_bench --markdown=FILE\`"
  echo
  cat "$perf/sensorspage.md" 2> /dev/null || echo "(no figures: see $perf/sensorspage_bench.err)"
  echo
  echo "### vardmon at rest beside a bare Qt dialog and the plain-Qt equivalent"
  echo
  echo "\`QT_QPA_PLATFORM=offscreen $bench/vardmon_idle_bench --markdown=FILE\`"
  echo
  cat "$perf/idle-offscreen.md" 2> /dev/null || echo "(no figures: see $perf/idle-offscreen.err)"
  if (( xvfb )); then
    echo
    echo "\`xvfb-run -a env QT_QPA_PLATFORM=xcb $bench/vardmon_idle_bench --markdown=FILE\`"
    echo
    cat "$perf/idle-xvfb.md" 2> /dev/null || echo "(no figures: see $perf/idle-xvfb.err)"
  fi
  echo
  echo "### vardmon at rest through the hardware service"
  echo
  echo "\`QT_QPA_PLATFORM=offscreen $bench/service_rest_bench --markdown=FILE\`"
  echo
  cat "$perf/service-rest.md" 2> /dev/null || echo "(no figures: see $perf/service-rest.err)"
  echo
  echo "### mbsensors one-shot wall time per road"
  echo
  echo "Real clock (the 40 ms waits are slept):" \
       "\`PYXDRV_SIM_CLOCK=real hyperfine -N -i --warmup 3 --runs $runs 'mbsensors --board FILE' ...\`"
  echo
  cat "$perf/mbsensors-real.md"
  echo
  echo "Virtual clock (the waits cost nothing): \`PYXDRV_SIM_CLOCK=virtual hyperfine ...\`"
  echo
  cat "$perf/mbsensors-virtual.md"
  echo
  echo "### mbsensors beside sensors, one shot on a desktop's kernel chips"
  echo
  echo "\`$bench/beside_sensors FILE\` (a fixture tree of 6 chips, no board chip, empty sensors.conf)"
  echo
  cat "$perf/beside-sensors.md"
  echo
  echo "### mbsensors serve beside node_exporter's hwmon collector"
  echo
  echo "\`$bench/exporter_bench --markdown=FILE\`"
  echo
  cat "$perf/exporter.md" 2> /dev/null || echo "(no figures: see $perf/exporter_bench.err)"
  for name in boardsim_bench sensorlib_bench readings_bench hwmon_bench service_bench system_bench; do
    echo
    echo "### $name"
    echo
    echo "\`$bench/$name\`"
    echo
    code_block "$perf/$name.txt"
  done
} > "$perf/figures.md"

if (( update_docs )); then
  python3 - "$perf/figures.md" docs/performance.md <<'EOF'
import sys
figures = open(sys.argv[1]).read()
path = sys.argv[2]
doc = open(path).read()
begin, end = "<!-- figures: begin -->", "<!-- figures: end -->"
head, rest = doc.split(begin, 1)
_, tail = rest.split(end, 1)
open(path, "w").write(head + begin + "\n\n" + figures + "\n" + end + tail)
EOF
  echo "bench.sh: docs/performance.md updated" >&2
fi

echo "bench.sh: figures in $perf/figures.md" >&2
if ((${#failed[@]})); then
  echo "bench.sh: failed: ${failed[*]} (see $perf/*.err)" >&2
  exit 1
fi
