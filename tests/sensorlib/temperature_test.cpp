// Temperature readings, limit pairs and high-limit writes on every road: the channel-to-sensor
// mapping by processor class, second processor and board, the offsets and scalings, the bank
// switches and the SMBus sensor devices.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "chip_trace.h"
#include "mbsense.h"
#include "state.h"

namespace {

using chiptrace::ChipWrites;
using chiptrace::Write;

constexpr int32_t kUntouched = 77;

// Processor signatures: 0x630 class 0, 0x665 class 1, 0xF0A class 2.
std::string Winbond(int chipId, const char* signature, const char* more = "") {
  return std::string("name = \"temperature test: Winbond\"\n[machine]\nplatform_code = 2\n") +
         "cpu_signature = " + signature + "\n" + more + "[chip]\nmodel = \"winbond\"\nchip_id = " +
         std::to_string(chipId) + "\nvendor_id = 0x5CA3\n";
}

const std::string kClass0 = Winbond(0x30, "0x630");
const std::string kClass1 = Winbond(0x30, "0x665");
const std::string kClass2 = Winbond(0x30, "0xF0A");
// A second processor, reported by the 440BX's strap bit.
const std::string kDualClass2 = Winbond(0x30, "0xF0A",
                                        "[pci]\nhost_bridge = 0x71908086\n[pci.config]\n"
                                        "\"0:7.0:0x4C\" = 0x01000000\n");
const std::string kOlder = Winbond(0x10, "0x630");
const std::string kOlderClass2 = Winbond(0x10, "0xF0A");
const std::string kChip21 = Winbond(0x21, "0x630");
const std::string kBoard221 = Winbond(0x21, "0x630", "[bios]\nid_ff4f0 = \"HN5TR221\"\n");
const std::string kBoard222 = Winbond(0x21, "0x630", "[bios]\nid_ff4f0 = \"HN5TR222\"\n");
const std::string kOverSmbus = Winbond(0x30, "0x630",
                                       "[pci]\nhost_bridge = 0x70061022\n[amd_smbus]\n"
                                       "pm_base = 0x5000\n") +
                               "bus = \"smbus\"\n";

std::string Ite(const char* signature) {
  return std::string("name = \"temperature test: ITE\"\n[machine]\nplatform_code = 2\n") +
         "cpu_signature = " + signature + "\n[chip]\nmodel = \"ite\"\n";
}
const std::string kIte = Ite("0x630");
const std::string kIteClass1 = Ite("0x665");

std::string South(const char* more = "") {
  return std::string("name = \"temperature test: VIA\"\n[machine]\nplatform_code = 2\n") +
         "cpu_signature = 0x630\n" + more + "[southbridge]\nio_base = 0xE801\n";
}
const std::string kSouth = South();
// Board "HN38527?" wires the processors to the southbridge inputs the other way round.
const std::string kSouthSwapped = South("[bios]\nid_ff4f0 = \"HN38527A\"\n");

// Sensor 3 is not fitted (presence bit 2 clear).
const std::string kBios = R"(
name = "temperature test: BIOS-mediated readings"
[machine]
platform_code = 2
cpu_signature = 0x630
[bios]
signature_at = 0xF7A10
smi_port = 0xB2
smi_code = 0x5F
[bios.calls]
query_ax = 0x087F
query_bx = 0x0003
query_cx = 0x001F
temperatures = [41, 47, 44]
)";

const std::string kNoHardware = R"(
name = "temperature test: no monitoring hardware"
[machine]
platform_code = 2
)";

constexpr const char* kWinbondSensors =
    "[chip.registers]\n\"0x27\" = 45\n\"1:0x50\" = 52\n\"2:0x50\" = 60\n";

struct ReadingCase {
  const char* name;
  const std::string* board;
  const char* extra;
  int32_t channel;
  int32_t expected;
};

class TemperatureReading : public SimBoardTest,
                           public ::testing::WithParamInterface<ReadingCase> {};

