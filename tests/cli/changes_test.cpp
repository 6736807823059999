// The --set syntax and its ranges: everything is decided before the library is loaded.
#include <gtest/gtest.h>

#include "changes.h"

namespace {

using mbsensors::Change;

struct GoodCase {
  const char* name;
  const char* text;
  Change::What what;
  int index;
  int value;
};

const GoodCase kGood[] = {
    {"TempCpuA", "temp2=70", Change::What::TemperatureLimit, 2, 70},
    {"TempLowestAndChannelOne", "temp1=0", Change::What::TemperatureLimit, 1, 0},
    {"TempHighest", "temp3=200", Change::What::TemperatureLimit, 3, 200},
    {"FanLowest", "fan1=2657", Change::What::FanLowLimit, 1, 2657},
    {"FanHighest", "fan3=7000", Change::What::FanLowLimit, 3, 7000},
    {"BeepOn", "beep9=on", Change::What::Beep, 9, 1},
    {"BeepOffAsZero", "beep17=0", Change::What::Beep, 17, 0},
};

class GoodChange : public ::testing::TestWithParam<GoodCase> {};

TEST_P(GoodChange, Parses) {
  Change c{};
  std::string error;
  ASSERT_TRUE(mbsensors::ParseChange(GetParam().text, &c, &error)) << error;
  EXPECT_EQ(c.what, GetParam().what);
  EXPECT_EQ(c.index, GetParam().index);
  EXPECT_EQ(c.value, GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(All, GoodChange, ::testing::ValuesIn(kGood),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
  const char* name;
  const char* text;
  const char* messagePart;
};

const BadCase kBad[] = {
    {"NoEquals", "temp2", "expected NAME=VALUE"},
    {"UnknownName", "volt2=5", "unknown setting"},
    {"ChannelZero", "temp0=50", "from 1 to 3"},
    {"ChannelFour", "temp4=50", "from 1 to 3"},
    {"TempAboveRange", "temp2=201", "from 0 to 200"},
    {"TempNegative", "temp2=-5", "from 0 to 200"},
    {"TempNotANumber", "temp2=hot", "from 0 to 200"},
    {"TempEmpty", "temp2=", "from 0 to 200"},
    {"FanBelowRange", "fan1=2656", "from 2657 to 7000"},
    {"FanAboveRange", "fan2=7001", "from 2657 to 7000"},
    {"FanHuge", "fan2=99999999999", "from 2657 to 7000"},
    {"FanFour", "fan4=3000", "from 1 to 3"},
    {"BeepWord", "beep9=yes", "on or off"},
    {"BeepEighteen", "beep18=on", "from 1 to 17"},
    {"IndexWithSign", "temp+2=50", "from 1 to 3"},
};

class BadChange : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadChange, IsRefusedWithAMessage) {
  Change c{};
  std::string error;
  EXPECT_FALSE(mbsensors::ParseChange(GetParam().text, &c, &error));
  EXPECT_NE(error.find(GetParam().messagePart), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(All, BadChange, ::testing::ValuesIn(kBad),
                         [](const auto& info) { return std::string(info.param.name); });

// The help text is built from the same table the parser checks against.
TEST(ChangeSyntax, NamesEverySettingWithItsRange) {
  EXPECT_EQ(mbsensors::ChangeSyntax(),
            "temp1..3=DEGREES (0-200), fan1..3=RPM (2657-7000), beep1..17=on|off");
}

}  // namespace
