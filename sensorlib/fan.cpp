// Fan speeds and fan low limits in RPM on every road: the chips' count registers and divisor
// fields, the board's wiring of fan numbers to inputs, and the BIOS's fan reports.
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

// One fan input: its count and low-limit registers (both register values) and where its divisor
// field sits. The divisor is 2 to the power of the field.
struct FanInput {
  uint8_t count;
  uint8_t limit;
  bool fixedField;     // the field is not kept in a register
  uint8_t divisorReg;  // when !fixedField
  uint8_t shift;
  uint8_t mask;        // of the shifted register; the fixed field when fixedField
};

// How a road reaches its fan registers and what its setter does around the write.
struct FanRoad {
  uint8_t (*read)(uint32_t reg);
  void (*writeMasked)(uint32_t reg, uint32_t keep, uint32_t set);
  int64_t clock;
  int32_t zeroSpeedAs;      // a requested limit of 0 RPM is taken as this
  bool readsLimitBefore;    // reads the limit register before writing (the value is unused)
  bool keepsDisabledLimit;  // a limit register holding 255 is left alone
};

constexpr uint8_t kCountStopped = 255;  // no pulses within the count window
constexpr uint8_t kLimitDisabled = 255;
constexpr int64_t kCountCeiling = 255;
constexpr uint32_t kCountIfTooSlow = 254;  // the slowest limit a count register can still hold

// ---------------------------------------------------------------------------------------------
// Winbond family: three inputs, wired to fan numbers differently by board.

enum WinbondInput : uint8_t { kX, kY, kZ };
constexpr std::array<FanInput, 3> kWinbondInputs = [] {
  using namespace winbond;
  return std::array<FanInput, 3>{{
      {kRegFanCount[kX], kRegFanLimit[kX], false, kRegVidFanDivisor, kFanXDivisorShift,
       kFanDivisorMask},
      {kRegFanCount[kY], kRegFanLimit[kY], false, kRegVidFanDivisor, kFanYDivisorShift,
       kFanDivisorMask},
      {kRegFanCount[kZ], kRegFanLimit[kZ], false, kRegFanZDivisor, kFanZDivisorShift,
       kFanDivisorMask},
  }};
}();
// [fans 1 and 2 swapped: board "5M38WQ4E" or the AMD host bridge][board "5M38XQ47"] -> inputs
// of fans 1, 2, 3.
constexpr WinbondInput kWinbondWiring[2][2][3] = {
    {{kX, kY, kZ}, {kX, kZ, kY}},
    {{kY, kX, kZ}, {kY, kX, kY}},
};

const FanInput* WinbondFan(int32_t fan) {
  const uint32_t slot = static_cast<uint32_t>(fan) - 1u;
  if (slot >= 3) return nullptr;
  const bool swapped = gState.Board5M38WQ4E != 0 || gState.AmdHostBridge != 0;
  const bool thirdOnY = gState.Board5M38XQ47 != 0;
  return &kWinbondInputs[kWinbondWiring[swapped][thirdOnY][slot]];
}

// ITE chip: fan 2's field is always even; fan 3 has a fixed divisor of 2.
constexpr std::array<FanInput, 3> kIteInputs = [] {
  using namespace ite;
  return std::array<FanInput, 3>{{
      {kRegFanCount[0], kRegFanLimit[0], false, kRegFanDivisor, kFan1DivisorShift,
       kFan1DivisorMask},
      {kRegFanCount[1], kRegFanLimit[1], false, kRegFanDivisor, kFan2DivisorShift,
       kFan2DivisorMask},
      {kRegFanCount[2], kRegFanLimit[2], true, 0, 0, kFan3DivisorField},
  }};
}();

// VIA southbridge monitor: two inputs.
constexpr std::array<FanInput, 2> kSouthInputs = [] {
  using namespace via;
  return std::array<FanInput, 2>{{
      {kRegFanCount[0], kRegFanLimit[0], false, kRegFanDivisor, kFan1DivisorShift,
       kFanDivisorMask},
      {kRegFanCount[1], kRegFanLimit[1], false, kRegFanDivisor, kFan2DivisorShift,
       kFanDivisorMask},
  }};
}();

template <std::size_t N>
const FanInput* FanOf(const std::array<FanInput, N>& inputs, int32_t fan) {
  const uint32_t slot = static_cast<uint32_t>(fan) - 1u;
  return slot < N ? &inputs[slot] : nullptr;
}

constexpr FanRoad kWinbondRoad = {ChipReadReg, ChipWriteRegMasked, kFanClockChip, 1, true, false};
constexpr FanRoad kIteRoad = {ChipReadReg, ChipWriteRegMasked, kFanClockChip, 3000, false, true};
constexpr FanRoad kSouthRoad = {SouthReadReg, SouthWriteRegMasked, kFanClockSouth, 1, false,
                                false};