TEST_P(TemperatureReading, WritesDegrees) {
  const ReadingCase& c = GetParam();
  AttachToml(*c.board + c.extra);
  int32_t degrees = kUntouched;
  W_Get_TempValue(c.channel, &degrees);
  EXPECT_EQ(degrees, c.expected);
}

std::string ReadingName(const ::testing::TestParamInfo<ReadingCase>& info) {
  return info.param.name;
}

const ReadingCase kWinbondReadings[] = {
    {"Channel1", &kClass0, kWinbondSensors, 1, 45},
    {"Class0Channel2FromSensor2", &kClass0, kWinbondSensors, 2, 52},
    {"Class0Channel3FromSensor3", &kClass0, kWinbondSensors, 3, 60},
    {"Class1Channel2FromSensor3", &kClass1, kWinbondSensors, 2, 60},
    {"Class1Channel3Minus15", &kClass1, kWinbondSensors, 3, 45},
    {"Class2Channel2Plus20", &kClass2, kWinbondSensors, 2, 80},
    {"Class2Channel3Minus15", &kClass2, kWinbondSensors, 3, 45},
    {"DualCpuChannel2FromSensor2", &kDualClass2, kWinbondSensors, 2, 52},
    {"DualCpuChannel3FromSensor3", &kDualClass2, kWinbondSensors, 3, 60},
    {"OlderChipUnits", &kOlder, "[chip.registers]\n\"0x27\" = 70\n", 1, 80},
    // The class offset comes before the conversion: (4 (50 + 20) - 40) / 3.
    {"OlderChipClassOffsetFirst", &kOlderClass2, "[chip.registers]\n\"2:0x50\" = 50\n", 2, 80},
    {"Board221AddsEight", &kBoard221, "[chip.registers]\n\"0x27\" = 40\n", 1, 48},
    {"Board222SubtractsTen", &kBoard222, "[chip.registers]\n\"0x27\" = 40\n", 1, 30},
    {"FullByteIsNotNegative", &kChip21, "[chip.registers]\n\"0x27\" = 0xFF\n", 1, 255},
    {"Channel0", &kBoard221, kWinbondSensors, 0, -1},
    {"Channel4", &kBoard221, kWinbondSensors, 4, -1},
};
INSTANTIATE_TEST_SUITE_P(Winbond, TemperatureReading, ::testing::ValuesIn(kWinbondReadings),
                         ReadingName);

constexpr const char* kIteSensors =
    "[chip.registers]\n\"0x29\" = 41\n\"0x2A\" = 42\n\"0x2B\" = 63\n";
const ReadingCase kIteReadings[] = {
    {"Channel1", &kIte, kIteSensors, 1, 41},
    {"Channel2FromSensor2", &kIte, kIteSensors, 2, 42},
    {"Channel3FromSensor3", &kIte, kIteSensors, 3, 63},
    {"Class1Channel2FromSensor3", &kIteClass1, kIteSensors, 2, 63},
    {"Class1Channel3Minus15", &kIteClass1, kIteSensors, 3, 48},
    {"Channel0", &kIte, kIteSensors, 0, -1},
    {"ChannelMinus1", &kIte, kIteSensors, -1, -1},
};
INSTANTIATE_TEST_SUITE_P(Ite, TemperatureReading, ::testing::ValuesIn(kIteReadings), ReadingName);

