// Temperature channels on every road: readings, the high limit and hysteresis pair, and high
// limit writes, with the mapping of channels onto sensors by processor class and board.
#include <array>
#include <cstddef>
#include <cstdint>

#include "access.h"
#include "bios_area.h"
#include "conversions.h"
#include "export_table.h"
#include "ite_regs.h"
#include "mbsense.h"
#include "roads.h"
#include "state.h"
#include "via_regs.h"
#include "winbond_regs.h"

namespace mbsense {
namespace {

constexpr uint32_t kChannelCount = 3;  // channels 1..3

// How a channel maps onto a sensor: which sensor, what is added to its values (subtracted on a
// write), and whether its limit registers belong to the channel at all.
struct ChannelRoute {
  uint8_t sensor;  // 0-based
  int8_t offset;
  bool hasLimits;
};

// Whether `channel` (1..3) is valid, as a 0-based slot.
bool SlotOf(int32_t channel, uint32_t* slot) {
  *slot = static_cast<uint32_t>(channel) - 1u;
  return *slot < kChannelCount;
}

// ---------------------------------------------------------------------------------------------
// Winbond family

struct WinbondSensor {
  bool banked;
  uint8_t bank;
  uint8_t reading;
  uint8_t high;
  uint8_t hysteresis;
  uint8_t smbusAddress;  // over the SMBus the banked sensors are writable as devices of their own
};
constexpr std::array<WinbondSensor, 3> kWinbondSensors = {{
    {false, 0, winbond::kRegTemp1, winbond::kRegTemp1High, winbond::kRegTemp1Hysteresis, 0},
    {true, winbond::kTemp2Bank, winbond::kRegBankedTemp, winbond::kRegBankedTempHigh,
     winbond::kRegBankedTempHysteresis, winbond::kSmbusTemp2Address},
    {true, winbond::kTemp3Bank, winbond::kRegBankedTemp, winbond::kRegBankedTempHigh,
     winbond::kRegBankedTempHysteresis, winbond::kSmbusTemp3Address},
}};

// With one processor of class 1 or 2 the processor's diode is wired to sensor 3; class 2
// processors read 20 degrees low there. Channel 3 then has a reading (15 degrees below the
// processor) but no limits of its own.
enum WinbondWiring { kSensorPerCpu, kClass1Single, kClass2Single };
constexpr ChannelRoute kWinbondRoutes[3][kChannelCount] = {
    {{0, 0, true}, {1, 0, true}, {2, 0, true}},
    {{0, 0, true}, {2, 0, true}, {2, -15, false}},
    {{0, 0, true}, {2, 20, true}, {2, -15, false}},
};

WinbondWiring CurrentWinbondWiring() {
  if (gState.DualCpu == 1 || gState.CpuClass == 0) return kSensorPerCpu;
  return gState.CpuClass == 2 ? kClass2Single : kClass1Single;
}

// Boards "HN5TR221" (1) and "HN5TR222" (2) place the sensors where they read off by these.
constexpr std::array<int32_t, 3> kBoardOffset = {0, 8, -10};

int32_t BoardOffset() {
  return gState.BoardHN5TR < kBoardOffset.size() ? kBoardOffset[gState.BoardHN5TR] : 0;
}

// The temperature sensors' bank select keeps only bit 7, the vendor-byte select, and writes the
// bank number over bits 0-6: the reserved bits 3-6 go to 0 with it. The bank switches of the beep
// switches and the battery input keep bits 3-7 instead (alarm.cpp, voltage.cpp). On a chip whose
// reserved bits read 0, as they do on these parts, both select the same bank; each keeps the
// write it has always made, so that what the library writes to the chip stays the same.
void SelectBank(uint8_t bank) {
  ChipWriteRegMasked(winbond::kRegBankSelect, winbond::kBankSelectVendorHigh, bank);
}

// Reads one or more registers of a sensor, inside its bank when it has one.
template <std::size_t N>
std::array<uint8_t, N> ReadSensor(const WinbondSensor& sensor, const std::array<uint8_t, N>& regs) {
  std::array<uint8_t, N> values{};
  if (sensor.banked) SelectBank(sensor.bank);
  for (std::size_t i = 0; i < N; ++i) values[i] = ChipReadReg(regs[i]);
  if (sensor.banked) SelectBank(0);
  return values;
}

// A raw sensor value as the caller sees it: route offset, board offset, chip units.
int32_t WinbondDegrees(uint8_t raw, int32_t routeOffset) {
  const int32_t value = raw + routeOffset + BoardOffset();
  return IsOlderWinbond(gState.ChipKind) ? DegreesFromChipUnits(value) : value;
}

void WinbondTemperature(int32_t channel, int32_t* degrees) {
  uint32_t slot = 0;
  if (!SlotOf(channel, &slot)) {
    *degrees = -1;
    return;
  }
  const ChannelRoute& route = kWinbondRoutes[CurrentWinbondWiring()][slot];
  const WinbondSensor& sensor = kWinbondSensors[route.sensor];
  const auto raw = ReadSensor<1>(sensor, {sensor.reading});
  *degrees = WinbondDegrees(raw[0], route.offset);
}

void WinbondLimits(int32_t channel, int32_t* high, int32_t* hysteresis) {
  uint32_t slot = 0;
  const ChannelRoute* route =
      SlotOf(channel, &slot) ? &kWinbondRoutes[CurrentWinbondWiring()][slot] : nullptr;
  if (route == nullptr || !route->hasLimits) {
    *high = -1;
    *hysteresis = -1;
    return;
  }
  const WinbondSensor& sensor = kWinbondSensors[route->sensor];
  const auto raw = ReadSensor<2>(sensor, {sensor.high, sensor.hysteresis});
  *high = WinbondDegrees(raw[0], route->offset);
  *hysteresis = WinbondDegrees(raw[1], route->offset);
}

// Writes a high limit in register units and the hysteresis one step below it, each whole.
void WriteWinbondSensorLimit(const WinbondSensor& sensor, int64_t units) {
  if (!sensor.banked) {
    ChipWriteRegMasked(sensor.high, 0, LowByte(units));
    ChipWriteRegMasked(sensor.hysteresis, 0, LowByte(units - 1));
  } else if (gState.SmbusPath == 0) {
    SelectBank(sensor.bank);
    ChipWriteRegMasked(sensor.high, 0, LowByte(units));
    ChipWriteRegMasked(sensor.hysteresis, 0, LowByte(units - 1));
    SelectBank(0);
  } else {
    gState.SmbusSlaveAddress = sensor.smbusAddress;
    ChipWriteRegMasked(winbond::kSubClientHigh, 0, LowByte(units));
    ChipWriteRegMasked(winbond::kSubClientHysteresis, 0, LowByte(units - 1));
    gState.SmbusSlaveAddress = winbond::kSmbusAddress;
  }
}

void WinbondSetLimit(int32_t channel, int32_t degrees) {
  uint32_t slot = 0;
  if (!SlotOf(channel, &slot)) return;
  const ChannelRoute& route = kWinbondRoutes[CurrentWinbondWiring()][slot];
  if (!route.hasLimits) return;
  int64_t units = static_cast<int64_t>(degrees) - BoardOffset();
  if (IsOlderWinbond(gState.ChipKind)) units = ChipUnitsFromDegrees(units);
  // The route offset is taken off in register units, after the conversion.
  WriteWinbondSensorLimit(kWinbondSensors[route.sensor], units - route.offset);
}

// ---------------------------------------------------------------------------------------------
// ITE chip: values in degrees, no offsets; the low limit serves as the hysteresis.

using IteSensor = ite::TempRegs;
constexpr const std::array<IteSensor, 3>& kIteSensors = ite::kRegTemp;
// Only processor class 1 moves the processor to sensor 3 here; a second processor is not asked.
constexpr ChannelRoute kIteRoutes[2][kChannelCount] = {
    {{0, 0, true}, {1, 0, true}, {2, 0, true}},
    {{0, 0, true}, {2, 0, true}, {2, -15, false}},
};

const ChannelRoute* IteRoute(int32_t channel) {
  uint32_t slot = 0;
  if (!SlotOf(channel, &slot)) return nullptr;
  return &kIteRoutes[gState.CpuClass == 1 ? 1 : 0][slot];
}

void IteTemperature(int32_t channel, int32_t* degrees) {
  const ChannelRoute* route = IteRoute(channel);
  if (route == nullptr) {
    *degrees = -1;
    return;
  }
  *degrees = ChipReadReg(kIteSensors[route->sensor].reading) + route->offset;
}

void IteLimits(int32_t channel, int32_t* high, int32_t* hysteresis) {
  const ChannelRoute* route = IteRoute(channel);
  if (route == nullptr || !route->hasLimits) {
    *high = -1;
    *hysteresis = -1;
    return;
  }
  const IteSensor& sensor = kIteSensors[route->sensor];
  *high = ChipReadReg(sensor.high);
  *hysteresis = ChipReadReg(sensor.low);
}

void IteSetLimit(int32_t channel, int32_t degrees) {
  const ChannelRoute* route = IteRoute(channel);
  if (route == nullptr || !route->hasLimits) return;
  const IteSensor& sensor = kIteSensors[route->sensor];
  ChipWriteRegMasked(sensor.high, 0, LowByte(degrees));
  ChipWriteRegMasked(sensor.low, 0, LowByte(static_cast<int64_t>(degrees) - 1));
}

// ---------------------------------------------------------------------------------------------
// VIA southbridge: two thermistor inputs, codes through SouthTempTable. Channel 1 does not exist.

using SouthSensor = via::TempRegs;
constexpr SouthSensor kSouthFirst = via::kRegTemp1;
constexpr SouthSensor kSouthSecond = via::kRegTemp2;
// [channel 2 or 3][board "HN38527?"]: that board wires the processors the other way round.
constexpr SouthSensor kSouthSensors[2][2] = {
    {kSouthFirst, kSouthSecond},
    {kSouthSecond, kSouthFirst},
};

const SouthSensor* SouthSensorOf(int32_t channel) {
  if (channel != 2 && channel != 3) return nullptr;
  return &kSouthSensors[channel - 2][gState.BoardHN38527 != 0 ? 1 : 0];
}

// ---------------------------------------------------------------------------------------------
// BIOS-mediated: the handler reports each sensor's degrees; it keeps no limits the library sees.

constexpr int32_t kBiosFixedHigh = 80;
constexpr int32_t kBiosFixedHysteresis = 79;

void BiosTemperature(int32_t channel, int32_t* degrees) {
  const SmiWords query = SmiCall(bios::kSmiQuery, 0, 0);
  *degrees = -1;
  uint32_t slot = 0;
  if (!SlotOf(channel, &slot)) {
    *degrees = kBiosFixedHigh;
    return;
  }
  if (((query.bx >> slot) & 1) == 0) return;  // the sensor is not fitted
  const SmiWords reading = SmiCall(bios::kSmiTemperature,
                                   static_cast<uint16_t>(bios::kItemSelector + slot), query.cx);
  *degrees = reading.ax;
}

}  // namespace
}  // namespace mbsense

