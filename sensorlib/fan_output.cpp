// PWM fan outputs of the board's chip: how many a road has, their duty registers and modes.
// Winbond outputs are a plain duty register each (manual only); the ITE outputs choose between
// the on/off bits, the software duty and the chip's automatic control per output.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "access.h"
#include "export_table.h"
#include "ite_regs.h"
#include "mbsense.h"
#include "roads.h"
#include "state.h"
#include "winbond_regs.h"

namespace mbsense {
namespace {

// ---------------------------------------------------------------------------------------------
// Conversions between the public duty (0..255) and the ITE chip's 7-bit duty code, each to the
// nearest step, so that 0 and full speed survive a round trip.

constexpr uint8_t IteCodeFromDuty(int32_t duty) {
  return static_cast<uint8_t>((duty * ite::kPwmDutyMask + MBS_PWM_DUTY_MAX / 2) / MBS_PWM_DUTY_MAX);
}
constexpr int32_t DutyFromIteCode(uint8_t code) {
  return (code * MBS_PWM_DUTY_MAX + ite::kPwmDutyMask / 2) / ite::kPwmDutyMask;
}
static_assert(IteCodeFromDuty(MBS_PWM_DUTY_MAX) == ite::kPwmDutyMask);
static_assert(DutyFromIteCode(ite::kPwmDutyMask) == MBS_PWM_DUTY_MAX);
// Writing back a duty that was read leaves the register as it was.
constexpr bool EveryCodeRoundTrips() {
  for (uint8_t code = 0; code <= ite::kPwmDutyMask; ++code) {
    if (IteCodeFromDuty(DutyFromIteCode(code)) != code) return false;
  }
  return true;
}
static_assert(EveryCodeRoundTrips());

// ---------------------------------------------------------------------------------------------
// Which outputs a road has: the duty register of each, in output order.

std::span<const uint8_t> WinbondOutputs() {
  switch (gState.ChipKind) {
    case kChipWinbond21: return winbond::kRegPwm21;
    case kChipWinbond30:
      // The third and fourth outputs are wired only when the chip is on the serial bus.
      return gState.SmbusPath != 0
                 ? std::span<const uint8_t>(winbond::kRegPwm30)
                 : std::span<const uint8_t>(winbond::kRegPwm30).first(winbond::kPwm30IsaOutputs);
    default: return {};  // chip ids 0x10 and 0x11 have no PWM outputs
  }
}

std::span<const uint8_t> Outputs(Road road) {
  switch (road) {
    case Road::Winbond: return WinbondOutputs();
    case Road::Ite: return ite::kRegPwm;
    default: return {};  // the southbridge, the BIOS and no hardware have none
  }
}

// The slot (0-based) of a 1-based output number, or -1.
int SlotOf(std::span<const uint8_t> outputs, int32_t output) {
  const uint32_t slot = static_cast<uint32_t>(output) - 1u;
  return slot < outputs.size() ? static_cast<int>(slot) : -1;
}

bool ValidDuty(int32_t duty) { return duty >= 0 && duty <= MBS_PWM_DUTY_MAX; }

// ---------------------------------------------------------------------------------------------
// Winbond: the duty registers are banked; bank 0 is selected first (bits 3-7 of the bank-select
// register kept), so that a duty never lands in another bank's register.

void WinbondSelectBank0() {
  ChipWriteRegMasked(winbond::kRegBankSelect, static_cast<uint8_t>(~winbond::kBankSelectBank), 0);
}

int32_t WinbondGetDuty(uint8_t reg, int32_t* duty) {
  WinbondSelectBank0();
  *duty = ChipReadReg(reg);
  return MBS_PWM_OK;
}

int32_t WinbondSetDuty(uint8_t reg, int32_t duty) {
  WinbondSelectBank0();
  ChipWriteRegMasked(reg, 0, static_cast<uint32_t>(duty));
  return MBS_PWM_OK;
}

int32_t WinbondSetMode(int32_t mode) {
  switch (mode) {
    case MBS_PWM_MODE_MANUAL: return MBS_PWM_OK;  // the only mode these outputs have
    case MBS_PWM_MODE_FULL:
    case MBS_PWM_MODE_AUTO: return MBS_PWM_UNSUPPORTED;
    default: return MBS_PWM_BAD_VALUE;
  }
}

// ---------------------------------------------------------------------------------------------
// ITE

struct IteOutput {
  uint8_t bit;  // in the main control and on/off registers
  uint8_t pwm;  // the PWM register
};

IteOutput IteOutputOf(int slot) {
  return {static_cast<uint8_t>(1u << slot), ite::kRegPwm[static_cast<size_t>(slot)]};
}

bool IteRunsFromPwm(const IteOutput& out) {
  return (ChipReadReg(ite::kRegFanMainControl) & out.bit) != 0;
}

int32_t IteGetDuty(const IteOutput& out, int32_t* duty) {
  if (!IteRunsFromPwm(out)) {
    *duty = (ChipReadReg(ite::kRegFanOnOff) & out.bit) != 0 ? MBS_PWM_DUTY_MAX : 0;
    return MBS_PWM_OK;
  }
  const uint8_t pwm = ChipReadReg(out.pwm);
  // In automatic mode the low bits name a temperature sensor, not a duty.
  if (pwm & ite::kPwmAutomatic) return MBS_PWM_WRONG_MODE;
  *duty = DutyFromIteCode(pwm & ite::kPwmDutyMask);
  return MBS_PWM_OK;
}

int32_t IteSetDuty(const IteOutput& out, int32_t duty) {
  if (!IteRunsFromPwm(out)) return MBS_PWM_WRONG_MODE;
  if (ChipReadReg(out.pwm) & ite::kPwmAutomatic) return MBS_PWM_WRONG_MODE;
  ChipWriteRegMasked(out.pwm, 0, IteCodeFromDuty(duty));
  return MBS_PWM_OK;
}

int32_t IteGetMode(const IteOutput& out, int32_t* mode, int32_t* sensor) {
  int32_t found = MBS_PWM_MODE_FULL;
  int32_t followed = 0;
  if (IteRunsFromPwm(out)) {
    const uint8_t pwm = ChipReadReg(out.pwm);
    found = (pwm & ite::kPwmAutomatic) ? MBS_PWM_MODE_AUTO : MBS_PWM_MODE_MANUAL;
    // Sensor code 3 is reserved: the chip names no sensor then.
    const uint8_t code = pwm & ite::kPwmSensorMask;
    if (found == MBS_PWM_MODE_AUTO && code < 3) followed = code + 1;
  }
  *mode = found;
  if (sensor != nullptr) *sensor = followed;
  return MBS_PWM_OK;
}

// Each change is ordered so that the fan never passes through a slower state than the two it
// goes between: the new PWM contents are in place before the output is switched over to them.
int32_t IteSetMode(const IteOutput& out, int slot, int32_t mode, int32_t sensor) {
  constexpr uint8_t kFullDuty = ite::kPwmDutyMask;
  switch (mode) {
    case MBS_PWM_MODE_FULL: {
      if ((ChipReadReg(ite::kRegFanOnOff) & out.bit) == 0) {
        ChipWriteRegMasked(ite::kRegFanOnOff, static_cast<uint8_t>(~out.bit), out.bit);
      }
      if (IteRunsFromPwm(out)) {
        ChipWriteRegMasked(ite::kRegFanMainControl, static_cast<uint8_t>(~out.bit), 0);
      }
      return MBS_PWM_OK;
    }
    case MBS_PWM_MODE_MANUAL: {
      if (!IteRunsFromPwm(out)) {
        ChipWriteRegMasked(out.pwm, 0, kFullDuty);
        ChipWriteRegMasked(ite::kRegFanMainControl, static_cast<uint8_t>(~out.bit), out.bit);
      } else if (ChipReadReg(out.pwm) & ite::kPwmAutomatic) {
        ChipWriteRegMasked(out.pwm, 0, kFullDuty);
      }
      return MBS_PWM_OK;
    }
    case MBS_PWM_MODE_AUTO: {
      if (sensor == 0) sensor = slot + 1;
      if (sensor < 1 || sensor > 3) return MBS_PWM_BAD_VALUE;
      const auto wanted = static_cast<uint8_t>(ite::kPwmAutomatic | (sensor - 1));
      const bool fromPwm = IteRunsFromPwm(out);
      if (!fromPwm || ChipReadReg(out.pwm) != wanted) ChipWriteRegMasked(out.pwm, 0, wanted);
      if (!fromPwm) {
        ChipWriteRegMasked(ite::kRegFanMainControl, static_cast<uint8_t>(~out.bit), out.bit);
      }
      return MBS_PWM_OK;
    }
    default: return MBS_PWM_BAD_VALUE;
  }
}

bool ValidMode(int32_t mode) {
  return mode == MBS_PWM_MODE_FULL || mode == MBS_PWM_MODE_MANUAL || mode == MBS_PWM_MODE_AUTO;
}

}  // namespace
}  // namespace mbsense

