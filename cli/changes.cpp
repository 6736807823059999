// Parsing, checking and writing the --set changes.
#include "changes.h"

#include <cerrno>
#include <cmath>
#include <climits>
#include <cstdlib>

namespace mbsensors {
namespace {

struct Target {
  const char* prefix;
  Change::What what;
  int firstIndex, lastIndex;
};

constexpr Target kTargets[] = {
    {"temp", Change::What::TemperatureLimit, 1, 3},
    {"fan", Change::What::FanLowLimit, 1, 3},
    {"beep", Change::What::Beep, 1, 17},
};

bool ParseInt(const std::string& s, int* out) {
  if (s.empty() || s.size() > 9) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  *out = std::atoi(s.c_str());
  return true;
}

bool ParseSwitch(const std::string& s, int* out) {
  if (s == "on" || s == "1") return *out = 1, true;
  if (s == "off" || s == "0") return *out = 0, true;
  return false;
}

}  // namespace

bool ParseChange(const std::string& text, Change* change, std::string* error) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos) {
    *error = "--set " + text + ": expected NAME=VALUE (temp1..3=DEGREES, fan1..3=RPM, beep1..17=on|off)";
    return false;
  }
  const std::string name = text.substr(0, eq), value = text.substr(eq + 1);
  for (const Target& t : kTargets) {
    const std::string prefix = t.prefix;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    int index = 0;
    if (!ParseInt(name.substr(prefix.size()), &index) || index < t.firstIndex ||
        index > t.lastIndex) {
      *error = "--set " + text + ": " + prefix + " takes a number from " +
               std::to_string(t.firstIndex) + " to " + std::to_string(t.lastIndex);
      return false;
    }
    change->what = t.what;
    change->index = index;
    switch (t.what) {
      case Change::What::TemperatureLimit:
        if (!ParseInt(value, &change->value) || change->value < kTemperatureLimitMin ||
            change->value > kTemperatureLimitMax) {
          *error = "--set " + text + ": a temperature limit is a whole number of degrees from " +
                   std::to_string(kTemperatureLimitMin) + " to " + std::to_string(kTemperatureLimitMax);
          return false;
        }
        return true;
      case Change::What::FanLowLimit:
        if (!ParseInt(value, &change->value) || change->value < kFanLimitMin ||
            change->value > kFanLimitMax) {
          *error = "--set " + text + ": a fan low limit is a whole number of RPM from " +
                   std::to_string(kFanLimitMin) + " to " + std::to_string(kFanLimitMax);
          return false;
        }
        return true;
      case Change::What::Beep:
        if (!ParseSwitch(value, &change->value)) {
          *error = "--set " + text + ": a beep switch is on or off";
          return false;
        }
        return true;
    }
  }
  *error = "--set " + text + ": unknown setting \"" + name + "\" (temp1..3, fan1..3, beep1..17)";
  return false;
}

ChangeOutcome ApplyChange(const Exports& lib, const Change& c) {
  constexpr int32_t kUntouched = INT32_MIN;
  // A fan limit is held as a count at the fan's divisor, so the RPM read back is the nearest
  // step (3200 asked, 3214 held); a step is well under this share of the request.
  constexpr double kFanStepShare = 0.05;
  const std::string index = std::to_string(c.index);
  switch (c.what) {
    case Change::What::TemperatureLimit: {
      lib.W_Set_TempLimitValue(c.index, c.value);
      int32_t high = kUntouched, hyst = kUntouched;
      lib.W_Get_TempLimitValue(c.index, &high, &hyst);
      const std::string name = "temp" + index;
      if (high == kUntouched || high == -1) return {false, name + ": this hardware keeps no limit for it"};
      const std::string held = "high limit " + std::to_string(high) + " C, hysteresis " +
                               std::to_string(hyst) + " C";
      if (high != c.value)
        return {false, name + ": the hardware kept its " + held + " (" + std::to_string(c.value) +
                           " C was not taken)"};
      return {true, name + ": " + held};
    }
    case Change::What::FanLowLimit: {
      lib.W_Set_FanLoLimitValue(c.index, c.value);
      int32_t low = kUntouched;
      lib.W_Get_FanLoLimit(c.index, &low);
      const std::string name = "fan" + index;
      if (low == kUntouched || low == -1) return {false, name + ": this hardware keeps no limit for it"};
      const std::string held = "low limit " + std::to_string(low) + " RPM";
      if (std::abs(low - c.value) > c.value * kFanStepShare)
        return {false, name + ": the hardware kept its " + held + " (" + std::to_string(c.value) +
                           " RPM was not taken)"};
      return {true, name + ": " + held};
    }
    case Change::What::Beep: {
      lib.W_Set_Beep_Status(c.index, c.value);
      int32_t on = kUntouched;
      lib.W_Get_Beep_Status(c.index, &on);
      const std::string name = "beep" + index;
      if (on != 0 && on != 1) return {false, name + ": this hardware has no such beep switch"};
      if (on != c.value)
        return {false, name + ": the switch stayed " + (on ? "on" : "off")};
      return {true, name + ": " + (on ? "on" : "off")};
    }
  }
  return {};
}

}  // namespace mbsensors