using namespace mbsense;

extern "C" {

MBSENSE_EXPORT void MBAPI W_Get_TempValue(int32_t channel, int32_t* degrees) {
  MBS_EXPORT_ENTRY(W_Get_TempValue, channel, degrees);
  if (degrees == nullptr) return;
  switch (CurrentRoad()) {
    case Road::Winbond: WinbondTemperature(channel, degrees); break;
    case Road::Ite: IteTemperature(channel, degrees); break;
    case Road::South:
      if (const SouthSensor* sensor = SouthSensorOf(channel)) {
        *degrees = DegreesFromSouthCode(SouthReadReg(sensor->reading));
      } else {
        *degrees = -1;
      }
      break;
    case Road::Bios: BiosTemperature(channel, degrees); break;
    case Road::None: break;
  }
}

MBSENSE_EXPORT void MBAPI W_Get_TempLimitValue(int32_t channel, int32_t* high,
                                               int32_t* hysteresis) {
  MBS_EXPORT_ENTRY(W_Get_TempLimitValue, channel, high, hysteresis);
  if (high == nullptr || hysteresis == nullptr) return;
  switch (CurrentRoad()) {
    case Road::Winbond: WinbondLimits(channel, high, hysteresis); break;
    case Road::Ite: IteLimits(channel, high, hysteresis); break;
    case Road::South:
      if (const SouthSensor* sensor = SouthSensorOf(channel)) {
        *high = DegreesFromSouthCode(SouthReadReg(sensor->high));
        *hysteresis = DegreesFromSouthCode(SouthReadReg(sensor->hysteresis));
      } else {
        *high = -1;
        *hysteresis = -1;
      }
      break;
    case Road::Bios:
      *high = kBiosFixedHigh;
      *hysteresis = kBiosFixedHysteresis;
      break;
    case Road::None: break;
  }
}

MBSENSE_EXPORT void MBAPI W_Set_TempLimitValue(int32_t channel, int32_t high) {
  MBS_EXPORT_ENTRY(W_Set_TempLimitValue, channel, high);
  switch (CurrentRoad()) {
    case Road::Winbond: WinbondSetLimit(channel, high); break;
    case Road::Ite: IteSetLimit(channel, high); break;
    case Road::South:
      if (const SouthSensor* sensor = SouthSensorOf(channel)) {
        const uint8_t code = SouthCodeFromDegrees(high);
        SouthWriteRegMasked(sensor->high, 0, code);
        SouthWriteRegMasked(sensor->hysteresis, 0, code - 1u);
      }
      break;
    case Road::Bios:
    case Road::None: break;
  }
}

MBSENSE_EXPORT void MBAPI W_Temp_RtoT(int32_t* value) {
  MBS_EXPORT_ENTRY(W_Temp_RtoT, value);
  if (value != nullptr) *value = DegreesFromChipUnits(*value);
}

MBSENSE_EXPORT void MBAPI W_Temp_TtoR(int32_t* value) {
  MBS_EXPORT_ENTRY(W_Temp_TtoR, value);
  if (value != nullptr) *value = ChipUnitsFromDegrees(*value);
}

}  // extern "C"

// The table holds max(0, floor((11 (r - 84) - 1) / 20)) for every code r.
static_assert([] {
  for (uint32_t r = mbsense::kSouthTempFirstCode; r <= 255; ++r) {
    const int32_t n = 11 * (static_cast<int32_t>(r) - 84) - 1;
    const int32_t floored = n >= 0 ? n / 20 : -((-n + 19) / 20);
    const int32_t expected = floored < 0 ? 0 : floored;
    if (mbsense::SouthTempTable[r - mbsense::kSouthTempFirstCode] != expected) return false;
  }
  return true;
}());
