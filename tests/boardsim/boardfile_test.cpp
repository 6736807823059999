// Board files: every shipped board loads, every key is optional, and bad files are refused
// with one message naming the file, the key and the reason.
#include "sim_test.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace boardsim::test {
namespace {

// Feeds board descriptions to the Machine loader and checks either the machine that comes back or
// the error text left behind. Descriptions come from files through LoadFile or from strings
// through LoadToml, and both signal refusal with a null result plus a message in the caller's
// string. Accepted boards are then probed through registers and ports to see that the values
// arrived. Refusals are mostly table-driven: a row of kBad supplies a board text and the start of
// its message, and the BadBoard suite runs one test per row. The tests share no machine, so they
// can run in any order.
TEST(BoardFiles, EveryShippedBoardLoads) {
  int count = 0;
  // The iterator does not descend into subdirectories and its order is unspecified, so nothing
  // below may depend on which board comes first. A missing directory throws, which fails the test.
  for (const auto& entry : std::filesystem::directory_iterator(MBS_BOARDS_DIR)) {
    // The comparison is case-sensitive, and skipped files do not add to the count.
    if (entry.path().extension() != ".toml") continue;
    ++count;
    std::string error;
    auto m = Machine::LoadFile(entry.path().string(), &error);
    // EXPECT rather than ASSERT, so one broken board does not hide the state of those after it.
    // The null check that follows is needed for the same reason: execution continues here with a
    // null m.
    EXPECT_NE(m, nullptr) << error;
    if (m) {
      // A board without a name still loads, as the empty text in EveryKeyIsOptional shows, so a
      // successful load alone would not catch a shipped board that lacks one.
      EXPECT_FALSE(m->name().empty()) << entry.path();
    }
  }
  // Without a lower bound the loop would pass on a directory with no boards in it. Adding boards
  // needs no change here; going below twelve does.
  EXPECT_GE(count, 12);
}

// Every key of the board-file contract at once, as outside harnesses write them.
TEST(BoardFiles, ContractKeysAllLoad) {
  // Hex and decimal values are mixed on purpose for the checks below: "2:0x50" = 52 is decimal and
  // must not come back as 0x52.
  auto m = Load(R"(
name = "Dual Pentium III, 440BX, Winbond chip id 0x30"
[machine]
platform_code = 2
cpu_signature = 0x683
[pci]
host_bridge = 0x71908086
[pci.config]
"0:7.0:0x4C" = 0x01000000
[ports]
0x4030 = 0x10
0x4032 = 0x3C
[bios]
signature_at = 0xF7A10
smi_port = 0xB2
smi_code = 0x5F
id_fece0 = "5M38WQ4E"
id_ff4f0 = "HN4PR113"
[bios.calls]
query_ax = 0x087F
query_bx = 0x0007
query_cx = 0x001F
temperatures = [41, 47, 44]
fans = [4500, 4410, 0, 0, 3100]
voltages_mv = { 0 = 12100, 1 = 5020, 2 = 3310, 3 = 1650 }
case_open = false
[chip]
model = "winbond"
chip_id = 0x30
vendor_id = 0x5CA3
bus = "isa"
case_open = false
[chip.sensors]
vcore_a_mv = 1650
fan1_rpm = 4500
temp2_c = 45
[chip.registers]
"0x47" = 0x5A
"2:0x50" = 52
[amd_smbus]
pm_base = 0x5000
[southbridge]
io_base = 0xE801
[southbridge.registers]
"0x22" = 100
)");
  // ASSERT, because the lines below dereference m.
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->ChipRegister(0x47), 0x5A);
  EXPECT_EQ(m->ChipRegister(0x50, 2), 52);
  // Bank 1 of the same register number holds temp2_c = 45 from [chip.sensors]. Reading it next to
  // bank 2 shows that the raw entry "2:0x50" = 52 changed its own bank and left the sensor's value
  // alone.
  EXPECT_EQ(m->ChipRegister(0x50, 1), 45);
  EXPECT_EQ(m->SouthRegister(0x22), 100);
  EXPECT_EQ(m->In(0x4032, Width::Byte), 0x3Cu);
}

