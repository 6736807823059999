// What one monitoring-chip register read costs on the simulated machine: two port accesses on
// the port pair (driver or direct), two waits of 4096 status reads over the SMBus host.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "access.h"
#include "attach.h"
#include "machine.h"
#include "simcontrol.h"
#include "state.h"

namespace {

std::string PortPairBoard(int platformCode) {
  return "name = \"Winbond 0x30 on the port pair\"\n[machine]\nplatform_code = " +
         std::to_string(platformCode) +
         "\n[pci]\nhost_bridge = 0x71908086\n[chip]\nmodel = \"winbond\"\nchip_id = 0x30\n"
         "bus = \"isa\"\n";
}

std::string SmbusBoard(int platformCode) {
  return "name = \"Winbond 0x30 behind the AMD SMBus host\"\n[machine]\nplatform_code = " +
         std::to_string(platformCode) +
         "\n[pci]\nhost_bridge = 0x70061022\n[amd_smbus]\npm_base = 0x5000\n[chip]\n"
         "model = \"winbond\"\nchip_id = 0x30\nbus = \"smbus\"\n";
}

void ChipReadReg(benchmark::State& state, const std::string& board, uint8_t reg) {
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
  for (auto _ : state) benchmark::DoNotOptimize(mbsense::ChipReadReg(reg));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  mbsense::Detach();
  pyxdrv::UseSimulatedMachine(nullptr);
}

// Register 0x20 (a voltage reading) is the common case; 0x41 adds the 40 ms wait, virtual here,
// so its row shows the cost of the sleep call itself.
BENCHMARK_CAPTURE(ChipReadReg, PortPairDriver, PortPairBoard(2), 0x20);
BENCHMARK_CAPTURE(ChipReadReg, PortPairDirect, PortPairBoard(1), 0x20);
BENCHMARK_CAPTURE(ChipReadReg, PortPairDriverReg41, PortPairBoard(2), 0x41);
BENCHMARK_CAPTURE(ChipReadReg, SmbusHostDriver, SmbusBoard(2), 0x20);
BENCHMARK_CAPTURE(ChipReadReg, SmbusHostDirect, SmbusBoard(1), 0x20);

}  // namespace
