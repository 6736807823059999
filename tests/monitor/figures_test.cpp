// The low tests and display texts of the monitor program's figures.
#include "figures.h"

#include <gtest/gtest.h>

#include "alerts.h"

namespace {

constexpr uint64_t kMb = 1048576;
constexpr uint64_t kGb = 1024 * kMb;

struct LowCase {
  const char* name;
  uint64_t total;
  uint64_t available;
  int32_t limit;
  bool low;
};

class DriveLowByMegabytesTest : public ::testing::TestWithParam<LowCase> {};

TEST_P(DriveLowByMegabytesTest, JudgesWholeMegabytesAgainstTheTruncatedPercent) {
  const LowCase& c = GetParam();
  EXPECT_EQ(monitor::DriveLowByMegabytes(c.total, c.available, c.limit), c.low);
}

INSTANTIATE_TEST_SUITE_P(
    All, DriveLowByMegabytesTest,
    ::testing::Values(
        LowCase{"FreeBelowThreshold", 1000 * kMb, 49 * kMb, 5, true},
        LowCase{"FreeAtThreshold", 1000 * kMb, 50 * kMb, 5, false},
        // 1099 MB: total / 100 truncates to 10, so the threshold is 50 MB, not 54.95.
        LowCase{"PercentOfTruncatedHundredth", 1099 * kMb, 52 * kMb, 5, false},
        LowCase{"NinetyMegabyteDiskNeverLow", 90 * kMb, 0, 99, false},
        LowCase{"LimitZeroNeverLow", 1000 * kMb, 0, 0, false},
        LowCase{"LimitOverHundredAlwaysLow", 1000 * kMb, 1000 * kMb, 150, true},
        // 6 TiB with 200 GiB free: 32-bit byte counts would wrap and misjudge it.
        LowCase{"BeyondFourGigabytes", 6144 * kGb, 200 * kGb, 5, true},
        LowCase{"BeyondFourGigabytesEnoughFree", 6144 * kGb, 400 * kGb, 5, false},
        LowCase{"NegativeStoredLimitCountsAsHuge", 1000 * kMb, 999 * kMb, -1, true}),
    [](const auto& info) { return std::string(info.param.name); });

class DriveLowByKilobytesTest : public ::testing::TestWithParam<LowCase> {};

TEST_P(DriveLowByKilobytesTest, JudgesKilobytesAgainstTheExactPercent) {
  const LowCase& c = GetParam();
  EXPECT_EQ(monitor::DriveLowByKilobytes(c.total, c.available, c.limit), c.low);
}

// The page's test and the watch's disagree near the threshold: 1099 MB with 52 MB free is low
// here (threshold 54.95 MB) but not for the watch.
INSTANTIATE_TEST_SUITE_P(
    All, DriveLowByKilobytesTest,
    ::testing::Values(LowCase{"ExactPercentOfTotal", 1099 * 1024, 52 * 1024, 5, true},
                      LowCase{"AtExactThreshold", 1000 * 1024, 50 * 1024, 5, false},
                      LowCase{"SixTebibytes", 6144ull * 1024 * 1024, 200ull * 1024 * 1024, 5,
                              true},
                      LowCase{"LimitZero", 1000, 0, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

class MemoryLowTest : public ::testing::TestWithParam<LowCase> {};

TEST_P(MemoryLowTest, JudgesBytesAgainstTheTruncatedPercent) {
  const LowCase& c = GetParam();
  EXPECT_EQ(monitor::MemoryLow(c.total, c.available, c.limit), c.low);
}

INSTANTIATE_TEST_SUITE_P(
    All, MemoryLowTest,
    ::testing::Values(LowCase{"TwoPercentOfFive", 100 * kMb, 2 * kMb, 5, true},
                      LowCase{"SixPercentOfFive", 100 * kMb, 6 * kMb, 5, false},
                      LowCase{"LimitZeroNeverLow", 100 * kMb, 0, 0, false},
                      LowCase{"SixtyFourGigabytes", 64 * kGb, 2 * kGb, 5, true},
                      LowCase{"SixtyFourGigabytesEnoughFree", 64 * kGb, 4 * kGb, 5, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct TextCase {
  const char* name;
  std::string text;
  const char* expected;
};

class FigureTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(FigureTextTest, Formats) { EXPECT_EQ(GetParam().text, GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    All, FigureTextTest,
    ::testing::Values(
        TextCase{"VoltsPositive", monitor::VoltsTextFromMillivolts(3312), "+3.312 Volt"},
        TextCase{"VoltsNegativeRail", monitor::VoltsTextFromMillivolts(-12160), "-12.160 Volt"},
        TextCase{"VoltsCore", monitor::VoltsTextFromMillivolts(1650), "+1.650 Volt"},
        TextCase{"VoltsZero", monitor::VoltsTextFromMillivolts(0), "+0.000 Volt"},
        TextCase{"VoltsOneMillivoltBelowZero", monitor::VoltsTextFromMillivolts(-1), "-0.001 Volt"},
        TextCase{"VoltsMillivoltsPadded", monitor::VoltsTextFromMillivolts(5), "+0.005 Volt"},
        TextCase{"VoltsMostNegativeReadingNegated",
                 monitor::VoltsTextFromMillivolts(-static_cast<int64_t>(INT32_MIN)),
                 "+2147483.648 Volt"},
        TextCase{"DegreesLowByteOnly", monitor::DegreesTextFromReading(0x12D), "45 degree C"},
        TextCase{"DegreesLowByteUnsigned", monitor::DegreesTextFromReading(-1), "255 degree C"},
        TextCase{"RpmZeroPadded", monitor::RpmTextFromReading(0), "   0 RPM"},
        TextCase{"RpmFourDigits", monitor::RpmTextFromReading(4500), "4500 RPM"},
        TextCase{"RpmFiveDigits", monitor::RpmTextFromReading(13500), "13500 RPM"},
        TextCase{"MegabytesOneDecimal", monitor::MegabytesTextFromKilobytes(10240), "10.0"},
        TextCase{"MegabytesFraction", monitor::MegabytesTextFromKilobytes(1536), "1.5"},
        TextCase{"MegabytesBeyondFourGigabytes",
                 monitor::MegabytesTextFromKilobytes(6ull * 1024 * 1024 * 1024), "6291456.0"},
        TextCase{"MemoryLineTwoSpaces",
                 monitor::MemoryLineText("Total Physical Memory :", 523239424),
                 "Total Physical Memory :  510976 KB"},
        // 64 GiB: 67108864 KB, past what a signed 32-bit %d of bytes / 1024 could carry.
        TextCase{"MemoryLineBeyondFourGigabytes",
                 monitor::MemoryLineText("Total Virtual Memory :", 64ull << 30),
                 "Total Virtual Memory :  67108864 KB"},
        TextCase{"AlertPlaceholderTakesPlainText",
                 monitor::FormatAlert("The <%s> drive.", "/mnt/100%s"), "The </mnt/100%s> drive."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
