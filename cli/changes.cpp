// Parsing, checking and writing the --set changes.
#include "changes.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>

#include "hardware_change.h"
#include "table.h"

namespace mbsensors {
namespace {

using readings::Kind;

struct Target {
  const char* prefix;
  Change::What what;
  std::optional<Kind> kind;  // the readings whose limit it sets; a beep switch sets none
  const char* valueName;     // in the syntax line
  const char* valueRule;     // in the message for a value out of range
};

constexpr Target kTargets[] = {
    {"temp", Change::What::TemperatureLimit, Kind::Temperature, "DEGREES",
     "a temperature limit is a whole number of degrees"},
    {"fan", Change::What::FanLowLimit, Kind::Fan, "RPM", "a fan low limit is a whole number of RPM"},
    {"beep", Change::What::Beep, std::nullopt, "on|off", nullptr},
};

struct IndexSpan {
  int first = INT_MAX, last = INT_MIN;
};

// The indexes a target takes: the settable readings of its kind, or every beep switch.
IndexSpan Indexes(const Target& t) {
  if (!t.kind) return {readings::kFirstBeepIndex, readings::kLastBeepIndex};
  IndexSpan span;
  for (const readings::Row& row : readings::Rows()) {
    if (row.kind != t.kind || !row.settable) continue;
    span.first = std::min(span.first, static_cast<int>(row.index));
    span.last = std::max(span.last, static_cast<int>(row.index));
  }
  return span;
}

// The limit range of the settable reading a change names, or nothing.
std::optional<readings::LimitRange> SettableRange(const Target& t, int index) {
  if (!t.kind) return std::nullopt;
  const readings::Row* row = readings::FindRow(*t.kind, index);
  if (!row) return std::nullopt;
  return row->settable;
}

std::string Names(const Target& t) {
  const IndexSpan span = Indexes(t);
  return t.prefix + std::to_string(span.first) + ".." + std::to_string(span.last);
}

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

std::string ChangeSyntax() {
  std::string syntax;
  for (const Target& t : kTargets) {
    if (!syntax.empty()) syntax += ", ";
    syntax += Names(t) + "=" + t.valueName;
    const IndexSpan span = Indexes(t);
    if (auto range = SettableRange(t, span.first))
      syntax += " (" + std::to_string(range->lowest) + "-" + std::to_string(range->highest) + ")";
  }
  return syntax;
}

bool ParseChange(const std::string& text, Change* change, std::string* error) {
  auto list = [](bool withValues) {
    std::string names;
    for (const Target& t : kTargets)
      names += (names.empty() ? "" : ", ") + Names(t) + (withValues ? std::string("=") + t.valueName : "");
    return names;
  };
  const size_t eq = text.find('=');
  if (eq == std::string::npos) {
    *error = "--set " + text + ": expected NAME=VALUE (" + list(true) + ")";
    return false;
  }
  const std::string name = text.substr(0, eq), value = text.substr(eq + 1);
  for (const Target& t : kTargets) {
    const std::string prefix = t.prefix;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const IndexSpan span = Indexes(t);
    int index = 0;
    if (!ParseInt(name.substr(prefix.size()), &index) || index < span.first || index > span.last) {
      *error = "--set " + text + ": " + prefix + " takes a number from " +
               std::to_string(span.first) + " to " + std::to_string(span.last);
      return false;
    }
    change->what = t.what;
    change->index = index;
    if (t.what == Change::What::Beep) {
      if (!ParseSwitch(value, &change->value)) {
        *error = "--set " + text + ": a beep switch is on or off";
        return false;
      }
      return true;
    }
    const std::optional<readings::LimitRange> range = SettableRange(t, index);
    if (!range) {
      *error = "--set " + text + ": " + name + " has no limit a user may set";
      return false;
    }
    if (!ParseInt(value, &change->value) || !range->Contains(change->value)) {
      *error = "--set " + text + ": " + t.valueRule + " from " + std::to_string(range->lowest) +
               " to " + std::to_string(range->highest);
      return false;
    }
    return true;
  }
  *error = "--set " + text + ": unknown setting \"" + name + "\" (" + list(false) + ")";
  return false;
}

std::string LastRefusal(const readings::Exports& lib) { return readings::LastRefusal(lib); }

ChangeOutcome ApplyChange(const readings::Exports& lib, const Change& c) {
  using What = readings::Change::What;
  const What what = c.what == Change::What::TemperatureLimit ? What::TemperatureLimit
                    : c.what == Change::What::FanLowLimit    ? What::FanLowLimit
                                                             : What::Beep;
  const readings::ChangeResult result = readings::ApplyChange(lib, {what, c.index, c.value});
  if (!result.refusal.empty()) return {false, result.refusal};
  const std::string index = std::to_string(c.index);
  switch (c.what) {
    case Change::What::TemperatureLimit: {
      const std::string name = "temp" + index;
      if (!result.held) return {false, name + ": this hardware keeps no limit for it"};
      const std::string held = "high limit " + std::to_string(*result.held) + " C, hysteresis " +
                               std::to_string(result.heldHysteresis.value_or(0)) + " C";
      if (!result.taken)
        return {false, name + ": the hardware kept its " + held + " (" + std::to_string(c.value) +
                           " C was not taken)"};
      return {true, name + ": " + held};
    }
    case Change::What::FanLowLimit: {
      const std::string name = "fan" + index;
      if (!result.held) return {false, name + ": this hardware keeps no limit for it"};
      const std::string held = "low limit " + std::to_string(*result.held) + " RPM";
      if (!result.taken)
        return {false, name + ": the hardware kept its " + held + " (" + std::to_string(c.value) +
                           " RPM was not taken)"};
      return {true, name + ": " + held};
    }
    case Change::What::Beep: {
      const std::string name = "beep" + index;
      if (!result.held) return {false, name + ": this hardware has no such beep switch"};
      if (!result.taken) return {false, name + ": the switch stayed " + (*result.held ? "on" : "off")};
      return {true, name + ": " + (*result.held ? "on" : "off")};
    }
  }
  return {};
}

ChangeOutcome ClearIntrusion(const readings::Exports& lib) {
  const readings::ChangeResult result =
      readings::ApplyChange(lib, {readings::Change::What::ClearIntrusion, 0, 0});
  if (!result.taken) return {false, result.refusal};
  return {true, "intrusion: cleared"};
}

}  // namespace mbsensors
