// Voltage readings, the processors' requested core voltages and the chips' voltage limits, on
// every road: the chip's input registers, the southbridge window, or the BIOS's reports.
#include <array>
#include <cstdint>

#include "access.h"
#include "bios_area.h"
#include "chipset_regs.h"
#include "conversions.h"
#include "intrusion.h"
#include "export_table.h"
#include "ite_regs.h"
#include "mbsense.h"
#include "roads.h"
#include "state.h"
#include "via_regs.h"
#include "winbond_regs.h"

namespace mbsense {
namespace {

// ---------------------------------------------------------------------------------------------
// Winbond family and ITE chip

constexpr uint32_t kChannelCount = 8;       // 0..7 on the chip roads
constexpr uint32_t kLimitChannelCount = 7;  // 0..6 have limit registers
constexpr uint32_t kBatteryChannel = 7;
constexpr uint32_t kFirstNegativeChannel = 5;  // 5 and 6: no readings on the chip roads

// Input register per channel 0..4: the same on both chips.
constexpr const std::array<uint8_t, 5>& kInputRegister = winbond::kRegIn;
static_assert(winbond::kRegIn == ite::kRegIn);

// One input's conversions: register code to millivolts, millivolts to code, and whether the
// millivolts fall as the code rises (the library's high bound then lives in the chip's low-limit
// register and the other way round).
struct InputScaling {
  int32_t (*millivoltsFromCode)(uint32_t code);
  int64_t (*codeFromMillivolts)(int64_t mv);
  bool falling;
};

// The chip's limit pair of a channel: its high-limit register first.
struct LimitRegisters {
  uint8_t high;
  uint8_t low;
};
template <class Regs>
constexpr std::array<LimitRegisters, kLimitChannelCount> LimitsOf(const Regs& regs) {
  std::array<LimitRegisters, kLimitChannelCount> limits{};
  for (uint32_t i = 0; i < kLimitChannelCount; ++i) limits[i] = {regs[i].high, regs[i].low};
  return limits;
}

struct ChipVoltageProfile {
  std::array<InputScaling, kLimitChannelCount> inputs;
  std::array<LimitRegisters, kLimitChannelCount> limits;
  int32_t (*battery)();  // channel 7
};

// Chips 0x21 and 0x30 have a battery input in bank 5. The bank select changes only the bank
// field, as the beep switches' does (alarm.cpp).
int32_t BankedBatteryMillivolts() {
  using namespace winbond;
  constexpr uint8_t kKeepAboveBank = static_cast<uint8_t>(~kBankSelectBank);
  ChipWriteRegMasked(kRegBankSelect, kKeepAboveBank, kVbatBank);
  const uint8_t code = ChipReadReg(kRegVbat);
  ChipWriteRegMasked(kRegBankSelect, kKeepAboveBank, 0x00);
  return MillivoltsFromCode(code);
}

// Chips 0x10 and 0x11 have no battery input: the chipset's battery-fail bit stands in, as a
// nominal 3 V when the battery is good.
int32_t BatteryMillivoltsFromFailBit() {
  int32_t failed = 0;
  W_Get_Battery_Status(&failed);
  return failed == 0 ? 3000 : 0;
}

// The ITE chip shares its battery input between the battery and another source; the
// configuration register's VBAT bit routes the battery to it. The routing stays on.
int32_t IteBatteryMillivolts() {
  using namespace ite;
  ChipWriteRegMasked(kRegConfig, static_cast<uint8_t>(~kConfigVbatSample), kConfigVbatSample);
  return MillivoltsFromCode(ChipReadReg(kRegVbat));
}

constexpr std::array<LimitRegisters, kLimitChannelCount> kWinbondLimits =
    LimitsOf(winbond::kRegInLimits);
constexpr std::array<LimitRegisters, kLimitChannelCount> kIteLimits = LimitsOf(ite::kRegInLimits);

constexpr InputScaling kDirect = {MillivoltsFromCode, CodeFromMillivolts, false};
constexpr InputScaling kP5 = {P5MillivoltsFromCode, P5CodeFromMillivolts, false};

const ChipVoltageProfile kOlderWinbondProfile = {
    {{kDirect, kDirect, kDirect, kP5,
      {WinbondP12MillivoltsFromCode, WinbondP12CodeFromMillivolts, false},
      {WinbondN12MillivoltsFromCode, WinbondN12CodeFromMillivolts, false},
      {WinbondN5MillivoltsFromCode, WinbondN5CodeFromMillivolts, false}}},
    kWinbondLimits,
    BatteryMillivoltsFromFailBit,
};
const ChipVoltageProfile kReferencedWinbondProfile = {
    {{kDirect, kDirect, kDirect, kP5,
      {WinbondP12MillivoltsFromCode, WinbondP12CodeFromMillivolts, false},
      {ReferencedN12MillivoltsFromCode, ReferencedN12CodeFromMillivolts, true},
      {ReferencedN5MillivoltsFromCode, ReferencedN5CodeFromMillivolts, true}}},
    kWinbondLimits,
    BankedBatteryMillivolts,
};
const ChipVoltageProfile kIteProfile = {
    {{kDirect, kDirect, kDirect, kP5,
      {IteP12MillivoltsFromCode, IteP12CodeFromMillivolts, false},
      {IteN12MillivoltsFromCode, IteN12CodeFromMillivolts, true},
      {IteN5MillivoltsFromCode, IteN5CodeFromMillivolts, true}}},
    kIteLimits,
    IteBatteryMillivolts,
};

const ChipVoltageProfile* ProfileOf(uint16_t kind) {
  switch (kind) {
    case kChipWinbond10:
    case kChipWinbond11: return &kOlderWinbondProfile;
    case kChipWinbond21:
    case kChipWinbond30: return &kReferencedWinbondProfile;
    case kChipIte: return &kIteProfile;
    default: return nullptr;
  }
}

void ChipVoltage(const ChipVoltageProfile& profile, uint32_t channel, int32_t* value) {
  if (channel >= kChannelCount) {
    *value = -1;
  } else if (channel == kBatteryChannel) {
    *value = profile.battery();
  } else if (channel >= kFirstNegativeChannel) {
    *value = 0;  // the negative supplies are not reported on the chip roads
  } else {
    *value = profile.inputs[channel].millivoltsFromCode(ChipReadReg(kInputRegister[channel]));
  }
}

// ---------------------------------------------------------------------------------------------
// VIA southbridge

struct SouthInput {
  uint8_t reg;
  int32_t kNumerator;  // K / 2628 as a fraction
  int32_t kDenominator;
};
constexpr std::array<SouthInput, 5> kSouthInputs = {{
    {via::kRegIn[0], 1250, 2628},  // core voltage
    {via::kRegIn[1], 1250, 2628},  // second input, scaled like the first
    {via::kRegIn[2], 5000, 7884},  // +3.3 V, K = 5000/3
    {via::kRegIn[3], 2600, 2628},  // +5 V
    {via::kRegIn[4], 6300, 2628},  // +12 V
}};

void SouthVoltage(uint32_t channel, int32_t* value) {
  if (channel >= kSouthInputs.size()) {
    *value = 0;
    return;
  }
  const SouthInput& input = kSouthInputs[channel];
  *value = SouthMillivoltsFromCode(SouthReadReg(input.reg), input.kNumerator, input.kDenominator);
}

// ---------------------------------------------------------------------------------------------
// BIOS-mediated

constexpr int8_t kNoItem = -1;
constexpr uint32_t kBiosIntrusionChannel = 12;
// BIOS item per channel 0..12; item n is offered when bit n of the query's AX is set and read
// with BX = bios::kItemSelector + n. Channel 12 is the intrusion report, not a voltage.
constexpr std::array<int8_t, 13> kBiosItem = {3, 12, 2, 1, 0, 9, 10, 6, 4, 5, 7, kNoItem, 11};
constexpr int32_t kIntrusionOpened = 1234;
constexpr int32_t kIntrusionClosed = 5678;

void BiosVoltage(uint32_t channel, int32_t* value) {
  const SmiWords query = SmiCall(bios::kSmiQuery, 0, 0);
  *value = 0;
  if (channel >= kBiosItem.size() || kBiosItem[channel] == kNoItem) return;
  const int item = kBiosItem[channel];
  if (((query.ax >> item) & 1) == 0) return;
  if (channel == kBiosIntrusionChannel) {
    int32_t opened = 0;
    SmiCaseOpenStatus(&opened);
    *value = opened == 1 ? kIntrusionOpened : kIntrusionClosed;
    W_CaseO_Clear();
    return;
  }
  const SmiWords reading =
      SmiCall(bios::kSmiVoltage, static_cast<uint16_t>(bios::kItemSelector + item), query.cx);
  *value = MillivoltsFromBiosWords(reading.ax, reading.bx);
}

// ---------------------------------------------------------------------------------------------
// Core voltage identification

// The host bridges whose boards bring the second processor's VID pins out on the chipset's
// input ports.
bool HasVidPorts(uint32_t hostBridge) {
  for (uint32_t id : chipset::kHostBridges440) {
    if (id == hostBridge) return true;
  }
  return false;
}

}  // namespace
}  // namespace mbsense

