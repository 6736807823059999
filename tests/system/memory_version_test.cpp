// Memory status from meminfo text, its fallback on unusable text, and the system version.
#include <gtest/gtest.h>

#include "memory.h"
#include "test_util.h"
#include "version.h"

namespace {

using sys::MemoryStatus;

constexpr uint64_t kKiB = 1024;

struct MemInfoCase {
  const char* name;
  const char* text;
  MemoryStatus expected;
};

const MemInfoCase kMemInfoCases[] = {
    // 64 GiB of memory and 8 GiB of swap: far past what 32 bits hold.
    {"LargeMachine",
     "MemTotal:       67108864 kB\nMemFree:         1000000 kB\nMemAvailable:   33554432 kB\n"
     "Buffers:          100000 kB\nSwapCached:            0 kB\nSwapTotal:       8388608 kB\n"
     "SwapFree:        4194304 kB\nHugePages_Total:       0\n",
     {67108864 * kKiB, 33554432 * kKiB, (67108864 + 8388608) * kKiB, (33554432 + 4194304) * kKiB}},
    {"NoSwapLines",
     "MemTotal: 1000 kB\nMemAvailable: 600 kB\n",
     {1000 * kKiB, 600 * kKiB, 1000 * kKiB, 600 * kKiB}},
    {"CrlfAndOrder",
     "SwapFree: 5 kB\r\nMemAvailable: 2 kB\r\nSwapTotal: 7 kB\r\nMemTotal: 3 kB\r\n",
     {3 * kKiB, 2 * kKiB, 10 * kKiB, 7 * kKiB}},
    {"Empty", "", {}},
    {"NoMemAvailable", "MemTotal: 1000 kB\nMemFree: 600 kB\nSwapTotal: 0 kB\nSwapFree: 0 kB\n", {}},
    {"GarbledFigure", "MemTotal: 1O00 kB\nMemAvailable: 600 kB\n", {}},
    {"NoUnit", "MemTotal: 1000\nMemAvailable: 600 kB\n", {}},
    {"GarbledSwap", "MemTotal: 1000 kB\nMemAvailable: 600 kB\nSwapTotal: lots\n", {}},
    {"Overflow", "MemTotal: 18446744073709551615 kB\nMemAvailable: 1 kB\n", {}},
    {"Binary", "\x7f\x45LF\x02\x01\x01", {}},
};

class MemInfo : public testing::TestWithParam<MemInfoCase> {};

TEST_P(MemInfo, GivesBytesOrAllZeros) {
  EXPECT_EQ(sys::ParseMemInfo(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(All, MemInfo, testing::ValuesIn(kMemInfoCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProcMemInfo, ReadsThisMachineAndFallsBackWithoutAFile) {
  MemoryStatus status = sys::ProcMemInfo().Query();
  EXPECT_GT(status.totalPhysical, 0u);
  EXPECT_LE(status.availablePhysical, status.totalPhysical);
  EXPECT_GE(status.totalVirtual, status.totalPhysical);
  EXPECT_GE(status.availableVirtual, status.availablePhysical);

  systest::TempDir dir;
  EXPECT_EQ(sys::ProcMemInfo(dir / "missing").Query(), MemoryStatus{});
  EXPECT_EQ(sys::ProcMemInfo(dir.path()).Query(), MemoryStatus{});
}

TEST(SystemVersion, NamesTheSystemAndCountsItAsNt) {
  sys::SystemVersion version = sys::UnameVersion().Query();
  EXPECT_EQ(version.sysname, "Linux");
  EXPECT_FALSE(version.release.empty());
  EXPECT_TRUE(version.isNtPlatform);
}

}  // namespace
