// Parsing hive text as it grows: many keys of a few values each, and one key with many values.
// The time per key or value should stay flat as the count grows (the reported complexity is N).
#include <benchmark/benchmark.h>

#include <string>

#include "registry.h"

namespace {

std::string HiveText(int keys, int valuesPerKey) {
  std::string text = "Windows Registry Editor Version 5.00\n\n";
  for (int k = 0; k < keys; ++k) {
    text += "[HKEY_LOCAL_MACHINE\\Software\\Maker\\Key" + std::to_string(k) + "]\n";
    for (int v = 0; v < valuesPerKey; ++v) {
      text += "\"Value" + std::to_string(v) + "\"=dword:0000000a\n";
    }
    text += "\n";
  }
  return text;
}

void BM_ParseManyKeys(benchmark::State& state) {
  const std::string text = HiveText(static_cast<int>(state.range(0)), 2);
  for (auto _ : state) {
    auto parsed = sys::ParseHive(text);
    benchmark::DoNotOptimize(parsed.hive);
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseManyKeys)->RangeMultiplier(4)->Range(1 << 9, 36 << 10)->Complexity();

void BM_ParseManyValues(benchmark::State& state) {
  const std::string text = HiveText(1, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto parsed = sys::ParseHive(text);
    benchmark::DoNotOptimize(parsed.hive);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseManyValues)->RangeMultiplier(4)->Range(1 << 9, 36 << 10)->Complexity();

}  // namespace
