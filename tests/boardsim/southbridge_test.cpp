// The VIA southbridge's hardware monitor: its PCI function and its register window.
#include "sim_test.h"

#include <string>

namespace boardsim::test {
namespace {

constexpr std::string_view kBoard = R"(
[pci]
host_bridge = 0x06911106
[southbridge]
io_base = 0xE801
case_open = true
[southbridge.sensors]
vcore_a_mv = 1650
vcore_b_mv = 2500
v33_mv = 3300
v5_mv = 5000
v12_mv = 12000
temp1_c = 41
temp2_c = 30
fan1_rpm = 4800
fan2_rpm = 4200
[southbridge.registers]
"0x3D" = 0x99
)";

constexpr uint16_t kBase = 0xE800;

class SouthbridgeTest : public SimTest {
 protected:
  void SetUp() override { Use(kBoard); }
  uint8_t SouthRead(uint8_t reg) { return inb(kBase + reg); }
};

TEST_F(SouthbridgeTest, PciFunctionCarriesIdAndBase) {
  EXPECT_EQ(ConfigRead(0, 7, 4, 0x00), 0x30571106u);
  outl(0xCF8, 0x80003C70u);
  EXPECT_EQ(inw(0xCFC), 0xE801);
  EXPECT_TRUE(m->HasSouthbridge());
  EXPECT_FALSE(m->HasChip());
}

struct RegisterCase {
  const char* name;
  uint8_t reg;
  uint8_t value;
};

// mV = (25 code + 133) K / 2628; temperatures on the thermistor curve; fans K = 1310720.
constexpr RegisterCase kRegisters[] = {
    {"Vcore", 0x22, 133},    {"SecondInput", 0x23, 205}, {"Plus3V3", 0x24, 203},
    {"Plus5V", 0x25, 197},   {"Plus12V", 0x26, 195},     {"Temp1", 0x20, 159},
    {"Temp2", 0x21, 139},    {"Fan1", 0x29, 137},        {"Fan2", 0x2A, 156},
    {"Config", 0x40, 0x01},  {"FanDivisors", 0x47, 0x50}, {"Fan1Limit", 0x3B, 0xFF},
    {"Fan2Limit", 0x3C, 0xFF}, {"RawTemp2High", 0x3D, 0x99}, {"Intrusion", 0x42, 0x10},
};

class SouthbridgeRegisters : public SouthbridgeTest,
                             public ::testing::WithParamInterface<RegisterCase> {};

TEST_P(SouthbridgeRegisters, ReadThroughTheWindow) {
  EXPECT_EQ(SouthRead(GetParam().reg), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(All, SouthbridgeRegisters, ::testing::ValuesIn(kRegisters),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SouthbridgeTest, LimitsTakeWritesReadingsDoNot) {
  outb(kBase + 0x39, 103);
  EXPECT_EQ(SouthRead(0x39), 103);
  outb(kBase + 0x20, 0);
  EXPECT_EQ(SouthRead(0x20), 159);
  outb(kBase + 0x47, 0x90);  // fan 1 divisor 2 -> 2, fan 2 divisor 4
  EXPECT_EQ(SouthRead(0x2A), 78);
}

TEST_F(SouthbridgeTest, IntrusionLatchHasNoSoftwareClear) {
  outb(kBase + 0x42, 0x00);
  EXPECT_EQ(SouthRead(0x42) & 0x10, 0x10);
  EXPECT_TRUE(m->CaseOpen());
  m->SetCaseOpen(false);
  EXPECT_EQ(SouthRead(0x42) & 0x10, 0);
}

TEST_F(SouthbridgeTest, WindowMovesWithRegister0x70) {
  outl(0xCF8, 0x80003C70u);
  outl(0xCFC, 0xD07F);  // the low seven bits are not part of the base
  EXPECT_EQ(ConfigRead(0, 7, 4, 0x70), 0xD001u);
  EXPECT_EQ(inb(kBase + 0x20), 0xFF);
  EXPECT_EQ(inb(0xD000 + 0x20), 159);
}

TEST_F(SouthbridgeTest, TestApiReachesTheRegisters) {
  m->SetSouthRegister(0x22, 100);
  EXPECT_EQ(SouthRead(0x22), 100);
  EXPECT_EQ(m->SouthRegister(0x22), 100);
}

TEST(SouthbridgeBoards, UnprogrammedBaseDecodesNothing) {
  auto m = Load("[southbridge]\n");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->In(0x0020, Width::Byte), 0xFFu);
  EXPECT_EQ(m->In(0x0022, Width::Byte), 0xFFu);
}

}  // namespace
}  // namespace boardsim::test
