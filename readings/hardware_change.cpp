// The change call: write, ask for the service's refusal, read back.
#include "hardware_change.h"

#include <cstdlib>

namespace readings {
namespace {

constexpr int32_t kUntouched = MBS_UNTOUCHED;

// The value read back, unless the library left it untouched or answered -1 (no such limit).
std::optional<int32_t> Held(int32_t value) {
  if (value == kUntouched || value == -1) return std::nullopt;
  return value;
}

// A change not refused, and not read back.
ChangeResult Unread() {
  ChangeResult result;
  result.taken = true;
  return result;
}

}  // namespace

std::string LastRefusal(const Exports& lib) {
  if (lib.MBS_Get_LastRefusal == nullptr) return {};
  const int32_t length = lib.MBS_Get_LastRefusal(nullptr, 0);
  if (length <= 0) return {};
  std::string reason(static_cast<size_t>(length) + 1, '\0');
  lib.MBS_Get_LastRefusal(reason.data(), length + 1);
  reason.resize(static_cast<size_t>(length));
  return reason;
}

ChangeResult ApplyChange(const Exports& lib, const Change& c, ReadBack readBack) {
  ChangeResult result;
  // Each export clears the reason of the one before it, so it is asked for right after the
  // change, on the thread that made it; a refused change leaves the hardware as it was.
  switch (c.what) {
    case Change::What::TemperatureLimit: {
      lib.W_Set_TempLimitValue(c.index, c.value);
      result.refusal = LastRefusal(lib);
      if (!result.refusal.empty()) return result;
      if (readBack == ReadBack::No) return Unread();
      int32_t high = kUntouched, hysteresis = kUntouched;
      lib.W_Get_TempLimitValue(c.index, &high, &hysteresis);
      result.held = Held(high);
      if (result.held && hysteresis != kUntouched) result.heldHysteresis = hysteresis;
      result.taken = result.held && *result.held == c.value;
      return result;
    }
    case Change::What::FanLowLimit: {
      lib.W_Set_FanLoLimitValue(c.index, c.value);
      result.refusal = LastRefusal(lib);
      if (!result.refusal.empty()) return result;
      if (readBack == ReadBack::No) return Unread();
      int32_t low = kUntouched;
      lib.W_Get_FanLoLimit(c.index, &low);
      result.held = Held(low);
      result.taken = result.held && std::abs(*result.held - c.value) <= c.value * kFanStepShare;
      return result;
    }
    case Change::What::Beep: {
      lib.W_Set_Beep_Status(c.index, c.value);
      result.refusal = LastRefusal(lib);
      if (!result.refusal.empty()) return result;
      if (readBack == ReadBack::No) return Unread();
      int32_t on = kUntouched;
      lib.W_Get_Beep_Status(c.index, &on);
      if (on == 0 || on == 1) result.held = on;
      result.taken = result.held && *result.held == c.value;
      return result;
    }
    case Change::What::ClearIntrusion:
      // Not read back: on the Winbond and ITE chips the latch's status shares a register whose
      // other alarm bits clear when it is read.
      lib.W_CaseO_Clear();
      result.refusal = LastRefusal(lib);
      result.taken = result.refusal.empty();
      return result;
  }
  return result;
}

}  // namespace readings
