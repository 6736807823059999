// The ITE chip behind 0x295/0x296, as a driver sees it.
#include "sim_test.h"

#include <string>

namespace boardsim::test {
namespace {

// The extra text follows directly after the model key, so a bare key such as case_open still
// belongs to [chip]. Such keys must come before any new table header in the text.
std::string IteBoard(std::string_view extra = "") {
  return "[chip]\nmodel = \"ite\"\n" + std::string(extra);
}

// There is no common board: a test must call Use before touching the chip, because m is null until
// then.
class IteTest : public SimTest {};

struct DefaultCase {
  const char* name;
  uint8_t reg;
  uint8_t value;
};

// No sensors are set, so the stopped fan reads the full count 0xFF. The divisor value 0x09 holds 1
// in both three-bit fields, which means divisor 2 for fans 1 and 2.
constexpr DefaultCase kDefaults[] = {
    {"Config", 0x00, 0x19},      {"FanStatus", 0x01, 0x00},  {"VoltageStatus", 0x02, 0x00},
    {"TempStatus", 0x03, 0x00},  {"FanDivisors", 0x0B, 0x09}, {"FanEnables", 0x0C, 0x07},
    {"Fan1Limit", 0x10, 0xFF},   {"Fan2Limit", 0x11, 0xFF},  {"Fan3Limit", 0x12, 0xFF},
    {"StoppedFan", 0x0D, 0xFF},  {"Temp1High", 0x40, 80},    {"Temp1Low", 0x41, 0},
    {"SerialAddress", 0x48, 0x2D}, {"AdcEnables", 0x50, 0xFF}, {"ThermalEnables", 0x51, 0x38},
    {"Vendor", 0x58, 0x90},      {"Beep", 0x5C, 0x00},       {"Vin0HighUnset", 0x30, 0xFF},
};

class IteDefaults : public SimTest, public ::testing::WithParamInterface<DefaultCase> {};

TEST_P(IteDefaults, PowerOnValue) {
  Use(IteBoard());
  EXPECT_EQ(ChipRead(GetParam().reg), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(All, IteDefaults, ::testing::ValuesIn(kDefaults),
                         [](const auto& info) { return std::string(info.param.name); });

// The sensors text is one line for the [chip.sensors] table, and code is the raw byte a driver
// would read back.
struct ScalingCase {
  const char* name;
  const char* sensors;
  uint8_t reg;
  uint8_t code;
};

// One voltage step is 16 mV at the pin: 1744 / 16 = 109. The 12 V input is divided by four first,
// so 12160 / 64 = 190. A fan count is 1350000 / (rpm * divisor): 1350000 / (4440 * 2) gives 152.
// Negative rails are entered as positive magnitudes.
constexpr ScalingCase kScaling[] = {
    {"Vcore", "vcore_a_mv = 1744", 0x20, 109},
    {"Plus5V", "v5_mv = 5026", 0x23, 187},
    {"Plus12VDividerFour", "v12_mv = 12160", 0x24, 190},
    {"Minus12VOffset", "vn12_mv = 12000", 0x25, 60},
    {"Minus5VOffset", "vn5_mv = 5000", 0x26, 75},
    {"Vbat", "vbat_mv = 3056", 0x28, 191},
    {"Temp3", "temp3_c = 45", 0x2B, 45},
    {"Fan1DivisorTwo", "fan1_rpm = 4440", 0x0D, 152},
    {"Vid", "vid_a = 6", 0x0A, 0x06},
};

class IteScaling : public SimTest, public ::testing::WithParamInterface<ScalingCase> {};

TEST_P(IteScaling, PhysicalValueBecomesCode) {
  Use(IteBoard(std::string("[chip.sensors]\n") + GetParam().sensors + "\n"));
  EXPECT_EQ(ChipRead(GetParam().reg), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(All, IteScaling, ::testing::ValuesIn(kScaling),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IteTest, FanDivisorFields) {
  Use(IteBoard("[chip.sensors]\nfan1_rpm = 4500\nfan2_rpm = 4500\nfan3_rpm = 4500\n"));
  EXPECT_EQ(ChipRead(0x0F), 150);  // fan 3: divisor 2 with bit 6 clear
  // 0x52 has 2 in bits 0-2 and 2 in bits 3-5, each a power of two, so both divisors are 4. Bit 6
  // is set for fan 3.
  ChipWrite(0x0B, 0x52);            // fan 1 divisor 4, fan 2 divisor 4, fan 3 divisor 8
  EXPECT_EQ(ChipRead(0x0D), 75);
  EXPECT_EQ(ChipRead(0x0E), 75);
  // 1350000 / (4500 * 8) is 37.5, which rounds up.
  EXPECT_EQ(ChipRead(0x0F), 38);
}

TEST_F(IteTest, CaseOpenClearsThroughSelfClearingBit5OfConfig) {
  Use(IteBoard("case_open = true\n"));
  EXPECT_EQ(ChipRead(0x01) & 0x10, 0x10);
  EXPECT_EQ(ChipRead(0x01) & 0x10, 0x10);  // reading does not clear it
  // Reading first keeps the other configuration bits, so 0x19 is written as 0x39.
  ChipWrite(0x00, ChipRead(0x00) | 0x20);
  EXPECT_EQ(ChipRead(0x00), 0x19);          // bit 5 reads back clear
  EXPECT_EQ(ChipRead(0x01) & 0x10, 0);
  EXPECT_FALSE(m->CaseOpen());
  // A later write without bit 5 must not bring the flag back.
  ChipWrite(0x00, 0x19);
  EXPECT_EQ(ChipRead(0x01) & 0x10, 0);
}

TEST_F(IteTest, VbatIsSampledOnlyWhenBit6OfConfigAsks) {
  Use(IteBoard(R"([chip.sensors]
vbat_mv = 3056
[[chip.faults]]
sensor = "vbat_mv"
at_s = 5
value = 1600
)"));
  EXPECT_EQ(ChipRead(0x28), 191);
  // This passes the fault's start at 5 s, so the battery is now at 1600 mV.
  m->AdvanceMs(6000);
  EXPECT_EQ(ChipRead(0x28), 191);  // the last sample
  ChipWrite(0x00, ChipRead(0x00) | 0x40);
  // The new sample is 1600 / 16 = 100.
  EXPECT_EQ(ChipRead(0x28), 100);
  EXPECT_EQ(ChipRead(0x00) & 0x40, 0);
}

TEST_F(IteTest, BeepAndFanLimitRegistersTakeWrites) {
  Use(IteBoard());
  ChipWrite(0x5C, 0x06);
  ChipWrite(0x10, 0xFE);
  EXPECT_EQ(ChipRead(0x5C), 0x06);
  EXPECT_EQ(ChipRead(0x10), 0xFE);
}

TEST_F(IteTest, HasNoBanksAndNoWinbondVendorId) {
  Use(IteBoard("[chip.sensors]\ntemp1_c = 30\n"));
  // On the Winbond part this write would select the high vendor byte, 0x5C, at 0x4F.
  ChipWrite(0x4E, 0x80);
  EXPECT_NE(ChipRead(0x4F), 0x5C);
  ChipWrite(0x4E, 0x02);
  EXPECT_EQ(ChipRead(0x58), 0x90);
  EXPECT_EQ(ChipRead(0x29), 30);
}

TEST_F(IteTest, TemperatureAlarmFollowsHighLimit) {
  Use(IteBoard("[chip.sensors]\ntemp2_c = 45\n"));
  EXPECT_EQ(ChipRead(0x03), 0x00);
  // Moving the limit below 45 sets bit 1, the second sensor's bit.
  ChipWrite(0x42, 40);
  EXPECT_EQ(ChipRead(0x03), 0x02);
}

}  // namespace
}  // namespace boardsim::test