const ReadingCase kSouthReadings[] = {
    {"Code0", &kSouth, "[southbridge.registers]\n\"0x20\" = 0\n", 2, 0},
    {"Code74", &kSouth, "[southbridge.registers]\n\"0x20\" = 74\n", 2, 0},
    {"Code75", &kSouth, "[southbridge.registers]\n\"0x20\" = 75\n", 2, 0},
    {"Code85", &kSouth, "[southbridge.registers]\n\"0x20\" = 85\n", 2, 0},
    {"Code86", &kSouth, "[southbridge.registers]\n\"0x20\" = 86\n", 2, 1},
    {"Code104", &kSouth, "[southbridge.registers]\n\"0x20\" = 104\n", 2, 10},
    {"Code200", &kSouth, "[southbridge.registers]\n\"0x20\" = 200\n", 2, 63},
    {"Code255", &kSouth, "[southbridge.registers]\n\"0x20\" = 255\n", 2, 94},
    {"Channel3", &kSouth, "[southbridge.registers]\n\"0x20\" = 0\n\"0x21\" = 125\n", 3, 22},
    {"SwappedBoardChannel2", &kSouthSwapped, "[southbridge.registers]\n\"0x21\" = 125\n", 2, 22},
    {"SwappedBoardChannel3", &kSouthSwapped, "[southbridge.registers]\n\"0x20\" = 104\n", 3, 10},
    {"NoChannel1", &kSouth, "", 1, -1},
    {"Channel4", &kSouth, "", 4, -1},
};
INSTANTIATE_TEST_SUITE_P(Southbridge, TemperatureReading, ::testing::ValuesIn(kSouthReadings),
                         ReadingName);

const ReadingCase kBiosReadings[] = {
    {"Sensor1", &kBios, "", 1, 41},
    {"Sensor2", &kBios, "", 2, 47},
    {"SensorNotFitted", &kBios, "", 3, -1},
    {"Channel0", &kBios, "", 0, 80},
    {"Channel4", &kBios, "", 4, 80},
};
INSTANTIATE_TEST_SUITE_P(Bios, TemperatureReading, ::testing::ValuesIn(kBiosReadings),
                         ReadingName);

// ---- Limit pairs ---------------------------------------------------------------------------

struct LimitCase {
  const char* name;
  const std::string* board;
  const char* extra;
  int32_t channel;
  int32_t expectedHigh;
  int32_t expectedHysteresis;
};

class TemperatureLimits : public SimBoardTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(TemperatureLimits, WritesHighAndHysteresis) {
  const LimitCase& c = GetParam();
  AttachToml(*c.board + c.extra);
  int32_t high = kUntouched, hysteresis = kUntouched;
  W_Get_TempLimitValue(c.channel, &high, &hysteresis);
  EXPECT_EQ(high, c.expectedHigh);
  EXPECT_EQ(hysteresis, c.expectedHysteresis);
}

std::string LimitName(const ::testing::TestParamInfo<LimitCase>& info) { return info.param.name; }

constexpr const char* kWinbondLimits =
    "[chip.registers]\n\"0x39\" = 60\n\"0x3A\" = 55\n\"1:0x55\" = 70\n\"1:0x53\" = 65\n"
    "\"2:0x55\" = 50\n\"2:0x53\" = 49\n";
constexpr const char* kIteLimits =
    "[chip.registers]\n\"0x40\" = 60\n\"0x41\" = 55\n\"0x42\" = 65\n\"0x43\" = 60\n"
    "\"0x44\" = 70\n\"0x45\" = 65\n";
constexpr const char* kSouthLimits =
    "[southbridge.registers]\n\"0x39\" = 125\n\"0x3A\" = 124\n\"0x3D\" = 104\n\"0x3E\" = 103\n";

