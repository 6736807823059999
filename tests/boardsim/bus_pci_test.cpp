// The port bus and PCI configuration mechanism #1, from the port side.
#include "sim_test.h"

namespace boardsim::test {
namespace {

constexpr std::string_view kBoard = R"(
[pci]
host_bridge = 0x71908086
[pci.config]
"0:7.0:0x4C" = 0x01000000
"0:7.0:0x00" = 0x71108086
[ports]
0x4030 = 0x10
0x4032 = 0x3C
0x4031 = 0xA5
)";

class BusTest : public SimTest {
 protected:
  void SetUp() override { Use(kBoard); }
};

TEST_F(BusTest, UnclaimedPortsFloatHighAndIgnoreWrites) {
  EXPECT_EQ(inb(0x1234), 0xFF);
  EXPECT_EQ(inw(0x1234), 0xFFFF);
  EXPECT_EQ(inl(0x1234), 0xFFFFFFFFu);
  outb(0x1234, 0x00);
  EXPECT_EQ(inb(0x1234), 0xFF);
  // No chip on this board: the index/data pair floats too.
  EXPECT_EQ(inb(0x295), 0xFF);
  EXPECT_EQ(inb(0x296), 0xFF);
}

TEST_F(BusTest, FixedInputPortsReadTheirByteAndIgnoreWrites) {
  EXPECT_EQ(inb(0x4030), 0x10);
  EXPECT_EQ(inb(0x4032), 0x3C);
  outb(0x4032, 0x00);
  EXPECT_EQ(inb(0x4032), 0x3C);
  m->SetPortByte(0x4032, 0x02);
  EXPECT_EQ(inb(0x4032), 0x02);
  m->SetPortByte(0x80, 0x42);  // a port the board did not have
  EXPECT_EQ(inb(0x80), 0x42);
}

TEST_F(BusTest, WideAccessesSplitIntoBytesAcrossDevicesAndGaps) {
  EXPECT_EQ(inw(0x4030), 0xA510);
  EXPECT_EQ(inl(0x4030), 0xFF3CA510u);   // 0x4033 is unclaimed
  EXPECT_EQ(inw(0x402F), 0x10FF);
}

TEST_F(BusTest, PciHostBridgeAndDeclaredDwords) {
  EXPECT_EQ(ConfigRead(0, 0, 0, 0x00), 0x71908086u);
  EXPECT_EQ(ConfigRead(0, 7, 0, 0x4C), 0x01000000u);
  EXPECT_EQ(ConfigRead(0, 7, 0, 0x00), 0x71108086u);
  // A present function's undeclared register reads 0, an absent function all ones.
  EXPECT_EQ(ConfigRead(0, 7, 0, 0x40), 0u);
  EXPECT_EQ(ConfigRead(0, 7, 4, 0x00), 0xFFFFFFFFu);
  EXPECT_EQ(ConfigRead(1, 0, 0, 0x00), 0xFFFFFFFFu);
}

TEST_F(BusTest, PciDataPortNarrowAccessesPickTheirLanes) {
  outl(0xCF8, 0x80000000u);
  EXPECT_EQ(inw(0xCFC), 0x8086);
  EXPECT_EQ(inw(0xCFE), 0x7190);
  EXPECT_EQ(inb(0xCFC), 0x86);
  EXPECT_EQ(inb(0xCFD), 0x80);
  EXPECT_EQ(inb(0xCFE), 0x90);
  EXPECT_EQ(inb(0xCFF), 0x71);
  // The register's low two bits do not select a lane.
  outl(0xCF8, 0x80000002u);
  EXPECT_EQ(inl(0xCFC), 0x71908086u);
}

TEST_F(BusTest, PciAddressRegisterReadsBackAndNeedsEnableBit) {
  outl(0xCF8, 0x8000384Cu);
  EXPECT_EQ(inl(0xCF8), 0x8000384Cu);
  outl(0xCF8, 0x00000000u);  // bit 31 clear: no configuration cycle
  EXPECT_EQ(inl(0xCF8), 0u);
  EXPECT_EQ(inl(0xCFC), 0xFFFFFFFFu);
  EXPECT_EQ(inw(0xCFC), 0xFFFF);
  // Only dword accesses reach the address register.
  outl(0xCF8, 0x80000000u);
  outb(0xCF8, 0x12);
  EXPECT_EQ(inl(0xCF8), 0x80000000u);
  EXPECT_EQ(inb(0xCF8), 0xFF);
}

TEST_F(BusTest, PciIdentityRegistersIgnoreWrites) {
  outl(0xCF8, 0x80000000u);
  outl(0xCFC, 0x12345678u);
  EXPECT_EQ(ConfigRead(0, 0, 0, 0x00), 0x71908086u);
}

TEST(MachineIdentity, NamePlatformCodeAndCpuSignature) {
  auto m = Load(R"(
name = "Test board"
[machine]
platform_code = 7
cpu_signature = 0x68A
)");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->name(), "Test board");
  EXPECT_EQ(m->platformCode(), 7);
  EXPECT_EQ(m->cpuSignature(), 0x68Au);
}

TEST(MachineIdentity, EmptyBoardHasNothingButDefaults) {
  auto m = Load("");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->platformCode(), 2);
  EXPECT_FALSE(m->HasChip());
  EXPECT_FALSE(m->HasSouthbridge());
  EXPECT_EQ(m->ChipRegister(0x58), 0xFF);
  m->Out(0xCF8, 0x80000000u, Width::Dword);
  EXPECT_EQ(m->In(0xCFC, Width::Dword), 0xFFFFFFFFu);  // not even a host bridge
  ASSERT_NE(m->Physical(0xF0000, 0x10000), nullptr);   // the BIOS area is always there, blank
  EXPECT_EQ(m->Physical(0xFECE0, 8)[0], 0);
}

}  // namespace
}  // namespace boardsim::test