TEST(BoardFiles, EveryKeyIsOptional) {
  // Headers without keys are a different case from absent tables: the table exists but is empty.
  // The first text has no tables at all. An [amd_smbus] host with no chip is accepted too,
  // although the reverse, a chip on "smbus" without a host, is refused in kBad.
  for (const char* text : {"", "[machine]\n", "[pci]\n[pci.config]\n", "[ports]\n", "[bios]\n[bios.calls]\n",
                           "[chip]\n[chip.sensors]\n[chip.registers]\n[chip.drift]\n", "[amd_smbus]\n",
                           "[southbridge]\n[southbridge.sensors]\n"}) {
    std::string error;
    // The text is printed with the error because the loop gives no other hint as to which entry
    // failed.
    EXPECT_NE(Machine::LoadToml(text, "t.toml", &error), nullptr) << text << error;
  }
}

struct BadCase {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters and digits; GoogleTest rejects duplicates and other punctuation such as spaces or
  // dashes.
  const char* name;
  // Keep to one mistake per text. With two, the row would depend on the order in which the loader
  // makes its checks.
  const char* text;
  // Being a prefix, it lets a row stop early where the rest is not its concern:
  // "chip.registers.0x47: out of range" does not pin the range printed after it.
  const char* message;  // the whole message after "bad.toml: " starts with this
};