// A channel without limit registers (channel 3 beside a lone processor of class 1 or 2 on the
// Winbond chips, of class 1 on the ITE chip) reports -1 for both, as an invalid channel does.
const LimitCase kLimitCases[] = {
    {"WinbondChannel1", &kClass0, kWinbondLimits, 1, 60, 55},
    {"WinbondChannel2", &kClass0, kWinbondLimits, 2, 70, 65},
    {"WinbondChannel3", &kClass0, kWinbondLimits, 3, 50, 49},
    {"WinbondClass2Channel2Plus20", &kClass2, kWinbondLimits, 2, 70, 69},
    {"WinbondClass1Channel3HasNoLimits", &kClass1, kWinbondLimits, 3, -1, -1},
    {"WinbondClass2Channel3HasNoLimits", &kClass2, kWinbondLimits, 3, -1, -1},
    {"WinbondOlderChipUnits", &kOlder, "[chip.registers]\n\"0x39\" = 55\n\"0x3A\" = 54\n", 1, 60,
     58},
    {"WinbondBoard221", &kBoard221, "[chip.registers]\n\"0x39\" = 40\n\"0x3A\" = 39\n", 1, 48, 47},
    {"WinbondChannel0", &kBoard221, kWinbondLimits, 0, -1, -1},
    {"IteChannel2", &kIte, kIteLimits, 2, 65, 60},
    {"IteClass1Channel2FromSensor3", &kIteClass1, kIteLimits, 2, 70, 65},
    {"IteClass1Channel3HasNoLimits", &kIteClass1, kIteLimits, 3, -1, -1},
    {"IteChannel4", &kIte, kIteLimits, 4, -1, -1},
    {"SouthChannel2", &kSouth, kSouthLimits, 2, 22, 21},
    {"SouthSwappedChannel2", &kSouthSwapped, kSouthLimits, 2, 10, 10},
    {"SouthNoChannel1", &kSouth, kSouthLimits, 1, -1, -1},
    {"BiosFixed", &kBios, "", 2, 80, 79},
    {"BiosFixedForAnyIndex", &kBios, "", 9, 80, 79},
    {"NoHardware", &kNoHardware, "", 1, kUntouched, kUntouched},
};
INSTANTIATE_TEST_SUITE_P(Roads, TemperatureLimits, ::testing::ValuesIn(kLimitCases), LimitName);

// ---- High-limit writes ---------------------------------------------------------------------

struct HeldRegister {
  uint8_t reg;
  uint8_t bank;
  uint8_t value;
};

struct WriteCase {
  const char* name;
  const std::string* board;
  int32_t channel;
  int32_t degrees;
  std::array<HeldRegister, 2> held;  // high limit, then hysteresis
};

class TemperatureWrite : public SimBoardTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(TemperatureWrite, StoresHighAndOneStepBelow) {
  const WriteCase& c = GetParam();
  AttachToml(*c.board);
  W_Set_TempLimitValue(c.channel, c.degrees);
  for (const HeldRegister& r : c.held) {
    const uint8_t held = machine().HasChip() ? machine().ChipRegister(r.reg, r.bank)
                                             : machine().SouthRegister(r.reg);
    EXPECT_EQ(held, r.value) << "bank " << int(r.bank) << " register 0x" << std::hex << int(r.reg);
  }
}

std::string WriteName(const ::testing::TestParamInfo<WriteCase>& info) { return info.param.name; }

