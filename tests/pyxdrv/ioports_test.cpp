// The /proc/ioports table: parsing, and which claims refuse port access, on recorded tables.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "ioports.h"

namespace pyxdrv {

void PrintTo(const IoportsEntry& e, std::ostream* os) {
  *os << std::hex << e.start << "-" << e.end << " depth " << e.depth << " '" << e.name << "'";
}

namespace {

std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(MBS_TEST_DATA_DIR) + "/ioports/" + name);
  EXPECT_TRUE(in) << name;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(IoportsParse, ReadsRangesNestingAndNames) {
  const auto entries = ParseIoports(Fixture("nested.txt"));
  ASSERT_EQ(entries.size(), 15u);
  EXPECT_EQ(entries[0], (IoportsEntry{0x0000, 0x0cf7, 0, "PCI Bus 0000:00"}));
  EXPECT_EQ(entries[4], (IoportsEntry{0x0290, 0x029f, 2, "pnp 00:08"}));
  EXPECT_EQ(entries[6], (IoportsEntry{0x0cf8, 0x0cff, 0, "PCI conf1"}));
  EXPECT_EQ(entries[11], (IoportsEntry{0xc000, 0xc07f, 4, "r8169"}));
  EXPECT_EQ(entries[14], (IoportsEntry{0xd000, 0xd00f, 4, "ahci"}));
}

TEST(IoportsParse, SkipsMalformedLinesAndKeepsTheRest) {
  const std::string text =
      "\n"
      "garbage\n"
      "zzzz-0000 : bad start\n"
      "0290 : no end\n"
      "0297-0290 : end before start\n"
      "0290-0297it87\n"
      "123456789-1 : too wide\n"
      "0290-0297 : \n"
      "  0295-0296 : w83627hf";  // last line without a newline
  const auto entries = ParseIoports(text);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], (IoportsEntry{0x290, 0x297, 0, ""}));
  EXPECT_EQ(entries[1], (IoportsEntry{0x295, 0x296, 1, "w83627hf"}));
}

struct RefusalCase {
  const char* name;
  const char* fixture;
  const char* message;  // empty: access allowed
};

class IoportsRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(IoportsRefusal, RefusesOnlyDriversOfTheSameHardware) {
  const auto conflict = FindPortConflict(ParseIoports(Fixture(GetParam().fixture)));
  const std::string expected = GetParam().message;
  if (expected.empty()) {
    EXPECT_FALSE(conflict) << RefusalMessage(*conflict);
  } else {
    ASSERT_TRUE(conflict);
    EXPECT_EQ(RefusalMessage(*conflict), expected);
  }
}

const RefusalCase kRefusalCases[] = {
    // Bus windows, the firmware's reservation of 0x290-0x29f and an Intel SMBus driver.
    {"CleanDesktop", "clean_desktop.txt", ""},
    {"NestedWindowsOnly", "nested.txt", ""},
    {"It87OnTheChipPorts", "it87.txt",
     "port access refused: ports 0x290-0x297 are claimed by it87 (unload it: modprobe -r it87)"},
    {"W83627hfInsideAReservation", "w83627hf.txt",
     "port access refused: ports 0x295-0x296 are claimed by w83627hf "
     "(unload it: modprobe -r w83627hf)"},
    {"AmdSmbusDriver", "smbus.txt",
     "port access refused: ports 0x50e0-0x50ef are claimed by amd756_smbus "
     "(unload it: modprobe -r i2c-amd756)"},
    {"ViaSouthbridgeWindow", "via686a.txt",
     "port access refused: ports 0xe800-0xe87f are claimed by via686a "
     "(unload it: modprobe -r via686a)"},
    // Without CAP_SYS_ADMIN every range reads 0000-0000; the driver is still known by name.
    {"AddressesHidden", "hidden_it87.txt",
     "port access refused: the kernel driver it87 drives the same hardware "
     "(unload it: modprobe -r it87)"},
    {"UnknownDriverOnTheChipPorts", "unknown_claim.txt",
     "port access refused: ports 0x290-0x297 are claimed by acme_hwmon "
     "(stop the kernel driver that claims them)"},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, IoportsRefusal, ::testing::ValuesIn(kRefusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pyxdrv