// The road and input of a fan number; nullptr input for a fan the hardware does not have.
struct FanTarget {
  const FanRoad* road;
  const FanInput* input;
};

FanTarget TargetOf(Road road, int32_t fan) {
  switch (road) {
    case Road::Winbond: return {&kWinbondRoad, WinbondFan(fan)};
    case Road::Ite: return {&kIteRoad, FanOf(kIteInputs, fan)};
    case Road::South: return {&kSouthRoad, FanOf(kSouthInputs, fan)};
    default: return {nullptr, nullptr};
  }
}

uint32_t Divisor(const FanRoad& road, const FanInput& input) {
  const uint32_t field =
      input.fixedField ? input.mask : (road.read(input.divisorReg) >> input.shift) & input.mask;
  return 1u << field;
}

int32_t RpmFromCountRegister(uint8_t count, uint32_t divisor, int64_t clock) {
  if (count == 0 || count == kCountStopped) return 0;
  return FanRpmFromCount(count, divisor, clock);
}

// A limit of 0 counts as the shortest count, 255 as no limit.
int32_t RpmFromLimitRegister(uint8_t limit, uint32_t divisor, int64_t clock) {
  if (limit == kLimitDisabled) return 0;
  return FanRpmFromCount(limit == 0 ? 1 : limit, divisor, clock);
}

// ---------------------------------------------------------------------------------------------
// BIOS-mediated

constexpr uint32_t kBiosFanCount = 5;
constexpr int32_t kBiosFixedLimit = 2000;

void BiosFanSpeed(int32_t fan, int32_t* rpm) {
  *rpm = -1;
  const SmiWords query = SmiCall(bios::kSmiQuery, 0, 0);
  const uint32_t slot = static_cast<uint32_t>(fan) - 1u;
  if (slot >= kBiosFanCount || ((query.cx >> slot) & 1) == 0) return;
  const SmiWords reading =
      SmiCall(bios::kSmiFan, static_cast<uint16_t>(bios::kItemSelector + slot), query.cx);
  *rpm = reading.ax;
}

}  // namespace
}  // namespace mbsense

using namespace mbsense;

extern "C" {

MBSENSE_EXPORT void MBAPI W_Get_FanCount(int32_t fan, int32_t* rpm) {
  MBS_EXPORT_ENTRY(W_Get_FanCount, fan, rpm);
  if (rpm == nullptr) return;
  const Road road = CurrentRoad();
  if (road == Road::Bios) {
    BiosFanSpeed(fan, rpm);
    return;
  }
  const FanTarget target = TargetOf(road, fan);
  if (target.road == nullptr) return;
  if (target.input == nullptr) {
    *rpm = -1;
    return;
  }
  const uint32_t divisor = Divisor(*target.road, *target.input);
  *rpm = RpmFromCountRegister(target.road->read(target.input->count), divisor, target.road->clock);
}

MBSENSE_EXPORT void MBAPI W_Get_FanLoLimit(int32_t fan, int32_t* rpm) {
  MBS_EXPORT_ENTRY(W_Get_FanLoLimit, fan, rpm);
  if (rpm == nullptr) return;
  const Road road = CurrentRoad();
  if (road == Road::Bios) {
    *rpm = kBiosFixedLimit;
    return;
  }
  const FanTarget target = TargetOf(road, fan);
  if (target.road == nullptr) return;
  if (target.input == nullptr) {
    *rpm = -1;
    return;
  }
  const uint32_t divisor = Divisor(*target.road, *target.input);
  *rpm = RpmFromLimitRegister(target.road->read(target.input->limit), divisor, target.road->clock);
}

MBSENSE_EXPORT void MBAPI W_Set_FanLoLimitValue(int32_t fan, int32_t rpm) {
  MBS_EXPORT_ENTRY(W_Set_FanLoLimitValue, fan, rpm);
  const FanTarget target = TargetOf(CurrentRoad(), fan);
  if (target.road == nullptr || target.input == nullptr) return;
  const FanRoad& road = *target.road;
  const FanInput& input = *target.input;
  const int64_t speed = rpm == 0 ? road.zeroSpeedAs : rpm;
  const uint32_t divisor = Divisor(road, input);
  if (road.readsLimitBefore) road.read(input.limit);
  int64_t count = FanCountFromRpm(speed, divisor, road.clock);
  // A limit too slow for the 8-bit count becomes the slowest one the register can hold.
  if (count > kCountCeiling) count = kCountIfTooSlow;
  if (road.keepsDisabledLimit && road.read(input.limit) == kLimitDisabled) return;
  road.writeMasked(input.limit, 0, LowByte(count));
}

}  // extern "C"
