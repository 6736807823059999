// Alarm status: W_Get_Status per road, index by index, on small inline boards whose registers put
// a reading just inside, at or just outside its limit; the per-channel checks where a road has no
// limits to compare with.
#include <gtest/gtest.h>

#include <iterator>
#include <ostream>
#include <string>

#include "board_fixture.h"
#include "mbsense.h"

namespace {

// Processor signature 0x630 gives processor class 0, 0x665 class 1. The attach sets the low
// limits of fans 1 and 2 to 3000 RPM, so the fan cases below leave those limits to it.
using boardtext::BoardText;
const char* const kWinbond30 = BoardText({.name = "alarm test: Winbond chip id 0x30"});
const char* const kWinbond30Class1 = BoardText(
    {.name = "alarm test: Winbond chip id 0x30, processor class 1", .cpuSignature = "0x665"});
const char* const kWinbond10 =
    BoardText({.name = "alarm test: Winbond chip id 0x10", .chipId = 0x10});

constexpr const char* kIte = R"(
name = "alarm test: ITE chip"
[machine]
platform_code = 2
cpu_signature = 0x630
[chip]
model = "ite"
)";

constexpr const char* kIteClass1 = R"(
name = "alarm test: ITE chip, processor class 1"
[machine]
platform_code = 2
cpu_signature = 0x665
[chip]
model = "ite"
)";

constexpr const char* kSouth = R"(
name = "alarm test: VIA southbridge monitor"
[machine]
platform_code = 2
cpu_signature = 0x630
[southbridge]
io_base = 0xE801
)";

// BIOS fans: 1 at 2000 (the BIOS's fixed low limit), 2 at 2001, 3 absent, 4 slow, 5 fast.
constexpr const char* kBios = R"(
name = "alarm test: BIOS-mediated readings"
[machine]
platform_code = 2
cpu_signature = 0x630
[bios]
signature_at = 0xF7A10
smi_port = 0xB2
smi_code = 0x5F
[bios.calls]
query_ax = 0x087F
query_bx = 0x0007
query_cx = 0x001B
temperatures = [80, 81, 44]
fans = [2000, 2001, 0, 1500, 3100]
voltages_mv = { 0 = 12100, 1 = 5020, 2 = 3310, 3 = 1650 }
case_open = true
)";

struct StatusCase {
  const char* name;
  const char* board;
  const char* extra;  // further tables of the board file
  int32_t index;
  int32_t expected;
};

// Test names and messages show the case by its name.
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class AlarmStatus : public SimBoardTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(AlarmStatus, MatchesTheRoadTable) {
  const StatusCase& c = GetParam();
  AttachToml(std::string(c.board) + c.extra);
  int32_t status = 77;
  W_Get_Status(c.index, &status);
  EXPECT_EQ(status, c.expected);
}

std::string CaseName(const ::testing::TestParamInfo<StatusCase>& info) { return info.param.name; }

