// The simplified facade: the board queries' answers by identifier, and which channel each of the
// seven readings takes on a chip board, a southbridge board and a BIOS signature board.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "board_fixture.h"
#include "mbsense.h"

namespace {

constexpr int32_t kUntouched = 77;

// Every channel holds a different value, so a reading that takes the wrong one shows it:
// fan 1 (input X, divisor 2) 4500 RPM, fan 2 (input Y, divisor 2) 3000, fan 3 (input Z, divisor
// 2) 3375; channel 2 at 45 degrees and channel 1 at 30; inputs 0..4 at 1760, 1600, 3296, 4999
// and 11977 mV.
const char* const kWinbondBoard = boardtext::BoardText({.name = "facade test: Winbond chip id 0x30",
                                                      .tables = R"([chip.registers]
"0x47" = 0x50
"0x4B" = 0x40
"0x28" = 150
"0x29" = 225
"0x2A" = 200
"0x27" = 30
"1:0x50" = 45
"0x20" = 110
"0x21" = 100
"0x22" = 206
"0x23" = 186
"0x24" = 197
)"});

// Fan 1 (0x29) at 4000 RPM, fan 2 (0x2A) at 5120 RPM, both with divisor 2.
constexpr const char* kSouthBoard = R"(
name = "facade test: VIA southbridge"
[machine]
platform_code = 2
cpu_signature = 0x630
[southbridge]
io_base = 0xE801
[southbridge.registers]
"0x47" = 0x50
"0x29" = 164
"0x2A" = 128
)";

std::string BiosBoard(const char* queryAx) {
  return std::string(R"(
name = "facade test: BIOS signature board"
[machine]
platform_code = 2
cpu_signature = 0x630
[bios]
signature_at = 0xF7A10
smi_port = 0xB2
smi_code = 0x5F
id_fece0 = "5M38527A"
[bios.calls]
query_bx = 0x0007
query_cx = 0x001F
temperatures = [41, 47, 44]
fans = [4500, 4410, 3900, 0, 3100]
voltages_mv = { 0 = 12100, 1 = 5020, 2 = 3310, 3 = 1650, 4 = 3350 }
query_ax = )") + queryAx + "\n";
}

struct ReadingCase {
  const char* name;
  void MBAPI (*reading)(int32_t*);
  int32_t expected;
};

// Test names and messages show the case by its name.
void PrintTo(const ReadingCase& c, std::ostream* os) { *os << c.name; }

class FacadeReading : public SimBoardTest, public ::testing::WithParamInterface<ReadingCase> {};

TEST_P(FacadeReading, TakesItsChannel) {
  AttachToml(kWinbondBoard);
  int32_t value = kUntouched;
  GetParam().reading(&value);
  EXPECT_EQ(value, GetParam().expected);
}

const ReadingCase kReadingCases[] = {
    {"CpuFanIsFan1", QV_Get_CPUFanCount, 4500},
    {"SystemFanIsFan3", QV_Get_SystemFanValue, 3375},
    {"CpuTemperatureIsChannel2", QV_Get_CPUTempValue, 45},
    {"Plus12IsInput4", QV_Get_VoltageP12Value, 11977},
    {"Plus5IsInput3", QV_Get_VoltageP5Value, 4999},
    {"Plus33IsInput2", QV_Get_VoltageP33Value, 3296},
    {"CpuVoltageIsInput0", QV_Get_VoltageCPUValue, 1760},
};
INSTANTIATE_TEST_SUITE_P(WinbondBoard, FacadeReading, ::testing::ValuesIn(kReadingCases),
                         [](const auto& info) { return std::string(info.param.name); });

class Facade : public SimBoardTest {};

struct BoardQueryCase {
  const char* idFece0;
  const char* idFf4f0;
  int32_t calv;
};

TEST_F(Facade, BoardQueriesAnswerAsTheFunctionValue) {
  const BoardQueryCase cases[] = {
      {"", "", -1},
      {"5M38WQ4E", "", 0},
      {"9M38527B", "", 0},
      {"AB38527C", "HN5TR222", 0},
      {"5N38WQ4E", "XN38527A", -1},
  };
  for (const BoardQueryCase& c : cases) {
    std::string board = "name = \"identifiers\"\n[machine]\nplatform_code = 2\n[bios]\n";
    if (*c.idFece0) board += std::string("id_fece0 = \"") + c.idFece0 + "\"\n";
    if (*c.idFf4f0) board += std::string("id_ff4f0 = \"") + c.idFf4f0 + "\"\n";
    AttachToml(board);
    EXPECT_EQ(QV_IsCalvMainBoard(), c.calv) << c.idFece0 << " / " << c.idFf4f0;
    EXPECT_EQ(QV_IsMSIMainBoard(), -1);
    EXPECT_EQ(QV_IsQDIMainBoard(), -1);
  }
}

TEST_F(Facade, SystemFanOnTheSouthbridgeIsFan2) {
  AttachToml(kSouthBoard);
  int32_t rpm = kUntouched;
  QV_Get_SystemFanValue(&rpm);
  EXPECT_EQ(rpm, 5120);
}

TEST_F(Facade, SystemFanOnASignatureBoardIsFan5) {
  AttachToml(BiosBoard("0x001F"));
  int32_t rpm = kUntouched;
  QV_Get_SystemFanValue(&rpm);
  EXPECT_EQ(rpm, 3100);
}

// The signature board prefers the BIOS's item 4 for +3.3 V and falls back to input 2 when the
// BIOS does not offer it (the reading is then 0).
TEST_F(Facade, Plus33OnASignatureBoardFallsBackToInput2) {
  int32_t mv = kUntouched;
  AttachToml(BiosBoard("0x001F"));
  QV_Get_VoltageP33Value(&mv);
  EXPECT_EQ(mv, 3350);
  AttachToml(BiosBoard("0x000F"));
  QV_Get_VoltageP33Value(&mv);
  EXPECT_EQ(mv, 3310);
}

// The southbridge probe runs on every system-fan call, not once.
TEST_F(Facade, SystemFanProbesTheSouthbridgeOnEveryCall) {
  AttachToml(kWinbondBoard);
  int32_t rpm = 0;
  int probes = 0;
  for (const boardsim::TraceEvent& e : TraceOf([&] {
         QV_Get_SystemFanValue(&rpm);
         QV_Get_SystemFanValue(&rpm);
       })) {
    if (e.kind == boardsim::TraceEvent::Kind::Out && e.port == 0xCF8 && e.value == 0x80003C00) {
      ++probes;
    }
  }
  EXPECT_EQ(probes, 2);
}

TEST_F(Facade, NoHardwareLeavesEveryReadingUntouched) {
  AttachToml("name = \"no monitoring hardware\"\n[machine]\nplatform_code = 2\n");
  for (const ReadingCase& c : kReadingCases) {
    int32_t value = kUntouched;
    c.reading(&value);
    EXPECT_EQ(value, kUntouched) << c.name;
  }
}

}  // namespace