// Many rows sit right at a limit: 61 against a start_duty of 60, a repeat of 60 s equal to the
// last step, or four bytes at 0xFFFFE, which would end at 0x100001. Indexes in brackets count from
// 0 while fan inputs count from 1, so plant.fan[1] is the second table even when its input is 1. A
// key is quoted in the message where it holds characters such as a colon, so "2:0x5G" keeps its
// quotes and 0x100 loses them. In the expected text, \\n means a backslash and an n, not a line
// break.
constexpr BadCase kBad[] = {
    {"NotToml", "[chip\nmodel = 1", "line 1, column 6: not TOML"},
    {"UnknownTopKey", "colour = 1", "colour: unknown key"},
    {"UnknownNestedKey", "[chip]\nmodell = \"ite\"", "chip.modell: unknown key"},
    {"UnknownSensor", "[chip.sensors]\nvcore_c_mv = 1", "chip.sensors.vcore_c_mv: unknown key"},
    {"WrongTypeName", "name = 3", "name: expected a string"},
    {"WrongTypeTable", "chip = 3", "chip: expected a table"},
    {"WrongTypeInteger", "[chip]\nchip_id = \"0x30\"", "chip.chip_id: expected an integer"},
    {"WrongTypeBool", "[chip]\ncase_open = 1", "chip.case_open: expected true or false"},
    {"ChipIdRange", "[chip]\nchip_id = 0x130", "chip.chip_id: out of range (expected 0x00-0xFF)"},
    {"Model", "[chip]\nmodel = \"lm78\"", "chip.model: expected \"winbond\" or \"ite\""},
    {"Bus", "[chip]\nbus = \"pci\"", "chip.bus: expected \"isa\" or \"smbus\""},
    {"SmbusWithoutHost", "[chip]\nbus = \"smbus\"", "chip.bus: \"smbus\" needs an [amd_smbus] host"},
    {"ChipIdOnIte", "[chip]\nmodel = \"ite\"\nchip_id = 0x10", "chip.chip_id: only for model \"winbond\""},
    {"PortAbove0xFFFF", "[ports]\n0x10000 = 1", "ports.0x10000: not a port (expected 0x0000-0xFFFF)"},
    {"PortKeyNotNumber", "[ports]\nabc = 1", "ports.abc: not a port"},
    {"PortValue", "[ports]\n0x4030 = 256", "ports.0x4030: out of range (expected 0x00-0xFF)"},
    {"PortOnChip", "[chip]\n[ports]\n0x295 = 1", "ports.0x295: taken by the monitoring chip"},
    {"PortOnPci", "[ports]\n0xCFC = 1", "ports.0xCFC: taken by PCI configuration"},
    {"RegisterKey", "[chip.registers]\n\"2:0x5G\" = 1",
     "chip.registers.\"2:0x5G\": not a register (expected \"reg\" or \"bank:reg\")"},
    {"RegisterAbove0xFF", "[chip.registers]\n\"0x100\" = 1", "chip.registers.0x100: register above 0xFF"},
    {"RegisterAbove0x7F", "[chip.registers]\n\"0x80\" = 1", "chip.registers.0x80: register above 0x7F"},
    {"BankAbove7", "[chip.registers]\n\"8:0x50\" = 1", "chip.registers.\"8:0x50\": bank above 7"},
    {"BankOnUnbanked", "[chip.registers]\n\"1:0x27\" = 1", "chip.registers.\"1:0x27\": not a banked register"},
    {"BankOnIte", "[chip]\nmodel = \"ite\"\n[chip.registers]\n\"1:0x50\" = 1",
     "chip.registers.\"1:0x50\": this part has no register banks"},
    {"RegisterValue", "[chip.registers]\n\"0x47\" = -1", "chip.registers.0x47: out of range"},
    {"SouthRegisterBank", "[southbridge.registers]\n\"1:0x50\" = 1", "southbridge.registers.\"1:0x50\": this part has no register banks"},
    {"SignatureBelow", "[bios]\nsignature_at = 0xEFFF0", "bios.signature_at: out of range (expected 0xF0000-0xFFFE2)"},
    {"SignatureAbove", "[bios]\nsignature_at = 0xFFFF0", "bios.signature_at: out of range"},
    {"IdTooLong", "[bios]\nid_fece0 = \"12345678901234567\"", "bios.id_fece0: longer than 16 characters"},
    {"IdNotAscii", "[bios]\nid_ff4f0 = \"HN\u00e9\"", "bios.id_ff4f0: not printable ASCII"},
    {"BytesOutside", "[bios.bytes]\n\"0xE0000\" = \"x\"", "bios.bytes.0xE0000: not an address in the BIOS area"},
    {"BytesPastEnd", "[bios.bytes]\n\"0xFFFFE\" = \"$QXR\"", "bios.bytes.0xFFFFE: runs past 0xFFFFF"},
    {"BytesValue", "[bios.bytes]\n\"0xF0000\" = [1, 300]", "bios.bytes.0xF0000[1]: out of range"},
    {"BytesType", "[bios.bytes]\n\"0xF0000\" = 5", "bios.bytes.0xF0000: expected a string or an array"},
    {"TooManyFans", "[bios.calls]\nfans = [1, 2, 3, 4, 5, 6]", "bios.calls.fans: more than 5 entries"},
    {"VoltageItem", "[bios.calls]\nvoltages_mv = { 16 = 1 }", "bios.calls.voltages_mv.16: not a voltage item"},
    {"PciKey", "[pci.config]\n\"0:7:0x4C\" = 1", "pci.config.\"0:7:0x4C\": not a configuration address"},
    {"PciUnaligned", "[pci.config]\n\"0:7.0:0x4D\" = 1", "pci.config.\"0:7.0:0x4D\": not a configuration address"},
    {"PciDevice", "[pci.config]\n\"0:32.0:0x00\" = 1", "pci.config.\"0:32.0:0x00\": not a configuration address"},
    {"HostBridgeRange", "[pci]\nhost_bridge = 0x1FFFFFFFF", "pci.host_bridge: out of range"},
    {"PlatformCodeType", "[machine]\nplatform_code = 2.5", "machine.platform_code: expected an integer"},
    {"SensorRange", "[chip.sensors]\nvid_a = 32", "chip.sensors.vid_a: out of range (expected 0 to 31)"},
    {"VidNotWhole", "[chip.sensors]\nvid_a = 8.5", "chip.sensors.vid_a: expected an integer"},
    {"SensorType", "[chip.sensors]\nfan1_rpm = \"fast\"", "chip.sensors.fan1_rpm: expected a number"},
    {"DriftKey", "[chip.drift]\nwobble = 1", "chip.drift.wobble: unknown key"},
    {"FaultSensor", "[[chip.faults]]\nsensor = \"fan9_rpm\"", "chip.faults[0].sensor: not a sensor key"},
    {"FaultMissingSensor", "[[chip.faults]]\nat_s = 3", "chip.faults[0].sensor: missing"},
    {"FaultNotArray", "[chip]\nfaults = 3", "chip.faults: expected an array of tables"},
    {"FaultValueRange", "[[chip.faults]]\nsensor = \"temp2_c\"\nvalue = 300", "chip.faults[0].value: out of range"},
    {"SouthSensor", "[southbridge.sensors]\ntemp3_c = 1", "southbridge.sensors.temp3_c: unknown key"},
    {"PmBaseRange", "[amd_smbus]\npm_base = 0x10000", "amd_smbus.pm_base: out of range (expected 0x0000-0xFFFF)"},
    // The outputs as the BIOS leaves them.
    {"PwmOnOlderChip", "[chip]\nchip_id = 0x10\n[chip.pwm]\nduty = [1]", "chip.pwm: this chip has no PWM outputs"},
    {"PwmUnknownKey", "[chip.pwm]\nfreq = 1", "chip.pwm.freq: unknown key"},
    {"PwmTooMany", "[chip.pwm]\nduty = [1, 2, 3]", "chip.pwm.duty: 3 entries, but the chip has 2 outputs"},
    {"PwmNotArray", "[chip.pwm]\nduty = 7", "chip.pwm.duty: expected an array"},
    {"PwmDutyRange", "[chip.pwm]\nduty = [256]", "chip.pwm.duty[0]: out of range (expected 0 to 255)"},
    {"PwmModeOnWinbond", "[chip.pwm]\nmode = [\"auto\"]", "chip.pwm.mode[0]: the Winbond outputs are manual only"},
    {"PwmModeUnknown", "[chip]\nmodel = \"ite\"\n[chip.pwm]\nmode = [\"manual\", \"smart\"]",
     "chip.pwm.mode[1]: expected \"manual\", \"auto\" or \"full\", not \"smart\""},
    {"PwmSensorOnWinbond", "[chip.pwm]\nsensor = [1]", "chip.pwm.sensor: only for model \"ite\""},
    {"PwmSensorRange", "[chip]\nmodel = \"ite\"\n[chip.pwm]\nsensor = [4]", "chip.pwm.sensor[0]: out of range (expected 1 to 3)"},
    // The plant: every mistake names its entry.
    {"PlantWithoutChip", "[plant]\nambient_c = 20", "plant: needs a [chip] whose outputs and sensors it acts on"},
    {"PlantUnknownKey", "[chip]\n[plant]\nwind = 1", "plant.wind: unknown key"},
    {"PlantAmbientRange", "[chip]\n[plant]\nambient_c = 200", "plant.ambient_c: out of range (expected -40 to 80)"},
    {"PlantFanNotArray", "[chip]\n[plant]\nfan = 3", "plant.fan: expected an array of tables ([[plant.fan]])"},
    {"PlantFanUnknownKey", "[chip]\n[[plant.fan]]\ninput = 1\ntop_rpm = 1\nblades = 7", "plant.fan[0].blades: unknown key"},
    {"PlantFanMissingInput", "[chip]\n[[plant.fan]]\ntop_rpm = 3000", "plant.fan[0].input: missing"},
    {"PlantFanInputRange", "[chip]\n[[plant.fan]]\ninput = 4\ntop_rpm = 3000", "plant.fan[0].input: out of range (expected 1 to 3)"},
    {"PlantFanTwice", "[chip]\n[[plant.fan]]\ninput = 1\ntop_rpm = 1\n[[plant.fan]]\ninput = 1\ntop_rpm = 1",
     "plant.fan[1].input: fan input 1 is already a plant fan"},
    {"PlantFanAlsoASensor", "[chip.sensors]\nfan1_rpm = 3000\n[[plant.fan]]\ninput = 1\ntop_rpm = 1",
     "plant.fan[0].input: chip.sensors.fan1_rpm is set too: the plant drives this fan"},
    {"PlantFanOutputRange", "[chip]\n[[plant.fan]]\ninput = 1\noutput = 3\ntop_rpm = 3000",
     "plant.fan[0].output: out of range (expected 1 to 2)"},
    {"PlantFanOutputOnOlderChip", "[chip]\nchip_id = 0x10\n[[plant.fan]]\ninput = 1\noutput = 1\ntop_rpm = 3000",
     "plant.fan[0].output: this chip has no PWM outputs"},
    {"PlantFanMissingTop", "[chip]\n[[plant.fan]]\ninput = 1", "plant.fan[0].top_rpm: missing"},
    {"PlantFanTopRange", "[chip]\n[[plant.fan]]\ninput = 1\ntop_rpm = 0", "plant.fan[0].top_rpm: out of range"},
    {"PlantFanDutyRange", "[chip]\n[[plant.fan]]\ninput = 1\ntop_rpm = 1\nstart_duty = 256",
     "plant.fan[0].start_duty: out of range (expected 0 to 255)"},
    {"PlantFanStopAboveStart", "[chip]\n[[plant.fan]]\ninput = 1\ntop_rpm = 1\nstart_duty = 60\nstop_duty = 61",
     "plant.fan[0].stop_duty: above start_duty (60)"},
    {"PlantFanLag", "[chip]\n[[plant.fan]]\ninput = 1\ntop_rpm = 1\ntime_constant_s = 0",
     "plant.fan[0].time_constant_s: out of range"},
    {"PlantTempMissingSensor", "[chip]\n[[plant.temp]]\npassive_w_k = 1", "plant.temp[0].sensor: missing"},
    {"PlantTempAlsoASensor", "[chip.sensors]\ntemp2_c = 40\n[[plant.temp]]\nsensor = 2",
     "plant.temp[0].sensor: chip.sensors.temp2_c is set too: the plant drives this temperature"},
    {"PlantCooledByNoFan", "[chip]\n[[plant.temp]]\nsensor = 2\ncooled_by = [3]",
     "plant.temp[0].cooled_by[0]: fan input 3 is not a plant fan"},
    {"PlantCooledByType", "[chip]\n[[plant.temp]]\nsensor = 2\ncooled_by = 1", "plant.temp[0].cooled_by: expected an array"},
    {"PlantPassiveRange", "[chip]\n[[plant.temp]]\nsensor = 2\npassive_w_k = 0", "plant.temp[0].passive_w_k: out of range"},
    {"PlantLoadNotTables", "[chip]\n[[plant.temp]]\nsensor = 2\nload = [1]", "plant.temp[0].load[0]: expected a table"},
    {"PlantLoadOrder", "[chip]\n[[plant.temp]]\nsensor = 2\nload = [{at_s = 5, watts = 1}, {at_s = 5, watts = 2}]",
     "plant.temp[0].load[1].at_s: not after the step before (5 s)"},
    {"PlantLoadMissingWatts", "[chip]\n[[plant.temp]]\nsensor = 2\nload = [{at_s = 5}]", "plant.temp[0].load[0].watts: missing"},
    {"PlantLoadUnknownKey", "[chip]\n[[plant.temp]]\nsensor = 2\nload = [{at_s = 5, watts = 1, volts = 2}]",
     "plant.temp[0].load[0].volts: unknown key"},
    {"PlantRepeatTooShort", "[chip]\n[[plant.temp]]\nsensor = 2\nload = [{at_s = 0, watts = 1}, {at_s = 60, watts = 2}]\nload_repeat_s = 60",
     "plant.temp[0].load_repeat_s: not after the last load step (60 s)"},
    // Line breaks and other control characters from the file are shown escaped.
    {"ParserQuotesALineEnd", "[chip]\ncase_open = tru\n", "line 2, column 16: not TOML: Error while parsing boolean: expected 'true', saw 'tru\\n'"},
    {"KeyWithALineBreak", "[chip.registers]\n\"a\\nb\\u0001\" = 1", "chip.registers.\"a\\nb\\x01\": not a register"},
    {"ValueWithALineBreak", "[chip]\nmodel = \"win\\r\\nbond\"", "chip.model: expected \"winbond\" or \"ite\", not \"win\\r\\nbond\""},
};

