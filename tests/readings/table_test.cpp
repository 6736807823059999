// The readings table against the library's index conventions, and the lookups front ends use.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "table.h"

namespace {

using readings::Cpu;
using readings::Kind;

struct CpuConvention {
  const char* name;
  Kind kind;
  Cpu cpu;
  int32_t index, alarmIndex, beepIndex;
  readings::LimitRange settable;
};

// Each CPU's temperature channel and fan with their status source and beep switch, and the
// limit range the Setting dialog offers for them.
const CpuConvention kCpuConventions[] = {
    {"CpuATemperature", Kind::Temperature, Cpu::A, 2, 14, 13, {0, 200}},
    {"CpuBTemperature", Kind::Temperature, Cpu::B, 3, 15, 14, {0, 200}},
    {"CpuAFan", Kind::Fan, Cpu::A, 1, 9, 9, {2657, 7000}},
    {"CpuBFan", Kind::Fan, Cpu::B, 2, 10, 10, {2657, 7000}},
};

class CpuRows : public ::testing::TestWithParam<CpuConvention> {};

TEST_P(CpuRows, FollowTheLibrarysConventions) {
  const CpuConvention& c = GetParam();
  const readings::Row* row = readings::CpuRow(c.kind, c.cpu);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->index, c.index);
  EXPECT_EQ(row->alarmIndex, c.alarmIndex);
  EXPECT_EQ(row->beepIndex, c.beepIndex);
  ASSERT_TRUE(row->settable);
  EXPECT_EQ(row->settable->lowest, c.settable.lowest);
  EXPECT_EQ(row->settable->highest, c.settable.highest);
  EXPECT_TRUE(row->onHardwarePage);
  EXPECT_EQ(readings::FindRow(c.kind, c.index), row);
}

INSTANTIATE_TEST_SUITE_P(All, CpuRows, ::testing::ValuesIn(kCpuConventions),
                         [](const auto& info) { return std::string(info.param.name); });

// The hardware page shows the eight voltage inputs with status sources 1 to 8 and each CPU's
// temperature and fan; nothing else.
TEST(HardwarePageRows, AreTheEightRailsAndEachCpusTemperatureAndFan) {
  auto labels = [](Kind kind) {
    std::string list;
    for (const readings::Row* row : readings::HardwarePageRows(kind))
      list += std::string(list.empty() ? "" : "|") + row->label;
    return list;
  };
  EXPECT_EQ(labels(Kind::Voltage), "VCoreA|VCoreB|+3.3V|+ 5V|+12V|-12V|- 5V|Battery");
  EXPECT_EQ(labels(Kind::Temperature), "CPU A Temp.|CPU B Temp.");
  EXPECT_EQ(labels(Kind::Fan), "CPU A Fan|CPU B Fan");
  EXPECT_EQ(labels(Kind::Intrusion), "");
  int32_t input = 0;
  for (const readings::Row* row : readings::HardwarePageRows(Kind::Voltage)) {
    EXPECT_EQ(row->index, input) << row->label;
    EXPECT_EQ(row->alarmIndex, input + 1) << row->label;
    EXPECT_EQ(row->negated, input == 5 || input == 6) << row->label;
    ++input;
  }
  EXPECT_EQ(readings::CpuRow(Kind::Voltage, Cpu::B)->id, std::string("vcore_b"));
  EXPECT_EQ(readings::CpuRow(Kind::Fan, Cpu::None), nullptr);
}

TEST(Rows, HaveUniqueIdsThatFindThem) {
  std::set<std::string> ids;
  for (const readings::Row& row : readings::Rows()) {
    EXPECT_TRUE(ids.insert(row.id).second) << row.id;
    EXPECT_EQ(readings::FindRow(row.id), &row);
  }
  EXPECT_EQ(readings::FindRow("temp4"), nullptr);
  EXPECT_EQ(readings::FindRow(Kind::Fan, 6), nullptr);
}

}  // namespace
