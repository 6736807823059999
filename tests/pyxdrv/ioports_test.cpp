// The /proc/ioports table: parsing, and which claims refuse port access, on recorded tables.
#include <gtest/gtest.h>

#include <cctype>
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

// A process without CAP_SYS_ADMIN (one given only the port capability) sees every range as
// 0000-0000: then each kernel driver of a monitoring chip or SMBus host is known by the name of
// its region alone, whichever chip it drives.
struct HiddenDriverCase {
  const char* region;
  const char* module;
};

class HiddenKernelDriver : public ::testing::TestWithParam<HiddenDriverCase> {};

TEST_P(HiddenKernelDriver, IsRefusedByName) {
  const std::string text = std::string("0000-0000 : PCI Bus 0000:00\n  0000-0000 : pnp 00:08\n") +
                           "    0000-0000 : " + GetParam().region + "\n";
  const auto conflict = FindPortConflict(ParseIoports(text));
  ASSERT_TRUE(conflict);
  EXPECT_EQ(RefusalMessage(*conflict), std::string("port access refused: the kernel driver ") +
                                           GetParam().region +
                                           " drives the same hardware (unload it: modprobe -r " +
                                           GetParam().module + ")");
}

INSTANTIATE_TEST_SUITE_P(
    KernelDrivers, HiddenKernelDriver,
    ::testing::Values(
        HiddenDriverCase{"abituguru", "abituguru"}, HiddenDriverCase{"abituguru3", "abituguru3"},
        HiddenDriverCase{"dme1737", "dme1737"}, HiddenDriverCase{"f71805f", "f71805f"},
        HiddenDriverCase{"f71882fg", "f71882fg"}, HiddenDriverCase{"it87", "it87"},
        HiddenDriverCase{"lm78", "lm78"}, HiddenDriverCase{"nct6683", "nct6683"},
        HiddenDriverCase{"nct6775", "nct6775"}, HiddenDriverCase{"pc87360", "pc87360"},
        HiddenDriverCase{"pc87427", "pc87427"}, HiddenDriverCase{"sch5627", "sch5627"},
        HiddenDriverCase{"sch5636", "sch5636"}, HiddenDriverCase{"sis5595", "sis5595"},
        HiddenDriverCase{"smsc47b397", "smsc47b397"}, HiddenDriverCase{"smsc47m1", "smsc47m1"},
        HiddenDriverCase{"via686a", "via686a"}, HiddenDriverCase{"vt1211", "vt1211"},
        HiddenDriverCase{"vt8231", "vt8231"}, HiddenDriverCase{"w83627ehf", "w83627ehf"},
        HiddenDriverCase{"w83627hf", "w83627hf"}, HiddenDriverCase{"w83781d", "w83781d"},
        HiddenDriverCase{"amd756_smbus", "i2c-amd756"},
        HiddenDriverCase{"piix4_smbus", "i2c-piix4"}, HiddenDriverCase{"sb800_piix4_smb", "i2c-piix4"},
        HiddenDriverCase{"Piix4-SMBus", "i2c-piix4"}),  // case and '-' do not hide a name
    [](const auto& info) {
      std::string name;
      for (const char* c = info.param.region; *c != '\0'; ++c) {
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      }
      return name;
    });

// Names that only resemble a driver's are not refused when they claim nothing near the chip.
TEST(IoportsByName, OtherDriversAreNotRefused) {
  const auto conflict = FindPortConflict(ParseIoports(
      "0000-0000 : PCI Bus 0000:00\n  0000-0000 : i801_smbus\n  0000-0000 : it87x\n"
      "  0000-0000 : ahci\n"));
  EXPECT_FALSE(conflict) << RefusalMessage(*conflict);
}

}  // namespace
}  // namespace pyxdrv