// Winbond family. Fan 1 is input X (count 0x28, divisor 2 from 0x47 bits 4-5): a count of 225
// turns at exactly the 3000 RPM limit, 226 at 2986. +3.3 V (index 3) reads 0x22 x 16 mV
// against 0x2F (high, 3472 mV) and 0x30 (low, 3040 mV).
const StatusCase kWinbondCases[] = {
    {"Index0IsOutsideTheTable", kWinbond30, "", 0, -1},
    {"Index80IsOutsideTheTable", kWinbond30, "", 80, -1},
    {"Index17IsOutsideTheTable", kWinbond30, "", 17, -1},
    {"NegativeSuppliesHaveNoCheck", kWinbond30,
     "[chip.registers]\n\"0x35\" = 0\n\"0x36\" = 0\n", 6, 0},
    {"VoltageInsideItsLimits", kWinbond30,
     "[chip.registers]\n\"0x22\" = 206\n\"0x2F\" = 217\n\"0x30\" = 190\n", 3, 0},
    {"VoltageAtItsHighLimit", kWinbond30,
     "[chip.registers]\n\"0x22\" = 217\n\"0x2F\" = 217\n\"0x30\" = 190\n", 3, 0},
    {"VoltageAboveItsHighLimit", kWinbond30,
     "[chip.registers]\n\"0x22\" = 218\n\"0x2F\" = 217\n\"0x30\" = 190\n", 3, 1},
    {"VoltageBelowItsLowLimit", kWinbond30,
     "[chip.registers]\n\"0x22\" = 189\n\"0x2F\" = 217\n\"0x30\" = 190\n", 3, 1},
    {"CoreVoltageAboveItsHighLimit", kWinbond30,
     "[chip.registers]\n\"0x20\" = 120\n\"0x2B\" = 110\n\"0x2C\" = 90\n", 1, 1},
    {"BatteryVoltageBelow1500", kWinbond30, "[chip.registers]\n\"5:0x51\" = 93\n", 8, 1},
    {"BatteryVoltageAt1504", kWinbond30, "[chip.registers]\n\"5:0x51\" = 94\n", 8, 0},
    {"OlderChipBatteryFailBitSet", kWinbond10, "[ports]\n0x4032 = 0x02\n", 8, 1},
    {"OlderChipBatteryFailBitClear", kWinbond10, "[ports]\n0x4032 = 0xFD\n", 8, 0},
    {"FanExactlyAtItsLimit", kWinbond30, "[chip.registers]\n\"0x47\" = 0x10\n\"0x28\" = 225\n", 9,
     0},
    {"FanBelowItsLimit", kWinbond30, "[chip.registers]\n\"0x47\" = 0x10\n\"0x28\" = 226\n", 9, 1},
    {"Fan3BelowItsLimit", kWinbond30,
     "[chip.registers]\n\"0x4B\" = 0x40\n\"0x2A\" = 200\n\"0x3D\" = 150\n", 11, 1},
    {"Temperature1AtItsLimit", kWinbond30, "[chip.registers]\n\"0x27\" = 60\n\"0x39\" = 60\n", 12,
     0},
    {"Temperature1AboveItsLimit", kWinbond30,
     "[chip.registers]\n\"0x27\" = 61\n\"0x39\" = 60\n", 12, 1},
    {"Temperature2ByIndex13", kWinbond30,
     "[chip.registers]\n\"1:0x50\" = 51\n\"1:0x55\" = 50\n", 13, 1},
    {"Temperature2ByIndex14", kWinbond30,
     "[chip.registers]\n\"1:0x50\" = 51\n\"1:0x55\" = 50\n", 14, 1},
    {"Temperature2AtItsLimitByIndex14", kWinbond30,
     "[chip.registers]\n\"1:0x50\" = 50\n\"1:0x55\" = 50\n", 14, 0},
    {"Temperature3AboveItsLimit", kWinbond30,
     "[chip.registers]\n\"2:0x50\" = 71\n\"2:0x55\" = 70\n", 15, 1},
    // One processor of class 1: channel 3 has no limit registers, so a hot sensor gives no alarm.
    {"Temperature3WithoutLimitRegisters", kWinbond30Class1,
     "[chip.registers]\n\"2:0x50\" = 120\n\"2:0x55\" = 10\n\"2:0x53\" = 5\n", 15, 0},
    {"CaseOpened", kWinbond30, "case_open = true\n", 16, 1},
    {"CaseClosed", kWinbond30, "", 16, 0},
};
INSTANTIATE_TEST_SUITE_P(Winbond, AlarmStatus, ::testing::ValuesIn(kWinbondCases), CaseName);

