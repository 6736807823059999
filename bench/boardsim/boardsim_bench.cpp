// Nanoseconds per simulated port access and per chip register read through 0x295/0x296, with
// the access trace off and on. With the trace on, the trace is emptied every 64 Ki events so
// that memory stays flat; that clearing is part of the measured cost.
#include <benchmark/benchmark.h>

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

}  // namespace