// Needs no members: LoadToml takes the text directly, so the fixture only carries the row as its
// parameter.
class BadBoard : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadBoard, RefusedWithOneMessage) {
  std::string error;
  // "bad.toml" is never opened here; it is the label that the loader puts in front of its message.
  EXPECT_EQ(Machine::LoadToml(GetParam().text, "bad.toml", &error), nullptr);
  // rfind with position 0 can match only at the start of the string, which makes it a starts-with
  // test: 0 on a match, npos otherwise.
  EXPECT_EQ(error.rfind(std::string("bad.toml: ") + GetParam().message, 0), 0u) << error;
  // Matters most for the last rows of kBad, whose texts bring a line break into the quoted part of
  // the message.
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

// The name generator makes a row selectable by itself, as in
// All/BadBoard.RefusedWithOneMessage/PortOnPci, instead of by an index that shifts when rows are
// inserted.
INSTANTIATE_TEST_SUITE_P(All, BadBoard, ::testing::ValuesIn(kBad),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BoardFiles, UnreadableFilesAreRefusedByName) {
  std::string error;
  EXPECT_EQ(Machine::LoadFile("/nonexistent/board.toml", &error), nullptr);
  EXPECT_EQ(error.rfind("/nonexistent/board.toml: cannot be read", 0), 0u) << error;
  // On Linux a directory can be opened for reading and fails only at the read, so this path is
  // distinct from the missing file above.
  EXPECT_EQ(Machine::LoadFile(MBS_BOARDS_DIR, &error), nullptr);
  EXPECT_NE(error.find("is a directory"), std::string::npos) << error;
}

TEST(BoardFiles, BinaryGarbageIsNotToml) {
  // The file is left in the temporary directory; a later run truncates and rewrites it.
  const std::string path = testing::TempDir() + "/garbage.toml";
  {
    // The enclosing block closes the stream, and so flushes the bytes to disk, before LoadFile
    // opens the path.
    std::ofstream out(path, std::ios::binary);
    // The explicit length of 7 is essential: the first byte is NUL, so without it the string would
    // be empty, and an empty file is a valid board.
    out << std::string("\0\xFF\xFE[[[\x01", 7);
  }
  std::string error;
  EXPECT_EQ(Machine::LoadFile(path, &error), nullptr);
  EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
  // Searched for anywhere rather than at a fixed place, since a line and column can stand between
  // the path and these words, as in the NotToml row.
  EXPECT_NE(error.find("not TOML"), std::string::npos) << error;
}

// Sets io_base together with a dword for function 0:7.4, then reads that dword through the PCI
// ports to see that the board file's own value is the one answered.
TEST(BoardFiles, DeclaredConfigDwordsOverrideImpliedOnes) {
  auto m = Load("[southbridge]\nio_base = 0xE801\n[pci.config]\n\"0:7.4:0x00\" = 0x30581106\n");
  ASSERT_NE(m, nullptr);
  // Selects the dword for the read that follows, so it must come first, and as a dword access,
  // since narrower ones do not reach the address register. 0x80003C00 is the enable bit, bus 0,
  // device 7 (7 << 11 = 0x3800), function 4 (4 << 8 = 0x400) and register 0.
  m->Out(0xCF8, 0x80003C00u, Width::Dword);
  EXPECT_EQ(m->In(0xCFC, Width::Dword), 0x30581106u);
}

}  // namespace
}  // namespace boardsim::test
