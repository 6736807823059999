// Exports called from several threads at once: each runs as a whole, so a reading never picks up
// the bank or index that another thread's call selected, and a setter's write lands in its own
// register. On a banked Winbond chip without drift every reading has one right value.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "board_fixture.h"
#include "chip_trace.h"
#include "mbsense.h"

namespace {

const char* const kBankedBoard = boardtext::BoardText({.name = "concurrency test: Winbond 0x30, steady",
                                                     .tables = R"([chip.sensors]
vcore_a_mv = 1744
v33_mv = 3312
v5_mv = 4999
v12_mv = 12038
temp1_c = 34
temp2_c = 36
temp3_c = 29
fan1_rpm = 3590
fan2_rpm = 4017
fan3_rpm = 2700
)"});

// One pass of readings across both banks of the chip, in a fixed order.
std::vector<int32_t> ReadingPass() {
  std::vector<int32_t> values;
  auto add = [&](auto&& read) {
    int32_t v = -7;
    read(&v);
    values.push_back(v);
  };
  for (int32_t i = 0; i < 8; ++i) add([&](int32_t* v) { W_Get_VINValue(i, v); });
  for (int32_t c = 1; c <= 3; ++c) add([&](int32_t* v) { W_Get_TempValue(c, v); });
  for (int32_t f = 1; f <= 3; ++f) add([&](int32_t* v) { W_Get_FanCount(f, v); });
  for (int32_t f = 1; f <= 3; ++f) add([&](int32_t* v) { W_Get_FanLoLimit(f, v); });
  for (int32_t c = 1; c <= 2; ++c) {
    int32_t high = -7, hyst = -7;
    W_Get_TempLimitValue(c, &high, &hyst);
    values.push_back(high);
    values.push_back(hyst);
  }
  for (int32_t i = 1; i <= 16; ++i) add([&](int32_t* v) { W_Get_Status(i, v); });
  add(W_Get_Temp2_Status);
  add([](int32_t* v) { W_Get_Beep_Status(13, v); });
  return values;
}

// The setters write the values the board already holds after the first pass, so that the
// readings stay the same while they run.
void SetterPass() {
  W_Set_VINLimitValue(2, 3500, 3100);
  W_Set_TempLimitValue(2, 60);
  W_Set_FanLoLimitValue(3, 2000);
  W_Set_Beep_Status(13, 1);
}

class ConcurrentExports : public SimBoardTest {};

TEST_F(ConcurrentExports, ReadingsAndWritesFromEightThreadsDoNotInterleave) {
  AttachToml(kBankedBoard);
  SetterPass();
  const std::vector<int32_t> expected = ReadingPass();
  // What one setter pass writes, alone: every write of the concurrent run must be one of these
  // or one of the bank selections that the readings make.
  std::set<std::pair<uint8_t, uint8_t>> setterWrites;
  for (const chiptrace::ChipAccess& a : chiptrace::ChipWrites(TraceOf(SetterPass))) {
    setterWrites.insert({a.reg, a.value});
  }
  std::set<std::pair<uint8_t, uint8_t>> readingWrites;
  for (const chiptrace::ChipAccess& a : chiptrace::ChipWrites(TraceOf([] { ReadingPass(); }))) {
    readingWrites.insert({a.reg, a.value});
  }

  constexpr int kThreads = 8;
  constexpr int kPasses = 40;
  std::array<int, kThreads> wrongReadings{};
  const auto events = TraceOf([&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int pass = 0; pass < kPasses; ++pass) {
          if (t % 4 == 3) SetterPass();
          const std::vector<int32_t> got = ReadingPass();
          for (size_t i = 0; i < got.size(); ++i) wrongReadings[t] += got[i] != expected[i];
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  });

  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrongReadings[t], 0) << "thread " << t;
  std::vector<chiptrace::ChipAccess> stray;
  for (const chiptrace::ChipAccess& a : chiptrace::ChipWrites(events)) {
    const std::pair<uint8_t, uint8_t> write{a.reg, a.value};
    if (!setterWrites.count(write) && !readingWrites.count(write)) stray.push_back(a);
  }
  EXPECT_TRUE(stray.empty()) << stray.size() << " stray writes, the first " << stray.front();
}

}  // namespace