// ITE chip. Fan 1 has divisor 2 (0x0B bits 0-2), so count 225 is exactly the 3000 RPM limit and
// the sister check alarms there; fan 3 always divides by 2, its limit 0x12 = 150 is 4500 RPM.
const StatusCase kIteCases[] = {
    {"Index0IsOutsideTheTable", kIte, "", 0, -1},
    {"Index80IsOutsideTheTable", kIte, "", 80, -1},
    {"VoltageAboveItsHighLimit", kIte,
     "[chip.registers]\n\"0x24\" = 210\n\"0x38\" = 207\n\"0x39\" = 169\n", 5, 1},
    {"VoltageInsideItsLimits", kIte,
     "[chip.registers]\n\"0x24\" = 188\n\"0x38\" = 207\n\"0x39\" = 169\n", 5, 0},
    {"NegativeSuppliesHaveNoCheck", kIte, "", 7, 0},
    // The chip samples its battery input only when asked, so the physical value decides here.
    {"BatteryVoltageBelow1500", kIte, "[chip.sensors]\nvbat_mv = 1488\n", 8, 1},
    {"BatteryVoltageAt1504", kIte, "[chip.sensors]\nvbat_mv = 1504\n", 8, 0},
    {"FanExactlyAtItsLimit", kIte,
     "[chip.registers]\n\"0x0B\" = 0x01\n\"0x10\" = 225\n\"0x0D\" = 225\n", 9, 1},
    {"FanAboveItsLimit", kIte,
     "[chip.registers]\n\"0x0B\" = 0x01\n\"0x10\" = 225\n\"0x0D\" = 224\n", 9, 0},
    {"Fan3AtItsLimit", kIte, "[chip.registers]\n\"0x12\" = 150\n\"0x0F\" = 150\n", 11, 1},
    {"Fan3AboveItsLimit", kIte, "[chip.registers]\n\"0x12\" = 150\n\"0x0F\" = 149\n", 11, 0},
    {"Temperature1AtItsLimit", kIte, "[chip.registers]\n\"0x29\" = 60\n\"0x40\" = 60\n", 12, 0},
    {"Temperature1AboveItsLimit", kIte, "[chip.registers]\n\"0x29\" = 61\n\"0x40\" = 60\n", 12,
     1},
    {"Temperature2ByIndex13", kIte, "[chip.registers]\n\"0x2A\" = 56\n\"0x42\" = 55\n", 13, 1},
    {"Temperature2ByIndex14", kIte, "[chip.registers]\n\"0x2A\" = 56\n\"0x42\" = 55\n", 14, 1},
    {"Temperature3AboveItsLimit", kIte, "[chip.registers]\n\"0x2B\" = 56\n\"0x44\" = 55\n", 15,
     1},
    // Processor class 1: channel 3 has no limit registers on this chip.
    {"Temperature3WithoutLimitRegisters", kIteClass1,
     "[chip.registers]\n\"0x2B\" = 120\n\"0x44\" = 10\n\"0x45\" = 5\n", 15, 0},
    {"CaseOpened", kIte, "case_open = true\n", 16, 1},
    {"CaseClosed", kIte, "", 16, 0},
};
INSTANTIATE_TEST_SUITE_P(Ite, AlarmStatus, ::testing::ValuesIn(kIteCases), CaseName);

// VIA southbridge: fan 1 counts in 0x29 with divisor 2 (0x47 bits 4-5); the attach's 3000 RPM
// limit is code 218, which reads 3006 RPM, as does a count of 218. Temperatures go through the
// thermistor table: code 125 reads 22 degrees, 126 reads 23.
const StatusCase kSouthCases[] = {
    {"Index0IsZero", kSouth, "", 0, 0},
    {"VoltagesAreZero", kSouth, "[southbridge.registers]\n\"0x22\" = 255\n", 1, 0},
    {"BatteryIsZero", kSouth, "", 8, 0},
    {"Fan3IsZero", kSouth, "", 11, 0},
    {"Index80IsZero", kSouth, "", 80, 0},
    {"FanExactlyAtItsLimit", kSouth, "[southbridge.registers]\n\"0x47\" = 0x10\n\"0x29\" = 218\n",
     9, 1},
    {"FanAboveItsLimit", kSouth, "[southbridge.registers]\n\"0x47\" = 0x10\n\"0x29\" = 217\n", 9,
     0},
    {"Temperature2AtItsLimit", kSouth,
     "[southbridge.registers]\n\"0x20\" = 125\n\"0x39\" = 125\n", 14, 0},
    {"Temperature2AboveItsLimit", kSouth,
     "[southbridge.registers]\n\"0x20\" = 126\n\"0x39\" = 125\n", 13, 1},
    // The road has no channel 1: its reading and limits are -1.
    {"Temperature1DoesNotExist", kSouth, "", 12, 0},
    {"CaseOpened", kSouth, "[southbridge.registers]\n\"0x42\" = 0x10\n", 16, 1},
    {"CaseClosed", kSouth, "[southbridge.registers]\n\"0x42\" = 0xEF\n", 16, 0},
};
INSTANTIATE_TEST_SUITE_P(Southbridge, AlarmStatus, ::testing::ValuesIn(kSouthCases), CaseName);

