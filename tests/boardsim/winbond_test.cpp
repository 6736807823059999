// The Winbond-family chip behind 0x295/0x296, as a driver sees it.
#include "sim_test.h"

#include <string>

namespace boardsim::test {
namespace {

std::string ChipBoard(int chipId, std::string_view extra = "") {
  return "[chip]\nmodel = \"winbond\"\nchip_id = " + std::to_string(chipId) + "\n" + std::string(extra);
}

class WinbondTest : public SimTest {};

struct DefaultCase {
  const char* name;
  uint8_t bank;
  uint8_t reg;
  uint8_t value;
};

constexpr DefaultCase kDefaults[] = {
    {"Config", 0, 0x40, 0x01},        {"Status1", 0, 0x41, 0x00},
    {"Status2", 0, 0x42, 0x00},       {"VidFanDivisor", 0, 0x47, 0x50},
    {"SerialAddress", 0, 0x48, 0x2D}, {"Vid4", 0, 0x49, 0x00},
    {"SubClients", 0, 0x4A, 0x01},    {"Fan3Divisor", 0, 0x4B, 0x44},
    {"FanControl", 0, 0x4D, 0x15},    {"BankSelect", 0, 0x4E, 0x80},
    {"VendorHigh", 0, 0x4F, 0x5C},    {"Beep1", 0, 0x56, 0x00},
    {"Beep2", 0, 0x57, 0x80},         {"ChipId", 0, 0x58, 0x30},
    {"DiodeSelect", 0, 0x59, 0x70},   {"Temp1High", 0, 0x39, 80},
    {"Temp1Hyst", 0, 0x3A, 75},       {"Fan1Limit", 0, 0x3B, 0xFF},
    {"Fan3Limit", 0, 0x3D, 0xFF},     {"Vin0HighUnset", 0, 0x2B, 0xFF},
    {"Vin0LowUnset", 0, 0x2C, 0x00},  {"Temp2Hyst", 1, 0x53, 0x4B},
    {"Temp2High", 1, 0x55, 0x50},     {"Temp3Hyst", 2, 0x53, 0x4B},
    {"Temp3High", 2, 0x55, 0x50},     {"Beep3", 4, 0x53, 0x00},
    {"StoppedFan1", 0, 0x28, 0xFF},   {"UnsetVcore", 0, 0x20, 0x00},
};

class WinbondDefaults : public SimTest, public ::testing::WithParamInterface<DefaultCase> {};

TEST_P(WinbondDefaults, PowerOnValue) {
  Use(ChipBoard(0x30));
  const DefaultCase& c = GetParam();
  EXPECT_EQ(BankRead(c.bank, c.reg), c.value);
}

INSTANTIATE_TEST_SUITE_P(All, WinbondDefaults, ::testing::ValuesIn(kDefaults),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WinbondTest, VendorIdByteFollowsBit7OfBankSelect) {
  Use(ChipBoard(0x30));
  ChipWrite(0x4E, 0x80);
  EXPECT_EQ(ChipRead(0x4F), 0x5C);
  ChipWrite(0x4E, 0x00);
  EXPECT_EQ(ChipRead(0x4F), 0xA3);
  ChipWrite(0x4E, 0x85);  // the bank does not matter
  EXPECT_EQ(ChipRead(0x4F), 0x5C);
  Use(ChipBoard(0x30, "vendor_id = 0xA35C\n"));
  ChipWrite(0x4E, 0x80);
  EXPECT_EQ(ChipRead(0x4F), 0xA3);
}

TEST_F(WinbondTest, VendorAndChipIdAreReadOnly) {
  Use(ChipBoard(0x21));
  ChipWrite(0x4F, 0x00);
  ChipWrite(0x58, 0x99);
  EXPECT_EQ(ChipRead(0x58), 0x21);
  EXPECT_EQ(ChipRead(0x4F), 0x5C);
}

TEST_F(WinbondTest, ChipIdLivesInBankZeroOnly) {
  Use(ChipBoard(0x30));
  EXPECT_EQ(BankRead(0, 0x58), 0x30);
  EXPECT_NE(BankRead(1, 0x58), 0x30);
}

TEST_F(WinbondTest, BankSelectSwitchesOnly0x50To0x5F) {
  Use(ChipBoard(0x30, "[chip.sensors]\ntemp1_c = 31\ntemp2_c = 43\ntemp3_c = 46\nvbat_mv = 3040\n"));
  EXPECT_EQ(BankRead(1, 0x50), 43);
  EXPECT_EQ(ChipRead(0x27), 31);  // unbanked, whatever the bank
  EXPECT_EQ(BankRead(2, 0x50), 46);
  EXPECT_EQ(ChipRead(0x27), 31);
  EXPECT_EQ(BankRead(5, 0x51), 190);
  // Bits 3-6 of 0x4E are plain storage; bits 0-2 pick the bank.
  ChipWrite(0x4E, 0x79);
  EXPECT_EQ(ChipRead(0x4E), 0x79);
  EXPECT_EQ(ChipRead(0x50), 43);
}

TEST_F(WinbondTest, AddressPointerHasSevenBits) {
  Use(ChipBoard(0x30));
  outb(0x295, 0xD8);
  EXPECT_EQ(inb(0x295), 0x58);
  EXPECT_EQ(inb(0x296), 0x30);
  // Outside base+5/+6 the window decodes nothing.
  EXPECT_EQ(inb(0x290), 0xFF);
  EXPECT_EQ(inb(0x297), 0xFF);
}

struct ScalingCase {
  const char* name;
  int chipId;
  const char* sensors;
  uint8_t bank;
  uint8_t reg;
  uint8_t code;
};

// Codes as the parts produce them: 16 mV steps behind each input's divider.
constexpr ScalingCase kScaling[] = {
    {"Vcore", 0x30, "vcore_a_mv = 1648", 0, 0x20, 103},
    {"VcoreB", 0x30, "vcore_b_mv = 1664", 0, 0x21, 104},
    {"Plus3V3", 0x30, "v33_mv = 3312", 0, 0x22, 207},
    {"Plus5V", 0x30, "v5_mv = 5026", 0, 0x23, 187},
    {"Plus12V", 0x30, "v12_mv = 12160", 0, 0x24, 200},
    {"Minus12VReferenced", 0x30, "vn12_mv = 12080", 0, 0x25, 34},
    {"Minus5VReferenced", 0x21, "vn5_mv = 5060", 0, 0x26, 53},
    {"Minus12VPlainDivider", 0x10, "vn12_mv = 12040", 0, 0x25, 215},
    {"Minus5VPlainDivider", 0x11, "vn5_mv = 5100", 0, 0x26, 210},
    {"Vbat", 0x30, "vbat_mv = 3120", 5, 0x51, 195},
    {"NoVbatOnChip0x10", 0x10, "vbat_mv = 3120", 5, 0x51, 0},
    {"Temp1", 0x30, "temp1_c = 31", 0, 0x27, 31},
    {"NegativeTemp", 0x30, "temp2_c = -5", 1, 0x50, 0xFB},
    {"HalfDegree", 0x30, "temp2_c = 43.5", 1, 0x51, 0x80},
    {"OldScaleTemp", 0x10, "temp2_c = 38", 1, 0x50, 39},
    {"OldScaleTempRounds", 0x11, "temp1_c = 80", 0, 0x27, 70},
    {"Fan1Divisor2", 0x30, "fan1_rpm = 4560", 0, 0x28, 148},
    {"Fan3", 0x30, "fan3_rpm = 3375", 0, 0x2A, 200},
    {"TooSlowFanSaturates", 0x30, "fan2_rpm = 2000", 0, 0x29, 255},
    {"StoppedFan", 0x30, "fan2_rpm = 0", 0, 0x29, 255},
};

class WinbondScaling : public SimTest, public ::testing::WithParamInterface<ScalingCase> {};

TEST_P(WinbondScaling, PhysicalValueBecomesCode) {
  const ScalingCase& c = GetParam();
  Use(ChipBoard(c.chipId, std::string("[chip.sensors]\n") + c.sensors + "\n"));
  EXPECT_EQ(BankRead(c.bank, c.reg), c.code);
}

INSTANTIATE_TEST_SUITE_P(All, WinbondScaling, ::testing::ValuesIn(kScaling),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WinbondTest, VidPinsShowIn0x47And0x49AndIgnoreWrites) {
  Use(ChipBoard(0x30, "[chip.sensors]\nvid_a = 23\n"));
  EXPECT_EQ(ChipRead(0x47), 0x57);
  EXPECT_EQ(ChipRead(0x49), 0x01);
  ChipWrite(0x47, 0xA0);  // divisor bits take the write, VID bits stay the pins'
  EXPECT_EQ(ChipRead(0x47), 0xA7);
  ChipWrite(0x49, 0x00);
  EXPECT_EQ(ChipRead(0x49), 0x01);
}

TEST_F(WinbondTest, FanCountsFollowTheDivisorFields) {
  Use(ChipBoard(0x30, "[chip.sensors]\nfan1_rpm = 4500\nfan2_rpm = 4500\nfan3_rpm = 4500\n"));
  EXPECT_EQ(ChipRead(0x28), 150);
  ChipWrite(0x47, 0x20);  // fan 1 divisor 4, fan 2 divisor 1
  EXPECT_EQ(ChipRead(0x28), 75);
  EXPECT_EQ(ChipRead(0x29), 255);  // 300 counts at divisor 1: saturated
  ChipWrite(0x4B, 0xC4);            // fan 3 divisor 8
  EXPECT_EQ(ChipRead(0x2A), 38);
}

TEST_F(WinbondTest, MeasuredRegistersIgnoreWritesLimitsTakeThem) {
  Use(ChipBoard(0x30, "[chip.sensors]\nvcore_a_mv = 1648\n"));
  ChipWrite(0x20, 0x00);
  EXPECT_EQ(ChipRead(0x20), 103);
  ChipWrite(0x2B, 0xC8);
  EXPECT_EQ(ChipRead(0x2B), 0xC8);
}

TEST_F(WinbondTest, BiosProgrammedLimitsBracketNominalValues) {
  Use(ChipBoard(0x30, "[chip.sensors]\nvcore_a_mv = 1600\nvn12_mv = 12000\n"));
  EXPECT_EQ(ChipRead(0x2B), 110);  // 1760 mV
  EXPECT_EQ(ChipRead(0x2C), 90);   // 1440 mV
  // A falling input: the larger code (smaller magnitude) is the chip's high limit.
  EXPECT_GT(ChipRead(0x35), ChipRead(0x25));
  EXPECT_LT(ChipRead(0x36), ChipRead(0x25));
}

TEST_F(WinbondTest, RawRegistersHoldUntilSoftwareWritesThem) {
  Use(ChipBoard(0x30, R"([chip.sensors]
vcore_a_mv = 1648
temp3_c = 46
[chip.registers]
"0x20" = 0x55
"2:0x50" = 52
"0x3B" = 0x90
"0x47" = 0x5A
)"));
  EXPECT_EQ(ChipRead(0x20), 0x55);
  EXPECT_EQ(BankRead(2, 0x50), 52);
  EXPECT_EQ(BankRead(0, 0x3B), 0x90);
  EXPECT_EQ(ChipRead(0x47), 0x5A);
  m->AdvanceMs(60000);
  EXPECT_EQ(ChipRead(0x20), 0x55);
  ChipWrite(0x20, 0x00);  // the next conversion replaces the held contents
  EXPECT_EQ(ChipRead(0x20), 103);
  // The test API holds the same way.
  m->SetChipRegister(0x50, 60, 2);
  EXPECT_EQ(BankRead(2, 0x50), 60);
  EXPECT_EQ(m->ChipRegister(0x50, 2), 60);
}

TEST_F(WinbondTest, CaseOpenLatchSurvivesReadsAndClearsThrough0x46) {
  Use(ChipBoard(0x30, "case_open = true\n"));
  EXPECT_TRUE(m->CaseOpen());
  EXPECT_EQ(ChipRead(0x42) & 0x10, 0x10);
  EXPECT_EQ(ChipRead(0x42) & 0x10, 0x10);
  ChipWrite(0x46, 0x80);
  EXPECT_EQ(ChipRead(0x46) & 0x80, 0);  // the clear bit does not stick
  EXPECT_EQ(ChipRead(0x42) & 0x10, 0);
  m->AdvanceMs(100000);
  EXPECT_EQ(ChipRead(0x42) & 0x10, 0);
  EXPECT_FALSE(m->CaseOpen());
  m->SetCaseOpen(true);
  EXPECT_EQ(ChipRead(0x42) & 0x10, 0x10);
  ChipWrite(0x46, 0x00);  // only bit 7 clears
  EXPECT_EQ(ChipRead(0x42) & 0x10, 0x10);
}

TEST_F(WinbondTest, InterruptStatusLatchesClearOnReadLiveAlarmsReturn) {
  Use(ChipBoard(0x30, "[chip.sensors]\nfan1_rpm = 4500\n[chip.registers]\n\"0x41\" = 0x01\n"));
  EXPECT_EQ(ChipRead(0x41), 0x01);
  EXPECT_EQ(ChipRead(0x41), 0x00);
  ChipWrite(0x3B, 100);  // fan 1 count 150 is slower than the limit
  EXPECT_EQ(ChipRead(0x41), 0x40);
  EXPECT_EQ(ChipRead(0x41), 0x40);
  ChipWrite(0x3B, 225);
  EXPECT_EQ(ChipRead(0x41), 0x00);
}

TEST_F(WinbondTest, InitialisationBitRestoresConfigurationButKeepsLatchAndLimits) {
  Use(ChipBoard(0x30, "case_open = true\n"));
  ChipWrite(0x4E, 0x03);
  ChipWrite(0x57, 0x00);
  outb(0x295, 0x2B);
  outb(0x296, 0x77);
  ChipWrite(0x40, 0x80);
  EXPECT_EQ(ChipRead(0x40), 0x01);
  EXPECT_EQ(ChipRead(0x4E), 0x80);
  EXPECT_EQ(ChipRead(0x57), 0x80);
  EXPECT_EQ(ChipRead(0x2B), 0x77);
  EXPECT_EQ(ChipRead(0x42) & 0x10, 0x10);
}

TEST_F(WinbondTest, BeepRegistersReadBackIncludingBankFour) {
  Use(ChipBoard(0x30));
  ChipWrite(0x56, 0xC1);
  ChipWrite(0x57, 0xA1);
  SelectBank(4);
  ChipWrite(0x53, 0x02);
  SelectBank(0);
  EXPECT_EQ(ChipRead(0x56), 0xC1);
  EXPECT_EQ(ChipRead(0x57), 0xA1);
  EXPECT_EQ(BankRead(4, 0x53), 0x02);
  EXPECT_EQ(m->ChipRegister(0x53, 4), 0x02);
}

TEST(WinbondBoards, EachChipIdBoardShowsItsId) {
  for (auto [file, id] : {std::pair{"winbond10.toml", 0x10}, {"winbond11.toml", 0x11},
                          {"winbond21.toml", 0x21}, {"winbond30.toml", 0x30}, {"demo.toml", 0x30}}) {
    auto m = LoadBoard(file);
    ASSERT_NE(m, nullptr);
    m->Out(0x295, 0x58, Width::Byte);
    EXPECT_EQ(m->In(0x296, Width::Byte), static_cast<uint32_t>(id)) << file;
  }
}

}  // namespace
}  // namespace boardsim::test
