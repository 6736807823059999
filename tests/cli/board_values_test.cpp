// mbsensors' JSON against the board files: what the simulated sensors hold, read back through the
// library and shown in volts, degrees and RPM.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <toml++/toml.h>

#include "cli_process.h"

namespace {

struct VoltageKey {
  const char* boardKey;  // in [chip.sensors] or [southbridge.sensors]
  const char* readingId;
};

constexpr VoltageKey kVoltageKeys[] = {
    {"vcore_a_mv", "vcore_a"}, {"v33_mv", "v3_3"}, {"v5_mv", "v5"}, {"v12_mv", "v12"}};

struct BoardCase {
  const char* board;
  const char* section;     // where the board keeps its physical sensor values
  double toleranceShare;   // quantisation of the road, as a share of the value
};

const BoardCase kBoards[] = {
    {"demo.toml", "chip", 0.02},      {"winbond10.toml", "chip", 0.02},
    {"winbond21.toml", "chip", 0.02}, {"winbond30.toml", "chip", 0.02},
    {"amd-smbus.toml", "chip", 0.02}, {"ite.toml", "chip", 0.02},
    {"via.toml", "southbridge", 0.03},
};

class VoltagesMatchTheBoard : public ::testing::TestWithParam<BoardCase> {};

TEST_P(VoltagesMatchTheBoard, WithinTheRoadsQuantisation) {
  const BoardCase& c = GetParam();
  toml::table board = toml::parse_file(Board(c.board));
  const double drift = board[c.section]["drift"]["voltage_mv"].value_or(0.0);
  CommandResult json = RunOn(c.board, "--json");
  ASSERT_EQ(json.exitCode, 0) << json.err;
  for (const VoltageKey& key : kVoltageKeys) {
    auto mv = board[c.section]["sensors"][key.boardKey].value<int64_t>();
    if (!mv) continue;
    const std::string got = JsonQuery(
        json.out, std::string("[r['raw'] for r in d['readings'] if r['id']=='") + key.readingId +
                      "'][0]");
    ASSERT_FALSE(got.empty()) << key.readingId;
    EXPECT_NEAR(std::stod(got), static_cast<double>(*mv), drift + *mv * c.toleranceShare)
        << c.board << " " << key.readingId;
  }
}

INSTANTIATE_TEST_SUITE_P(All, VoltagesMatchTheBoard, ::testing::ValuesIn(kBoards),
                         [](const auto& info) { return TestName(info.param.board); });

// The BIOS answers exact figures: nothing to quantise.
TEST(BiosBoard, ReadingsAreTheBiosAnswers) {
  toml::table board = toml::parse_file(Board("bios.toml"));
  CommandResult json = RunOn("bios.toml", "--json");
  ASSERT_EQ(json.exitCode, 0) << json.err;
  auto raw = [&](const std::string& id) {
    return JsonQuery(json.out, "[r['raw'] for r in d['readings'] if r['id']=='" + id + "'][0]");
  };
  const toml::array& temps = *board["bios"]["calls"]["temperatures"].as_array();
  EXPECT_EQ(raw("temp1"), std::to_string(temps[0].value_or(0)));
  EXPECT_EQ(raw("temp2"), std::to_string(temps[1].value_or(0)));
  const toml::array& fans = *board["bios"]["calls"]["fans"].as_array();
  EXPECT_EQ(raw("fan1"), std::to_string(fans[0].value_or(0)));
  EXPECT_EQ(raw("fan5"), std::to_string(fans[4].value_or(0)));
  // Voltage items: 0 is +12 V, 1 +5 V, 2 +3.3 V, 3 CPU 1 core, 6 battery.
  const toml::table& volts = *board["bios"]["calls"]["voltages_mv"].as_table();
  EXPECT_EQ(raw("v12"), std::to_string(volts["0"].value_or(0)));
  EXPECT_EQ(raw("v5"), std::to_string(volts["1"].value_or(0)));
  EXPECT_EQ(raw("v3_3"), std::to_string(volts["2"].value_or(0)));
  EXPECT_EQ(raw("vcore_a"), std::to_string(volts["3"].value_or(0)));
  EXPECT_EQ(raw("vbat"), std::to_string(volts["6"].value_or(0)));
  EXPECT_EQ(JsonQuery(json.out, "d['hardware']['signature_board']"), "True");
}

}  // namespace
