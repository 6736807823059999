// The fan controller's cost per tick for 4 and 40 outputs: reading every temperature it needs,
// stepping the curves, reading each output's mode and duty and its fan's speed, and writing the
// duty. Once on outputs and temperatures held in memory (the controller's own computing), once on
// kernel-style attribute files in a tmpfs directory (pread and pwrite per attribute, as on sysfs).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "controller.h"
#include "kernel_output.h"

namespace {

class MemoryOutput : public fans::Output {
 public:
  explicit MemoryOutput(std::string id) : m_id(std::move(id)) {}
  const std::string& Id() const override { return m_id; }
  int MaxDuty() const override { return 255; }
  int ManualMode() const override { return 1; }
  std::string ModeName(int mode) const override { return mode == 1 ? "manual" : "automatic"; }
  bool Read(fans::OutputValues* v, std::string*) override {
    *v = m_values;
    return true;
  }
  bool WriteMode(int mode, std::string*) override {
    m_values.mode = mode;
    return true;
  }
  bool WriteDuty(int duty, std::string*) override {
    m_values.duty = duty;
    return true;
  }
  std::optional<int> ReadRpm() override { return 400 + m_values.duty * 8; }

 private:
  std::string m_id;
  fans::OutputValues m_values{2, 128};
};

class MemoryCatalog : public fans::OutputCatalog {
 public:
  std::vector<std::string> Ids() override { return {}; }
  std::unique_ptr<fans::Output> Open(const std::string& id, const std::string&, std::string*) override {
    return std::make_unique<MemoryOutput>(id);
  }
};

// Temperatures that move a little every tick, so that the curves and the duties change.
class MovingTemperatures : public fans::TemperatureSource {
 public:
  explicit MovingTemperatures(int count) : m_count(count) {}
  fans::Temperatures Read() override {
    ++m_tick;
    fans::Temperatures t;
    for (int i = 0; i < m_count; ++i)
      t["chip-isa-0290/temp" + std::to_string(i + 1)].celsius = 40 + (m_tick + i) % 20;
    return t;
  }

 private:
  int m_count;
  int m_tick = 0;
};

class StepClock : public fans::Clock {
 public:
  double Now() override { return m_now += 1; }

 private:
  double m_now = 0;
};

// One curve per output over a temperature of its own, the outputs on chip "chip-isa-0290".
std::string Config(int outputs) {
  std::string text;
  for (int i = 1; i <= outputs; ++i) {
    const std::string n = std::to_string(i);
    text += "[curves.c" + n + "]\nsensor = \"chip-isa-0290/temp" + n +
            "\"\npoints = [[30, 20], [50, 50], [70, 100]]\nhysteresis = 2\n"
            "[fans.f" + n + "]\noutput = \"chip-isa-0290/pwm" + n + "\"\ncontrol = \"c" + n + "\"\nstart = 20\nstop = 15\n";
  }
  return text;
}

void RunTicks(benchmark::State& state, fans::OutputCatalog& catalog) {
  const int outputs = static_cast<int>(state.range(0));
  MovingTemperatures temps(outputs);
  StepClock clock;
  const std::string statePath = "/dev/shm/fans-bench-" + std::to_string(getpid()) + ".state";
  fans::Controller controller(catalog, temps, clock, statePath, [](const std::string&) {});
  const fans::ConfigResult config = fans::ParseConfig(Config(outputs), "fans.toml");
  if (!config.config || !controller.Load(*config.config, {}).ok) {
    state.SkipWithError("the configuration did not load");
    return;
  }
  controller.Tick();  // the claims
  for (auto _ : state) controller.Tick();
  state.counters["outputs"] = outputs;
  controller.ReleaseAll();
}

void BM_TickInMemory(benchmark::State& state) {
  MemoryCatalog catalog;
  RunTicks(state, catalog);
}
BENCHMARK(BM_TickInMemory)->Arg(4)->Arg(40)->Unit(benchmark::kMicrosecond);

void BM_TickOnAttributeFiles(benchmark::State& state) {
  namespace fs = std::filesystem;
  const int outputs = static_cast<int>(state.range(0));
  const std::string dir = "/dev/shm/fans-bench-tree-" + std::to_string(getpid());
  fs::create_directories(dir);
  for (int i = 1; i <= outputs; ++i) {
    const std::string n = std::to_string(i);
    std::ofstream(dir + "/pwm" + n) << "128\n";
    std::ofstream(dir + "/pwm" + n + "_enable") << "2\n";
    std::ofstream(dir + "/fan" + n + "_input") << "1200\n";
  }
  fans::KernelOutputCatalog catalog([dir] { return std::vector<fans::KernelChipPlace>{{"chip-isa-0290", dir}}; });
  RunTicks(state, catalog);
  fs::remove_all(dir);
}
BENCHMARK(BM_TickOnAttributeFiles)->Arg(4)->Arg(40)->Unit(benchmark::kMicrosecond);

}  // namespace