const WriteCase kWriteCases[] = {
    {"WinbondChannel1", &kClass0, 1, 60, {{{0x39, 0, 60}, {0x3A, 0, 59}}}},
    {"WinbondChannel2", &kClass0, 2, 70, {{{0x55, 1, 70}, {0x53, 1, 69}}}},
    {"WinbondChannel3", &kClass0, 3, 70, {{{0x55, 2, 70}, {0x53, 2, 69}}}},
    {"WinbondClass1Channel2ToSensor3", &kClass1, 2, 70, {{{0x55, 2, 70}, {0x53, 2, 69}}}},
    {"WinbondClass2Channel2Minus20", &kClass2, 2, 70, {{{0x55, 2, 50}, {0x53, 2, 49}}}},
    {"WinbondDualCpuChannel2", &kDualClass2, 2, 70, {{{0x55, 1, 70}, {0x53, 1, 69}}}},
    // The step below is taken in register units, after the conversion: 60 degrees is 55.
    {"WinbondOlderChipUnits", &kOlder, 1, 60, {{{0x39, 0, 55}, {0x3A, 0, 54}}}},
    {"WinbondBoard221", &kBoard221, 1, 48, {{{0x39, 0, 40}, {0x3A, 0, 39}}}},
    {"WinbondBoard222", &kBoard222, 1, 30, {{{0x39, 0, 40}, {0x3A, 0, 39}}}},
    // Only the low eight bits of 0 - 1 reach the hysteresis register.
    {"WinbondZeroKeepsLowByte", &kChip21, 1, 0, {{{0x39, 0, 0}, {0x3A, 0, 255}}}},
    {"IteChannel2", &kIte, 2, 55, {{{0x42, 0, 55}, {0x43, 0, 54}}}},
    {"IteClass1Channel2ToSensor3", &kIteClass1, 2, 55, {{{0x44, 0, 55}, {0x45, 0, 54}}}},
    {"IteZeroKeepsLowByte", &kIte, 1, 0, {{{0x40, 0, 0}, {0x41, 0, 255}}}},
    {"South10", &kSouth, 2, 10, {{{0x39, 0, 103}, {0x3A, 0, 102}}}},
    {"SouthAboveTheTable", &kSouth, 2, 200, {{{0x39, 0, 255}, {0x3A, 0, 254}}}},
    {"SouthZero", &kSouth, 2, 0, {{{0x39, 0, 75}, {0x3A, 0, 74}}}},
    {"SouthBelowZero", &kSouth, 3, -40, {{{0x3D, 0, 75}, {0x3E, 0, 74}}}},
    {"SouthSwappedChannel2", &kSouthSwapped, 2, 10, {{{0x3D, 0, 103}, {0x3E, 0, 102}}}},
};
INSTANTIATE_TEST_SUITE_P(Roads, TemperatureWrite, ::testing::ValuesIn(kWriteCases), WriteName);

class TemperatureOnBoard : public SimBoardTest {};

TEST_F(TemperatureOnBoard, WritesWithoutLimitRegistersWriteNothing) {
  struct Case {
    const std::string* board;
    int32_t channel;
  };
  for (const Case& c : {Case{&kClass1, 3}, Case{&kClass2, 3}, Case{&kClass0, 0},
                        Case{&kClass0, 4}, Case{&kIteClass1, 3}, Case{&kIte, 0},
                        Case{&kSouth, 1}, Case{&kBios, 2}, Case{&kNoHardware, 2}}) {
    AttachToml(*c.board);
    const auto events = TraceOf([&] { W_Set_TempLimitValue(c.channel, 60); });
    EXPECT_EQ(chiptrace::HardwareEvents(events), 0u) << *c.board << "channel " << c.channel;
  }
}

TEST_F(TemperatureOnBoard, NoHardwareLeavesTheReadingUntouched) {
  AttachToml(kNoHardware);
  int32_t degrees = kUntouched;
  W_Get_TempValue(2, &degrees);
  EXPECT_EQ(degrees, kUntouched);
}

// Bit 7 of the bank-select register survives a banked access, the bank bits end at 0.
TEST_F(TemperatureOnBoard, BankedAccessesReturnToBankZero) {
  AttachToml(kClass0 + kWinbondSensors);
  machine().SetChipRegister(0x4E, 0x84);
  int32_t degrees = kUntouched;
  auto writes = ChipWrites(TraceOf([&] { W_Get_TempValue(3, &degrees); }));
  EXPECT_EQ(degrees, 60);
  EXPECT_EQ(writes, (std::vector<chiptrace::ChipAccess>{Write(0x4E, 0x82), Write(0x4E, 0x80)}));

  writes = ChipWrites(TraceOf([&] { W_Set_TempLimitValue(2, 70); }));
  const std::vector<chiptrace::ChipAccess> expected = {Write(0x4E, 0x81), Write(0x55, 70),
                                                       Write(0x53, 69), Write(0x4E, 0x80)};
  EXPECT_EQ(writes, expected);
  EXPECT_EQ(machine().ChipRegister(0x4E), 0x80);
}