using namespace mbsense;

extern "C" {

MBSENSE_EXPORT void MBAPI W_Get_VINValue(int32_t index, int32_t* millivolts) {
  MBS_EXPORT_ENTRY(W_Get_VINValue, index, millivolts);
  if (millivolts == nullptr) return;
  const uint32_t channel = static_cast<uint32_t>(index);
  switch (CurrentRoad()) {
    case Road::Winbond:
    case Road::Ite: ChipVoltage(*ProfileOf(gState.ChipKind), channel, millivolts); break;
    case Road::South: SouthVoltage(channel, millivolts); break;
    case Road::Bios: BiosVoltage(channel, millivolts); break;
    case Road::None: break;
  }
}

MBSENSE_EXPORT void MBAPI W_Get_VIDVcore(int32_t cpu, int32_t* millivolts) {
  MBS_EXPORT_ENTRY(W_Get_VIDVcore, cpu, millivolts);
  if (millivolts == nullptr) return;
  switch (cpu) {
    case 1: W_Get_VIDVcore1(millivolts); break;
    case 2: W_Get_VIDVcore2(millivolts); break;
    default: *millivolts = -1; break;
  }
}

MBSENSE_EXPORT void MBAPI W_Get_VIDVcore1(int32_t* millivolts) {
  MBS_EXPORT_ENTRY(W_Get_VIDVcore1, millivolts);
  if (millivolts == nullptr) return;
  switch (CurrentRoad()) {
    case Road::Winbond: {
      // VID bit 4 first, then bits 0-3.
      using namespace winbond;
      const uint8_t high = ChipReadReg(kRegVidHigh);
      const uint8_t low = ChipReadReg(kRegVidFanDivisor);
      *millivolts = VidMillivoltsFromCode(static_cast<uint32_t>(high & kVidHighMask) << 4 |
                                          (low & kVidLowMask));
      break;
    }
    case Road::Ite:
      *millivolts = VidMillivoltsFromCode(ChipReadReg(ite::kRegVid) & ite::kVidMask);
      break;
    case Road::South: W_Get_VINValue(0, millivolts); break;  // no VID pins: the measured core
    case Road::Bios: *millivolts = 1500; break;               // the BIOS reports no VID
    case Road::None: break;
  }
}

MBSENSE_EXPORT void MBAPI W_Get_VIDVcore2(int32_t* millivolts) {
  MBS_EXPORT_ENTRY(W_Get_VIDVcore2, millivolts);
  if (millivolts == nullptr) return;
  if (HasVidPorts(PciConfigRead(chipset::kHostBridgeId, 32))) {
    using namespace chipset;
    const uint32_t vid4 = PortReadByte(kInputPortA) & 0xFF;
    const uint32_t vid0to3 = PortReadByte(kInputPortB) & 0xFF;
    *millivolts = VidMillivoltsFromCode(((vid0to3 >> kInputBVidShift) & kInputBVidMask) |
                                        (vid4 & kInputAVid4));
  } else if (gState.BoardHN4PR113 == 1 || gState.BoardHN38527 != 0) {
    // These boards wire the second processor's core voltage to input 1.
    W_Get_VINValue(1, millivolts);
  } else {
    *millivolts = 0;
  }
}

MBSENSE_EXPORT void MBAPI W_Get_VINLimitValue(int32_t index, int32_t* high, int32_t* low) {
  MBS_EXPORT_ENTRY(W_Get_VINLimitValue, index, high, low);
  const ChipVoltageProfile* profile = ProfileOf(gState.ChipKind);
  if (profile == nullptr || high == nullptr || low == nullptr) return;
  const uint32_t channel = static_cast<uint32_t>(index);
  if (channel >= kChannelCount) {
    *high = -1;
    *low = -1;
    return;
  }
  if (channel == kBatteryChannel) {  // no limit registers: the nominal battery window
    *high = 3000;
    *low = 0;
    return;
  }
  const LimitRegisters& regs = profile->limits[channel];
  const InputScaling& scaling = profile->inputs[channel];
  const int32_t fromHighReg = scaling.millivoltsFromCode(ChipReadReg(regs.high));
  const int32_t fromLowReg = scaling.millivoltsFromCode(ChipReadReg(regs.low));
  *high = scaling.falling ? fromLowReg : fromHighReg;
  *low = scaling.falling ? fromHighReg : fromLowReg;
}

MBSENSE_EXPORT void MBAPI W_Set_VINLimitValue(int32_t index, int32_t high, int32_t low) {
  MBS_EXPORT_ENTRY(W_Set_VINLimitValue, index, high, low);
  const ChipVoltageProfile* profile = ProfileOf(gState.ChipKind);
  const uint32_t channel = static_cast<uint32_t>(index);
  if (profile == nullptr || channel >= kLimitChannelCount) return;
  const LimitRegisters& regs = profile->limits[channel];
  const InputScaling& scaling = profile->inputs[channel];
  const int64_t highCode = scaling.codeFromMillivolts(high);
  const int64_t lowCode = scaling.codeFromMillivolts(low);
  // The chip's high-limit register is written first; on a falling input it takes the low bound.
  ChipWriteRegMasked(regs.high, 0, LowByte(scaling.falling ? lowCode : highCode));
  ChipWriteRegMasked(regs.low, 0, LowByte(scaling.falling ? highCode : lowCode));
}

}  // extern "C"
