// What one pass of the machine model costs on the fixture tree of a desktop (coretemp, nct6775,
// nvme, amdgpu, acpitz and a chip without a device link, with a user's sensors.conf): every
// subfeature read through libsensors, as `sensors` reads it once; the polled pass, which reads
// inputs and flags from descriptors kept open and limits and labels every 30 s; and the whole
// Sample (readings, limits, alarms) a front end gets. A tmpfs tree: the figures are the model's
// and libsensors' own cost, without a driver's bus cycles.
#include <benchmark/benchmark.h>

#include <string>

#include "hwmon_source.h"
#include "machine_model.h"
#include "sysfs_fixture.h"

namespace {

const char* const kDesktop[] = {"coretemp", "nct6775", "nvme", "amdgpu", "acpitz", "nodevice"};

std::string Fixture(const std::string& name) {
  return std::string(MBS_HWMON_FIXTURES) + "/" + name;
}

// The desktop tree in this process's private mount namespace, once; "" or why not.
const std::string& DesktopTree() {
  static const std::string reason = [] {
    std::string r = fixture::EnterPrivateSysfs();
    if (r.empty()) r = fixture::ClearTree();
    for (const char* t : kDesktop)
      if (r.empty()) r = fixture::AddTree(Fixture(std::string("trees/") + t + ".tree"));
    return r;
  }();
  return reason;
}

void BM_ReadThroughLibsensors(benchmark::State& state) {
  if (!DesktopTree().empty()) return state.SkipWithError(DesktopTree().c_str());
  std::string error;
  auto source = kernel::HwmonSource::Open(Fixture("sensors.conf"), &error);
  if (!source) return state.SkipWithError(error.c_str());
  for (auto _ : state) benchmark::DoNotOptimize(source->Read().data());
}
BENCHMARK(BM_ReadThroughLibsensors);

void BM_PolledPass(benchmark::State& state) {
  if (!DesktopTree().empty()) return state.SkipWithError(DesktopTree().c_str());
  std::string error;
  auto source = kernel::HwmonSource::Open(Fixture("sensors.conf"), &error);
  if (!source) return state.SkipWithError(error.c_str());
  // A clock that stands still: no limits interval falls inside the measurement.
  const kernel::HwmonSource::Clock::time_point t0{};
  source->Poll(t0);
  for (auto _ : state) benchmark::DoNotOptimize(source->Poll(t0).data());
}
BENCHMARK(BM_PolledPass);

void BM_MachineSample(benchmark::State& state) {
  if (!DesktopTree().empty()) return state.SkipWithError(DesktopTree().c_str());
  readings::MachineOptions options;
  options.board = false;
  options.sensorsConfig = Fixture("sensors.conf");
  readings::Machine machine(options);
  const readings::Clock::time_point t0{};
  size_t readingsCount = 0;
  for (auto _ : state) {
    const readings::Sample sample = machine.Read(readings::ReadMode::Full, t0);
    readingsCount = 0;
    for (const readings::ChipSample& c : sample.chips) readingsCount += c.readings.size();
    benchmark::DoNotOptimize(sample.chips.data());
  }
  state.counters["readings"] = static_cast<double>(readingsCount);
}
BENCHMARK(BM_MachineSample);

}  // namespace
