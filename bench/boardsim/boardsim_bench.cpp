// Nanoseconds per simulated port access and per chip register read through 0x295/0x296, with
// the access trace off and on. With the trace on, the trace is emptied every 64 Ki events so
// that memory stays flat; that clearing is part of the measured cost. And the fan plant: ten
// virtual minutes of a closed loop on boards/demo-fans.toml, one tick a second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>

#include "machine.h"

namespace {

std::unique_ptr<boardsim::Machine> Demo() {
  std::string error;
  auto machine = boardsim::Machine::LoadFile(std::string(MBS_BOARDS_DIR) + "/demo.toml", &error);
  if (!machine) throw std::runtime_error(error);
  return machine;
}

void KeepTraceSmall(boardsim::Machine& m) {
  if (m.trace().events().size() >= 65536) m.trace().Clear();
}

void BM_FixedPortRead(benchmark::State& state) {
  auto m = Demo();
  m->trace().Enable(state.range(0) != 0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(m->In(0x4032, boardsim::Width::Byte));
    KeepTraceSmall(*m);
  }
}
BENCHMARK(BM_FixedPortRead)->ArgName("trace")->Arg(0)->Arg(1);

void BM_UnclaimedPortRead(benchmark::State& state) {
  auto m = Demo();
  m->trace().Enable(state.range(0) != 0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(m->In(0x1234, boardsim::Width::Byte));
    KeepTraceSmall(*m);
  }
}
BENCHMARK(BM_UnclaimedPortRead)->ArgName("trace")->Arg(0)->Arg(1);

void BM_PortWrite(benchmark::State& state) {
  auto m = Demo();
  m->trace().Enable(state.range(0) != 0);
  for (auto _ : state) {
    m->Out(0x295, 0x58, boardsim::Width::Byte);
    KeepTraceSmall(*m);
  }
}
BENCHMARK(BM_PortWrite)->ArgName("trace")->Arg(0)->Arg(1);

// One register read as a driver does it: index to 0x295, data from 0x296. Register 0x20 is a
// measured input, recomputed from the drifting sensor value on every read.
void BM_ChipRegisterRead(benchmark::State& state) {
  auto m = Demo();
  m->trace().Enable(state.range(0) != 0);
  for (auto _ : state) {
    m->Out(0x295, 0x20, boardsim::Width::Byte);
    benchmark::DoNotOptimize(m->In(0x296, boardsim::Width::Byte));
    KeepTraceSmall(*m);
  }
}
BENCHMARK(BM_ChipRegisterRead)->ArgName("trace")->Arg(0)->Arg(1);

// A plain storage register, for the engine's cost without a measurement behind it.
void BM_ChipLimitRegisterRead(benchmark::State& state) {
  auto m = Demo();
  m->trace().Enable(state.range(0) != 0);
  for (auto _ : state) {
    m->Out(0x295, 0x2B, boardsim::Width::Byte);
    benchmark::DoNotOptimize(m->In(0x296, boardsim::Width::Byte));
    KeepTraceSmall(*m);
  }
}
BENCHMARK(BM_ChipLimitRegisterRead)->ArgName("trace")->Arg(0)->Arg(1);

void BM_PciConfigRead(benchmark::State& state) {
  auto m = Demo();
  m->trace().Enable(state.range(0) != 0);
  for (auto _ : state) {
    m->Out(0xCF8, 0x80000000u, boardsim::Width::Dword);
    benchmark::DoNotOptimize(m->In(0xCFC, boardsim::Width::Dword));
    KeepTraceSmall(*m);
  }
}
BENCHMARK(BM_PciConfigRead)->ArgName("trace")->Arg(0)->Arg(1);

// Ten virtual minutes of a once-a-second loop on the fan plant, through the port side as a driver
// does: read the CPU temperature (bank 1, 0x50) and the fan count (0x28), write output 1's duty
// (bank 0, 0x5B), sleep a second. The plant integrates every 50 ms of virtual time in between.
void BM_PlantTenMinuteLoop(benchmark::State& state) {
  std::string error;
  for (auto _ : state) {
    state.PauseTiming();
    auto m = boardsim::Machine::LoadFile(std::string(MBS_BOARDS_DIR) + "/demo-fans.toml", &error);
    if (!m) throw std::runtime_error(error);
    state.ResumeTiming();
    auto reg = [&](uint8_t index) {
      m->Out(0x295, index, boardsim::Width::Byte);
      return static_cast<uint8_t>(m->In(0x296, boardsim::Width::Byte));
    };
    auto put = [&](uint8_t index, uint8_t value) {
      m->Out(0x295, index, boardsim::Width::Byte);
      m->Out(0x296, value, boardsim::Width::Byte);
    };
    int duty = 200;
    for (int second = 0; second < 600; ++second) {
      put(0x4E, 0x01);
      const auto celsius = static_cast<int8_t>(reg(0x50));
      put(0x4E, 0x00);
      benchmark::DoNotOptimize(reg(0x28));
      duty = std::clamp(duty + (celsius > 45 ? 8 : celsius < 40 ? -8 : 0), 80, 255);
      put(0x5B, static_cast<uint8_t>(duty));
      m->Sleep(1000);
    }
  }
}
BENCHMARK(BM_PlantTenMinuteLoop)->Unit(benchmark::kMillisecond);

}  // namespace