// Over the SMBus the banked sensors are written as devices of their own (0x92 sensor 2, 0x90
// sensor 3), high limit in register 3 and hysteresis in register 2; the address goes back to
// 0x5A, where readings and limit reads stay.
TEST_F(TemperatureOnBoard, SmbusWritesGoToTheSensorDevices) {
  AttachToml(kOverSmbus + "[chip.registers]\n\"1:0x50\" = 52\n\"2:0x55\" = 90\n\"2:0x53\" = 85\n");
  ASSERT_NE(mbsense::gState.SmbusPath, 0);
  const uint16_t addressPort = mbsense::gState.SmbusBase + 4;
  const uint16_t commandPort = mbsense::gState.SmbusBase + 8;

  struct Case {
    int32_t channel;
    uint8_t device;
    uint8_t bank;
  };
  for (const Case& c : {Case{2, 0x92, 1}, Case{3, 0x90, 2}}) {
    const auto events = TraceOf([&] { W_Set_TempLimitValue(c.channel, 70); });
    const uint32_t rd = c.device + 1u;
    EXPECT_EQ(chiptrace::WritesTo(events, addressPort),
              (std::vector<uint32_t>{rd, rd, rd, c.device, rd, rd, rd, c.device}))
        << "channel " << c.channel;
    EXPECT_EQ(chiptrace::WritesTo(events, commandPort), (std::vector<uint32_t>{3, 3, 2, 2}));
    EXPECT_EQ(machine().ChipRegister(0x55, c.bank), 70);
    EXPECT_EQ(machine().ChipRegister(0x53, c.bank), 69);
    EXPECT_EQ(mbsense::gState.SmbusSlaveAddress, 0x5A);
  }

  int32_t degrees = kUntouched;
  auto events = TraceOf([&] { W_Get_TempValue(2, &degrees); });
  EXPECT_EQ(degrees, 52);
  for (uint32_t address : chiptrace::WritesTo(events, addressPort)) {
    EXPECT_TRUE(address == 0x5A || address == 0x5B) << std::hex << address;
  }
  int32_t high = kUntouched, hysteresis = kUntouched;
  W_Get_TempLimitValue(3, &high, &hysteresis);
  EXPECT_EQ(high, 70);
  EXPECT_EQ(hysteresis, 69);
}

TEST_F(TemperatureOnBoard, BiosReadingQueriesOnEveryCall) {
  AttachToml(kBios);
  int32_t degrees = kUntouched;
  auto calls = chiptrace::BiosCalls(TraceOf([&] { W_Get_TempValue(4, &degrees); }));
  EXPECT_EQ(degrees, 80);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0][0], 0xA05F);

  calls = chiptrace::BiosCalls(TraceOf([&] { W_Get_TempValue(2, &degrees); }));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1], (std::array<uint16_t, 4>{0xA15F, 0xA1, 0x001F, 0xB2}));

  int32_t high = kUntouched, hysteresis = kUntouched;
  calls = chiptrace::BiosCalls(TraceOf([&] { W_Get_TempLimitValue(2, &high, &hysteresis); }));
  EXPECT_TRUE(calls.empty());
}

// ---- The unit conversions of the older chips ----------------------------------------------

struct ConversionCase {
  const char* name;
  void MBAPI (*convert)(int32_t*);
  int32_t in;
  int32_t out;
};

class TemperatureConversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(TemperatureConversion, TruncatesTowardZero) {
  int32_t value = GetParam().in;
  GetParam().convert(&value);
  EXPECT_EQ(value, GetParam().out);
}

const ConversionCase kConversionCases[] = {
    {"RtoT70", W_Temp_RtoT, 70, 80},
    {"RtoT5IsMinus6", W_Temp_RtoT, 5, -6},
    {"RtoT10IsZero", W_Temp_RtoT, 10, 0},
    {"TtoR60", W_Temp_TtoR, 60, 55},
    {"TtoRMinus15IsMinus1", W_Temp_TtoR, -15, -1},
    {"TtoRLargestValue", W_Temp_TtoR, 2147483647, 1610612745},
};
INSTANTIATE_TEST_SUITE_P(Exports, TemperatureConversion, ::testing::ValuesIn(kConversionCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
