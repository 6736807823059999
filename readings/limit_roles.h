// The limits a reading may carry and the rule that says whether it is in alarm, written once for
// both sources: the board's chip (as kernel::BoardChip models it) and the kernel's hwmon chips.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "hwmon_model.h"

namespace readings {

// Every limit role of the hwmon attributes (`tempN_crit`, `inN_min`, `powerN_cap`, ...), in the
// order a reading's limits are listed: lower bounds upward, then upper bounds upward, then the
// hystereses that go with them.
enum class LimitRole {
  LowCrit,        // lcrit
  Min,            // min
  Max,            // max
  Crit,           // crit
  Emergency,      // emergency
  Cap,            // cap: a power meter's cap
  LowCritHyst,    // lcrit_hyst
  MinHyst,        // min_hyst
  MaxHyst,        // max_hyst
  CritHyst,       // crit_hyst
  EmergencyHyst,  // emergency_hyst
};

// Which side of a limit a reading is in alarm on.
enum class Bound {
  Lower,       // in alarm below it
  Upper,       // in alarm above it
  Hysteresis,  // no bound of its own: where the alarm of `of` clears
};

struct LimitRoleFacts {
  LimitRole role;
  const char* name;  // the attribute's suffix: "crit", "max_hyst"
  Bound bound;
  bool critical;     // crossing it is critical, not only out of the normal range
  LimitRole of;      // a hysteresis: the limit it belongs to; else the role itself
  const char* text;  // the role in words: "critical", "maximum hysteresis"
};

// The table, in LimitRole order.
std::span<const LimitRoleFacts> LimitRoles();
const LimitRoleFacts& FactsOf(LimitRole role);
// The role of an attribute suffix ("crit" -> Crit), or nothing for one that is no limit.
std::optional<LimitRole> FindLimitRole(std::string_view name);

// The value a feature is shown and graphed by: its input; a power meter's average when it has
// no input; the single value of a VID, intrusion latch or beep switch. Nothing when unreadable.
std::optional<double> PrimaryValue(const kernel::Feature& f);

// Whether a feature's values make a history worth keeping: not a switch or a latch.
bool IsGraphed(kernel::FeatureType type);

// The unit a feature's values are in, as its symbol: "V", "RPM", "\u00B0C" (degrees Celsius), "W",
// "J", "A", "%RH"; empty for a latch, a switch or a feature of unknown kind.
const char* UnitSymbol(kernel::FeatureType type);

// Why a reading is (or is not) in alarm.
enum class AlarmCause {
  None,
  Flag,   // the driver's own `*_alarm` or `*_fault` flag is set
  Limit,  // no flag: the value is past one of its limits
};

struct AlarmState {
  bool active = false;
  AlarmCause cause = AlarmCause::None;
  // The driver keeps alarm or fault flags for this reading; they alone decide then.
  bool hasFlags = false;
  bool fault = false;            // the flag set is a fault: the sensor itself is broken
  std::string flag;              // the flag's role as set: "alarm", "crit_alarm", "fault"
  // The limit crossed: the flag's own ("crit_alarm" -> Crit), or for a plain "alarm" flag and
  // for a limit alarm the limit the value is past the farthest (a critical one first, of two
  // upper limits the higher). Absent when not known.
  std::optional<LimitRole> limit;
  std::optional<double> limitValue;  // that limit's value, when the chip keeps it
};

// The alarm rule. A feature is in alarm when one of its driver's `alarm`, `*_alarm` or `fault`
// flags is set; when it has none of those flags, when its value is above one of its upper limits
// (max, crit, emergency, cap) or below one of its lower ones (min, lcrit), where a fan's min of 0
// is no limit. A feature with neither flags nor limits never alarms; a VID or a beep switch
// never does. The board's chip carries the library's alarm status (W_Get_Status) as its flag.
AlarmState DecideAlarm(const kernel::Feature& f);

}  // namespace readings
