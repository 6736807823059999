// What the kernel's chips cost a front end that reads them once a second: libsensors' start-up
// (the configuration parsed, /sys/class/hwmon scanned), one read of every subfeature, and the
// text, JSON and metric forms, on a desktop's worth of chips (coretemp, nct6775, nvme, amdgpu,
// acpitz and a chip without a device link: 6 chips, 88 subfeatures) with a user's sensors.conf.
// The tree is a tmpfs, so the figure is libsensors' and the formatters' own cost, not that of
// drivers talking to their hardware (a real nct6775 read costs bus cycles on top).
#include <benchmark/benchmark.h>

#include <string>

#include "hwmon_source.h"
#include "sensors_format.h"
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

void BM_Open(benchmark::State& state) {
  if (!DesktopTree().empty()) return state.SkipWithError(DesktopTree().c_str());
  std::string error;
  for (auto _ : state) {
    auto source = kernel::HwmonSource::Open(Fixture("sensors.conf"), &error);
    if (!source) return state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(source.get());
  }
}
BENCHMARK(BM_Open);

void BM_ReadEveryChip(benchmark::State& state) {
  if (!DesktopTree().empty()) return state.SkipWithError(DesktopTree().c_str());
  std::string error;
  auto source = kernel::HwmonSource::Open(Fixture("sensors.conf"), &error);
  if (!source) return state.SkipWithError(error.c_str());
  size_t subfeatures = 0;
  for (auto _ : state) {
    std::vector<kernel::Chip> chips = source->Read();
    subfeatures = 0;
    for (const kernel::Chip& c : chips)
      for (const kernel::Feature& f : c.features) subfeatures += f.subfeatures.size();
    benchmark::DoNotOptimize(chips.data());
  }
  state.counters["subfeatures"] = static_cast<double>(subfeatures);
}
BENCHMARK(BM_ReadEveryChip);

template <typename Format>
void FormatBench(benchmark::State& state, Format format) {
  if (!DesktopTree().empty()) return state.SkipWithError(DesktopTree().c_str());
  std::string error;
  auto source = kernel::HwmonSource::Open(Fixture("sensors.conf"), &error);
  if (!source) return state.SkipWithError(error.c_str());
  std::vector<kernel::Chip> chips = source->Read();
  for (kernel::Chip& c : chips) kernel::FillStableId(&c);
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = format(chips);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_FormatText(benchmark::State& state) {
  FormatBench(state,
              [](const auto& chips) { return mbsensors::FormatSensorsText(chips, {}, nullptr); });
}
BENCHMARK(BM_FormatText);

void BM_FormatJson(benchmark::State& state) {
  FormatBench(state,
              [](const auto& chips) { return mbsensors::FormatSensorsJson(chips, {}, nullptr); });
}
BENCHMARK(BM_FormatJson);

void BM_FormatMetrics(benchmark::State& state) {
  FormatBench(state, [](const auto& chips) {
    mbsensors::MetricSet set;
    mbsensors::AddHwmonMetrics(chips, "mbsensors_", &set);
    return set.Text();
  });
}
BENCHMARK(BM_FormatMetrics);

}  // namespace
