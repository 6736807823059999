// One pass over the readings the monitor page takes every second (voltages 0-7, temperatures
// 1-3, fans 1-3) on each road of the simulated machine, and the whole pass of readings/ that
// mbsensors makes (every row's reading, limits, status and beep switch). The time is the host's cost of the
// library and the simulation; the 40 ms waits are virtual and reported apart, per pass, with
// the port accesses and BIOS calls of one pass.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "attach.h"
#include "linked_exports.h"
#include "machine.h"
#include "mbsense.h"
#include "simcontrol.h"
#include "snapshot.h"

namespace {

constexpr const char* kWinbondRegisters = R"(
[chip.registers]
"0x20" = 103
"0x21" = 103
"0x22" = 206
"0x23" = 186
"0x24" = 197
"0x27" = 38
"1:0x50" = 45
"2:0x50" = 47
"5:0x51" = 190
"0x47" = 0x50
"0x4B" = 0x40
"0x28" = 150
"0x29" = 153
"0x2A" = 0
)";

std::string Winbond(int platform, int chipId, const char* bus) {
  std::string board = "name = \"bench: Winbond\"\n[machine]\nplatform_code = " +
                      std::to_string(platform) + "\ncpu_signature = 0x683\n";
  if (std::string(bus) == "smbus") {
    board += "[pci]\nhost_bridge = 0x70061022\n[amd_smbus]\npm_base = 0x5000\n";
  }
  return board + "[chip]\nmodel = \"winbond\"\nchip_id = " + std::to_string(chipId) +
         "\nvendor_id = 0x5CA3\nbus = \"" + bus + "\"\n" + kWinbondRegisters;
}

const std::string kIte = R"(
name = "bench: ITE"
[machine]
platform_code = 2
cpu_signature = 0x683
[chip]
model = "ite"
[chip.registers]
"0x20" = 103
"0x24" = 188
"0x28" = 190
"0x29" = 38
"0x2A" = 45
"0x2B" = 47
"0x0B" = 0x09
"0x0D" = 150
"0x0E" = 153
)";

const std::string kSouth = R"(
name = "bench: VIA southbridge"
[machine]
platform_code = 2
cpu_signature = 0x683
[southbridge]
io_base = 0xE801
[southbridge.registers]
"0x20" = 150
"0x21" = 155
"0x22" = 100
"0x47" = 0x50
"0x29" = 150
"0x2A" = 153
)";

const std::string kBios = R"(
name = "bench: BIOS-mediated readings"
[machine]
platform_code = 2
cpu_signature = 0x683
[bios]
signature_at = 0xF7A10
smi_port = 0xB2
smi_code = 0x5F
[bios.calls]
query_ax = 0x1FFF
query_bx = 0x0007
query_cx = 0x001F
temperatures = [41, 47, 44]
fans = [4500, 4410, 0, 0, 3100]
voltages_mv = { 0 = 12100, 1 = 5020, 2 = 3310, 3 = 1650, 6 = 3000, 12 = 1650 }
)";

void ReadingPass() {
  int32_t value = 0;
  for (int32_t index = 0; index <= 7; ++index) {
    W_Get_VINValue(index, &value);
    benchmark::DoNotOptimize(value);
  }
  for (int32_t channel = 1; channel <= 3; ++channel) {
    W_Get_TempValue(channel, &value);
    benchmark::DoNotOptimize(value);
  }
  for (int32_t fan = 1; fan <= 3; ++fan) {
    W_Get_FanCount(fan, &value);
    benchmark::DoNotOptimize(value);
  }
}

// Attaches to `board` and runs `setup`, counts what one `pass` does on the machine, then times
// the pass.
template <typename Setup, typename Pass>
void MeasurePass(benchmark::State& state, const std::string& board, Setup setup, Pass pass) {
  std::string error;
  std::shared_ptr<boardsim::Machine> machine =
      boardsim::Machine::LoadToml(board, "bench board", &error);
  if (!machine) {
    state.SkipWithError(error.c_str());
    return;
  }
  mbsense::ResetStateForTest();
  pyxdrv::UseSimulatedMachine(machine);
  mbsense::Attach();
  setup();

  // What one pass does on the machine, counted once with the trace on.
  machine->trace().Clear();
  machine->trace().Enable(true);
  pass();
  machine->trace().Enable(false);
  double portAccesses = 0, biosCalls = 0, sleeps = 0, sleepMs = 0;
  for (const boardsim::TraceEvent& e : machine->trace().events()) {
    using Kind = boardsim::TraceEvent::Kind;
    if (e.kind == Kind::In || e.kind == Kind::Out) ++portAccesses;
    if (e.kind == Kind::BiosCall) ++biosCalls;
    if (e.kind == Kind::Sleep) {
      ++sleeps;
      sleepMs += e.value;
    }
  }
  machine->trace().Clear();

  const uint64_t virtualStart = machine->NowMs();
  for (auto _ : state) pass();
  const double passes = static_cast<double>(state.iterations());

  state.counters["port_accesses"] = portAccesses;
  state.counters["bios_calls"] = biosCalls;
  state.counters["waits_40ms"] = sleeps;
  state.counters["virtual_wait_ms"] = sleepMs;
  state.counters["virtual_ms_per_pass"] =
      passes > 0 ? static_cast<double>(machine->NowMs() - virtualStart) / passes : 0;

  mbsense::Detach();
  pyxdrv::UseSimulatedMachine(nullptr);
}

void BM_ReadingPass(benchmark::State& state, const std::string& board) {
  MeasurePass(state, board, [] {}, ReadingPass);
}

// The hardware is probed once, as mbsensors --watch does; each pass reads every row.
void BM_SnapshotPass(benchmark::State& state, const std::string& board) {
  const readings::Exports lib = readings::LinkedExports();
  readings::Hardware hw;
  MeasurePass(
      state, board, [&] { hw = readings::ProbeHardware(lib); },
      [&] { benchmark::DoNotOptimize(readings::ReadSensors(lib, hw)); });
}

BENCHMARK_CAPTURE(BM_ReadingPass, Winbond30Driver, Winbond(2, 0x30, "isa"));
BENCHMARK_CAPTURE(BM_ReadingPass, Winbond30Direct, Winbond(1, 0x30, "isa"));
BENCHMARK_CAPTURE(BM_ReadingPass, Winbond10Driver, Winbond(2, 0x10, "isa"));
BENCHMARK_CAPTURE(BM_ReadingPass, Winbond30Smbus, Winbond(2, 0x30, "smbus"));
BENCHMARK_CAPTURE(BM_ReadingPass, Ite, kIte);
BENCHMARK_CAPTURE(BM_ReadingPass, ViaSouthbridge, kSouth);
BENCHMARK_CAPTURE(BM_ReadingPass, Bios, kBios);

BENCHMARK_CAPTURE(BM_SnapshotPass, Winbond30Driver, Winbond(2, 0x30, "isa"));
BENCHMARK_CAPTURE(BM_SnapshotPass, Winbond30Smbus, Winbond(2, 0x30, "smbus"));
BENCHMARK_CAPTURE(BM_SnapshotPass, Ite, kIte);
BENCHMARK_CAPTURE(BM_SnapshotPass, ViaSouthbridge, kSouth);
BENCHMARK_CAPTURE(BM_SnapshotPass, Bios, kBios);

}  // namespace