using namespace mbsense;

extern "C" {

MBSENSE_EXPORT int32_t MBAPI MBS_Get_PwmCount(int32_t* count) {
  MBS_EXPORT_ENTRY(MBS_Get_PwmCount, count);
  if (count == nullptr) return MBS_PWM_BAD_VALUE;
  const size_t n = Outputs(CurrentRoad()).size();
  *count = static_cast<int32_t>(n);
  return n > 0 ? MBS_PWM_OK : MBS_PWM_NO_OUTPUT;
}

MBSENSE_EXPORT int32_t MBAPI MBS_Get_PwmDuty(int32_t output, int32_t* duty) {
  MBS_EXPORT_ENTRY(MBS_Get_PwmDuty, output, duty);
  if (duty == nullptr) return MBS_PWM_BAD_VALUE;
  const Road road = CurrentRoad();
  const std::span<const uint8_t> outputs = Outputs(road);
  const int slot = SlotOf(outputs, output);
  if (slot < 0) return MBS_PWM_NO_OUTPUT;
  if (road == Road::Ite) return IteGetDuty(IteOutputOf(slot), duty);
  return WinbondGetDuty(outputs[static_cast<size_t>(slot)], duty);
}

MBSENSE_EXPORT int32_t MBAPI MBS_Set_PwmDuty(int32_t output, int32_t duty) {
  MBS_EXPORT_ENTRY(MBS_Set_PwmDuty, output, duty);
  const Road road = CurrentRoad();
  const std::span<const uint8_t> outputs = Outputs(road);
  const int slot = SlotOf(outputs, output);
  if (slot < 0) return MBS_PWM_NO_OUTPUT;
  if (!ValidDuty(duty)) return MBS_PWM_BAD_VALUE;
  if (road == Road::Ite) return IteSetDuty(IteOutputOf(slot), duty);
  return WinbondSetDuty(outputs[static_cast<size_t>(slot)], duty);
}

MBSENSE_EXPORT int32_t MBAPI MBS_Get_PwmMode(int32_t output, int32_t* mode, int32_t* sensor) {
  MBS_EXPORT_ENTRY(MBS_Get_PwmMode, output, mode, sensor);
  if (mode == nullptr) return MBS_PWM_BAD_VALUE;
  const Road road = CurrentRoad();
  const int slot = SlotOf(Outputs(road), output);
  if (slot < 0) return MBS_PWM_NO_OUTPUT;
  if (road == Road::Ite) return IteGetMode(IteOutputOf(slot), mode, sensor);
  *mode = MBS_PWM_MODE_MANUAL;
  if (sensor != nullptr) *sensor = 0;
  return MBS_PWM_OK;
}

MBSENSE_EXPORT int32_t MBAPI MBS_Set_PwmMode(int32_t output, int32_t mode, int32_t sensor) {
  MBS_EXPORT_ENTRY(MBS_Set_PwmMode, output, mode, sensor);
  const Road road = CurrentRoad();
  const int slot = SlotOf(Outputs(road), output);
  if (slot < 0) return MBS_PWM_NO_OUTPUT;
  if (!ValidMode(mode)) return MBS_PWM_BAD_VALUE;
  if (road == Road::Ite) return IteSetMode(IteOutputOf(slot), slot, mode, sensor);
  return WinbondSetMode(mode);
}

}  // extern "C"
