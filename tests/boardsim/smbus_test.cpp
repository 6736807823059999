// The AMD SMBus host with the Winbond chip and its temperature sub-clients behind it.
#include "sim_test.h"

namespace boardsim::test {
namespace {

// The low bit of pm_base is set on purpose, to show that it does not shift the host's ports.
constexpr std::string_view kBoard = R"(
[pci]
host_bridge = 0x70061022
[amd_smbus]
pm_base = 0x5001
[chip]
model = "winbond"
chip_id = 0x30
bus = "smbus"
[chip.sensors]
temp2_c = 47
temp3_c = 38
)";

constexpr uint16_t kHost = 0x50E0;  // (0x5001 AND 0xFFF0) + 0xE0

class SmbusTest : public SimTest {
 protected:
  void SetUp() override { Use(kBoard); }

  // Addresses are passed in their eight-bit form with bit 0 clear, and adding 1 marks a read. The
  // write to offset 2 starts the cycle, so address and command must be in place first. 0x0A is the
  // start bit 0x08 plus 0x02 for byte data. After a failed cycle the result is just the old data
  // byte.
  uint8_t SmbusRead(uint8_t address, uint8_t command, uint16_t host = kHost) {
    outb(host + 4, static_cast<uint8_t>(address + 1));
    outb(host + 8, command);
    outb(host + 2, 0x0A);
    return inb(host + 6);
  }
  void SmbusWrite(uint8_t address, uint8_t command, uint8_t value) {
    outb(kHost + 4, address);
    outb(kHost + 8, command);
    // The data byte must be loaded before the start, as the cycle sends whatever is there.
    outb(kHost + 6, value);
    outb(kHost + 2, 0x0A);
  }
  uint8_t Status() { return inb(kHost); }
};

TEST_F(SmbusTest, PowerOnRegisters) {
  for (uint16_t offset : {0, 1, 2, 4, 6, 7, 8}) EXPECT_EQ(inb(kHost + offset), 0x00) << offset;
  EXPECT_EQ(ConfigRead(0, 7, 3, 0x00), 0x740B1022u);
}

TEST_F(SmbusTest, HostBaseComesFromPowerManagementBase) {
  EXPECT_EQ(ConfigRead(0, 7, 3, 0x58) & 0xFFFF, 0x5001u);
  EXPECT_EQ(SmbusRead(0x5A, 0x58), 0x30);
  // Reprogramming the base moves the host.
  outl(0xCF8, 0x80003B58u);
  // The address written just before selects register 0x58 of device 7, function 3. The new host
  // base is (0x6001 AND 0xFFF0) + 0xE0 = 0x60E0.
  outl(0xCFC, 0x6001);
  // The old ports must be released, so they float high.
  EXPECT_EQ(inb(kHost + 6), 0xFF);
  EXPECT_EQ(SmbusRead(0x5A, 0x58, 0x60E0), 0x30);
}

TEST_F(SmbusTest, ChipIsNotOnThePortPair) {
  EXPECT_EQ(ChipRead(0x58), 0xFF);
  EXPECT_TRUE(m->HasChip());
}

TEST_F(SmbusTest, ByteDataCyclesReachTheChipRegisters) {
  // Bit 7 of 0x4E picks which half of the vendor id 0x5CA3 appears at 0x4F.
  SmbusWrite(0x5A, 0x4E, 0x80);
  EXPECT_EQ(SmbusRead(0x5A, 0x4F), 0x5C);
  SmbusWrite(0x5A, 0x4E, 0x00);
  EXPECT_EQ(SmbusRead(0x5A, 0x4F), 0xA3);
  SmbusWrite(0x5A, 0x4E, 0x01);
  EXPECT_EQ(SmbusRead(0x5A, 0x50), 47);
  SmbusWrite(0x5A, 0x3B, 225);
  EXPECT_EQ(m->ChipRegister(0x3B), 225);
}

// The pointer is sent as the command byte, while bank and reg name the same register as seen
// through the main chip.
struct SubClientCase {
  const char* name;
  uint8_t address;
  uint8_t pointer;
  uint8_t bank;
  uint8_t reg;
};

// 0x92 is temperature sensor 2 (bank 1), 0x90 sensor 3 (bank 2).
constexpr SubClientCase kSubClients[] = {
    {"Sensor2Reading", 0x92, 0, 1, 0x50}, {"Sensor2Config", 0x92, 1, 1, 0x52},
    {"Sensor2Hyst", 0x92, 2, 1, 0x53},    {"Sensor2High", 0x92, 3, 1, 0x55},
    {"Sensor3Reading", 0x90, 0, 2, 0x50}, {"Sensor3Config", 0x90, 1, 2, 0x52},
    {"Sensor3Hyst", 0x90, 2, 2, 0x53},    {"Sensor3High", 0x90, 3, 2, 0x55},
};

class SmbusSubClients : public SmbusTest, public ::testing::WithParamInterface<SubClientCase> {};

TEST_P(SmbusSubClients, AliasTheBankedTemperatureRegisters) {
  const SubClientCase& c = GetParam();
  m->SetChipRegister(0x52, 0x00, 1);
  EXPECT_EQ(SmbusRead(c.address, c.pointer), m->ChipRegister(c.reg, c.bank));
  // Pointer 0 is the measured temperature, so only the configuration and limit registers are tried
  // with a write.
  if (c.pointer != 0) {
    SmbusWrite(c.address, c.pointer, 0x3C);
    EXPECT_EQ(m->ChipRegister(c.reg, c.bank), 0x3C);
  }
}

INSTANTIATE_TEST_SUITE_P(All, SmbusSubClients, ::testing::ValuesIn(kSubClients),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SmbusTest, SubClientReadingsAreTheTemperatures) {
  EXPECT_EQ(SmbusRead(0x92, 0), 47);
  EXPECT_EQ(SmbusRead(0x90, 0), 38);
  EXPECT_EQ(SmbusRead(0x92, 3), 80);  // power-on high limit
}

TEST_F(SmbusTest, AbsentAddressLeavesDataAndFlagsProtocolError) {
  EXPECT_EQ(SmbusRead(0x5A, 0x58), 0x30);
  outb(kHost, 0xFF);  // write one to clear
  EXPECT_EQ(Status(), 0x00);
  // Nobody answers at 0x70, so the 0x30 is left over from the earlier read. Only the status tells
  // a driver that the byte is stale.
  EXPECT_EQ(SmbusRead(0x70, 0x58), 0x30);
  EXPECT_EQ(Status() & 0x04, 0x04);
  EXPECT_EQ(Status() & 0x10, 0x00);
  // Writing just bit 2 is enough to clear the error.
  outb(kHost, 0x04);
  EXPECT_EQ(Status(), 0x00);
}

TEST_F(SmbusTest, SuccessfulCycleSetsDoneNeverBusy) {
  SmbusRead(0x5A, 0x58);
  // The exact comparison shows that neither an error nor a busy bit accompanies the done bit 0x10.
  EXPECT_EQ(Status(), 0x10);
  outb(kHost, 0x10);
  EXPECT_EQ(Status(), 0x00);
  EXPECT_EQ(inb(kHost + 2) & 0x08, 0);  // the start bit reads back clear
  EXPECT_EQ(inb(kHost + 2), 0x02);
}

TEST_F(SmbusTest, WordDataCycleReadsTwoRegisters) {
  // Register 0x50 is banked, so bank 1 has to be selected before the word read.
  SmbusWrite(0x5A, 0x4E, 0x01);
  outb(kHost + 4, 0x5B);
  outb(kHost + 8, 0x50);
  // 0x0B is the start bit plus 3, the word-data protocol.
  outb(kHost + 2, 0x0B);
  EXPECT_EQ(inw(kHost + 6), 47);  // low byte 0x50, high byte 0x51 (half-degree bit clear)
}

TEST_F(SmbusTest, ChipAnswersAtTheAddressIn0x48) {
  // The register holds the seven-bit address, so 0x2C answers at 0x58 once shifted left by one.
  SmbusWrite(0x5A, 0x48, 0x2C);
  EXPECT_EQ(SmbusRead(0x58, 0x58), 0x30);
  // Flags from the good cycle are cleared so that the next status belongs to the failed one.
  outb(kHost, 0xFF);
  SmbusRead(0x5A, 0x58);
  EXPECT_EQ(Status() & 0x04, 0x04);
}

TEST(SmbusBoards, HostWithoutChipAnswersNobody) {
  // Without a bus key the chip stays on the ISA ports, leaving the SMBus host with no clients.
  // Base 0x5000 gives the same kHost as 0x5001.
  auto m = Load("[amd_smbus]\npm_base = 0x5000\n[chip]\nmodel = \"winbond\"\n");
  ASSERT_NE(m, nullptr);
  m->Out(kHost + 4, 0x5B, Width::Byte);
  m->Out(kHost + 2, 0x0A, Width::Byte);
  EXPECT_EQ(m->In(kHost, Width::Byte) & 0x04, 0x04u);
  m->Out(0x295, 0x58, Width::Byte);  // the chip sits on the ports instead
  EXPECT_EQ(m->In(0x296, Width::Byte), 0x30u);
}

TEST(SmbusBoards, AmdSmbusBoardFile) {
  auto m = LoadBoard("amd-smbus.toml");
  ASSERT_NE(m, nullptr);
  m->Out(0xCF8, 0x80000000u, Width::Dword);
  EXPECT_EQ(m->In(0xCFC, Width::Dword), 0x70061022u);
  // These are the steps of SmbusRead written out, because this test has no fixture.
  m->Out(kHost + 4, 0x5B, Width::Byte);
  m->Out(kHost + 8, 0x58, Width::Byte);
  m->Out(kHost + 2, 0x0A, Width::Byte);
  EXPECT_EQ(m->In(kHost + 6, Width::Byte), 0x30u);
}

}  // namespace
}  // namespace boardsim::test