// BIOS-mediated readings against the BIOS's fixed limits: 2000 RPM and 80 degrees.
const StatusCase kBiosCases[] = {
    {"Index0IsZero", kBios, "", 0, 0},
    {"VoltagesAreZero", kBios, "", 1, 0},
    {"BatteryIsZero", kBios, "", 8, 0},
    {"FanExactlyAtItsLimit", kBios, "", 9, 1},
    {"FanAboveItsLimit", kBios, "", 10, 0},
    // Fan 3's presence bit is clear: the BIOS reports no speed, and no alarm comes of it.
    {"FanTheBiosDoesNotReport", kBios, "", 11, 0},
    {"Fan4BelowItsLimit", kBios, "", 80, 1},
    {"Fan5AboveItsLimit", kBios, "", 81, 0},
    {"Index82IsZero", kBios, "", 82, 0},
    {"TemperatureAtItsLimit", kBios, "", 12, 0},
    {"TemperatureAboveItsLimit", kBios, "", 13, 1},
    {"CaseOpened", kBios, "", 16, 1},
};
INSTANTIATE_TEST_SUITE_P(Bios, AlarmStatus, ::testing::ValuesIn(kBiosCases), CaseName);

class AlarmStatusOnBoard : public SimBoardTest {};

TEST_F(AlarmStatusOnBoard, NoHardwareLeavesZero) {
  AttachToml(R"(
name = "no monitoring hardware"
[machine]
platform_code = 2
)");
  for (int32_t index : {0, 1, 9, 16, 80}) {
    int32_t status = 77;
    W_Get_Status(index, &status);
    EXPECT_EQ(status, 0) << "index " << index;
  }
}

TEST_F(AlarmStatusOnBoard, BiosWithoutIntrusionSupportReportsNoIntrusion) {
  AttachToml(R"(
name = "BIOS without intrusion report"
[machine]
platform_code = 2
[bios]
signature_at = 0xF7A10
smi_port = 0xB2
smi_code = 0x5F
[bios.calls]
query_ax = 0x007F
case_open = true
)");
  int32_t status = 77;
  W_Get_Status(16, &status);
  EXPECT_EQ(status, 0);
}

// The voltage checks called directly where the road keeps no voltage limits: a reading exists,
// a limit does not, and no alarm may come from the limit that was never read.
TEST_F(AlarmStatusOnBoard, VoltageChecksWithoutLimitsReportNoAlarm) {
  using Check = void MBAPI (*)(int32_t*);
  const Check checks[] = {W_Get_VIN0_Status, W_Get_VIN1_Status, W_Get_VIN2_Status,
                          W_Get_VIN3_Status, W_Get_VIN4_Status, W_Get_VIN5_Status,
                          W_Get_VIN6_Status};
  for (const char* board : {kSouth, kBios}) {
    AttachToml(board);
    for (size_t channel = 0; channel < std::size(checks); ++channel) {
      int32_t status = 77;
      checks[channel](&status);
      EXPECT_EQ(status, 0) << board << " channel " << channel;
    }
  }
}

}  // namespace
