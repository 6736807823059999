// The board's chip seen as one more chip of the kernel model, and shown once when a kernel
// driver serves it too.
#include "board_chip.h"

#include <gtest/gtest.h>

namespace {

// The board's chip becomes features named as a kernel driver would name them.
TEST(BoardChip, ReadingsBecomeFeaturesNamedLikeAKernelDriversOnes) {
  readings::Snapshot snap;
  snap.hardware.access = "pyxdrv driver, ISA ports 0x295/0x296";
  readings::Reading temp;
  temp.kind = readings::Kind::Temperature;
  temp.label = "CPU A Temp.";
  temp.index = 2;
  temp.value = 41;
  temp.high = 80;
  temp.low = 75;
  temp.statusRaw = 1;
  temp.beepRaw = 0;
  readings::Reading vbat;
  vbat.kind = readings::Kind::Voltage;
  vbat.label = "Battery";
  vbat.index = 7;
  vbat.value = 3.12;
  snap.readings = {temp, vbat};
  kernel::Chip chip = kernel::BoardChip(snap);
  EXPECT_EQ(chip.name, "mbsense-virtual-0");
  EXPECT_EQ(chip.adapter, snap.hardware.access);
  ASSERT_EQ(chip.features.size(), 2u);
  const kernel::Feature& t = chip.features[0];
  EXPECT_EQ(t.name, "temp2");
  EXPECT_EQ(t.label, "CPU A Temp.");
  EXPECT_EQ(t.Value("max_hyst"), 75);
  EXPECT_EQ(t.Value("alarm"), 1);
  EXPECT_EQ(t.Value("beep"), 0);
  EXPECT_EQ(chip.features[1].name, "in7");
  EXPECT_FALSE(chip.features[1].Find("min"));   // the hardware keeps no limit for it
  EXPECT_FALSE(chip.features[1].Find("beep"));  // nor a beep switch
}

// The board's chip stands beside the kernel's, unless a kernel driver serves the same chip.
TEST(BoardChip, ShownOnceWhenAKernelDriverServesItToo) {
  struct Case {
    int32_t road, port;
    const char* bus;
    int address;
    bool boardShown;
  };
  static const Case kCases[] = {
      {MBS_ROAD_ISA, 0x295, "isa", 0x290, false},      // w83627hf-isa-0290 is the board's chip
      {MBS_ROAD_ISA, 0x295, "isa", 0x228, true},       // another Super-I/O
      {MBS_ROAD_ISA, 0x295, "pci", 0x290, true},       // not on the ISA bus at all
      {MBS_ROAD_SOUTH, 0x6000, "isa", 0x6000, false},  // via686a-isa-6000
      {MBS_ROAD_SMBUS, 0x290, "isa", 0x290, true},     // behind the SMBus host: no ISA match
      {MBS_ROAD_BIOS, 0x290, "isa", 0x290, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.road);
    readings::Snapshot snap;
    snap.hardware.road = c.road;
    snap.hardware.roadPort = c.port;
    kernel::Chip k;
    k.name = "k";
    k.bus = c.bus;
    k.address = c.address;
    bool shown = !c.boardShown;
    std::vector<kernel::Chip> all = kernel::AllChips(&snap, {k}, &shown);
    EXPECT_EQ(shown, c.boardShown);
    ASSERT_EQ(all.size(), c.boardShown ? 2u : 1u);
    EXPECT_EQ(all[0].name, c.boardShown ? "mbsense-virtual-0" : "k");
  }
  bool shown = true;
  EXPECT_TRUE(kernel::AllChips(nullptr, {}, &shown).empty());
  EXPECT_FALSE(shown);
}

}  // namespace
