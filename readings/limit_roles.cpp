// The table of limit roles and the alarm rule.
#include "limit_roles.h"

#include <array>

namespace readings {
namespace {

using B = Bound;
using R = LimitRole;

// FactsOf indexes this table by the enum's value, so the rows must stand in LimitRole's order and
// a new role needs its row at the same place. The size is spelled out: a row left out would be
// zero-filled, and its null name would break the string comparison in FindLimitRole.
constexpr std::array<LimitRoleFacts, 11> kRoles{{
    {.role = R::LowCrit, .name = "lcrit", .bound = B::Lower, .critical = true, .of = R::LowCrit,
     .text = "critical low"},
    {.role = R::Min, .name = "min", .bound = B::Lower, .critical = false, .of = R::Min,
     .text = "minimum"},
    {.role = R::Max, .name = "max", .bound = B::Upper, .critical = false, .of = R::Max,
     .text = "maximum"},
    {.role = R::Crit, .name = "crit", .bound = B::Upper, .critical = true, .of = R::Crit,
     .text = "critical"},
    {.role = R::Emergency, .name = "emergency", .bound = B::Upper, .critical = true,
     .of = R::Emergency, .text = "emergency"},
    {.role = R::Cap, .name = "cap", .bound = B::Upper, .critical = false, .of = R::Cap,
     .text = "cap"},
    {.role = R::LowCritHyst, .name = "lcrit_hyst", .bound = B::Hysteresis, .critical = false,
     .of = R::LowCrit, .text = "critical low hysteresis"},
    {.role = R::MinHyst, .name = "min_hyst", .bound = B::Hysteresis, .critical = false,
     .of = R::Min, .text = "minimum hysteresis"},
    {.role = R::MaxHyst, .name = "max_hyst", .bound = B::Hysteresis, .critical = false,
     .of = R::Max, .text = "maximum hysteresis"},
    {.role = R::CritHyst, .name = "crit_hyst", .bound = B::Hysteresis, .critical = false,
     .of = R::Crit, .text = "critical hysteresis"},
    {.role = R::EmergencyHyst, .name = "emergency_hyst", .bound = B::Hysteresis,
     .critical = false, .of = R::Emergency, .text = "emergency hysteresis"},
}};

// Flags that mean the reading is wrong or out of its limits, whatever their prefix.
bool IsAlarmFlag(const std::string& role) {
  // The length test keeps size() - 6 from wrapping on short roles and demands a prefix:
  // "crit_alarm" (10 characters) is compared from position 4, while a bare "_alarm" is no flag.
  return role == "alarm" || role == "fault" ||
         (role.size() > 6 && role.compare(role.size() - 6, 6, "_alarm") == 0);
}

// The value is past this limit; a fan's low limit of 0 is no limit (the fan may stop).
bool Crossed(const kernel::Feature& f, const LimitRoleFacts& facts, double value, double limit) {
  // Both comparisons are strict, so a value equal to its limit has not crossed it: 80 against a
  // max of 80 is still within range.
  switch (facts.bound) {
    case Bound::Upper: return value > limit;
    case Bound::Lower:
      // Only fans get this exception: a temperature of -5 with a min of 0 is below its limit.
      if (f.type == kernel::FeatureType::Fan && limit == 0) return false;
      return value < limit;
    case Bound::Hysteresis: return false;
  }
  return false;
}

// The limit the value is past the farthest, if any: a critical one before the others, and of
// two upper limits the higher (crit before max, emergency before crit).
bool FarthestCrossed(const kernel::Feature& f, double value, AlarmState* state) {
  const LimitRoleFacts* found = nullptr;
  double foundLimit = 0;
  for (const LimitRoleFacts& facts : kRoles) {
    const std::optional<double> limit = f.Value(facts.name);
    if (!limit || !Crossed(f, facts, value, *limit)) continue;
    // At 105 with max 80, crit 100 and emergency 110, max is found first, crit replaces it as
    // critical, and emergency is not crossed: the result is Crit, 100. Critical outranks size, so
    // a crit of 70 also replaces a max of 90. Between max and cap, both uncritical, the higher
    // number wins, not the later row.
    const bool better = !found || (facts.critical && !found->critical) ||
                        (facts.critical == found->critical && facts.bound == Bound::Upper &&
                         found->bound == Bound::Upper && *limit > foundLimit);
    if (!better) continue;
    found = &facts;
    foundLimit = *limit;
  }
  if (!found) return false;
  // Only the limit and its value are written, and only on success; setting active and cause is
  // left to DecideAlarm, which also calls this for alarms a flag has already raised.
  state->limit = found->role;
  state->limitValue = foundLimit;
  return true;
}

}  // namespace

std::span<const LimitRoleFacts> LimitRoles() { return kRoles; }

// The index is not checked, so the role must be one of the enumerators.
const LimitRoleFacts& FactsOf(LimitRole role) { return kRoles[static_cast<size_t>(role)]; }

std::optional<LimitRole> FindLimitRole(std::string_view name) {
  for (const LimitRoleFacts& facts : kRoles)
    if (name == facts.name) return facts.role;
  return std::nullopt;
}

std::optional<double> PrimaryValue(const kernel::Feature& f) {
  switch (f.type) {
    case kernel::FeatureType::Vid:
    case kernel::FeatureType::BeepEnable: return f.Value("");
    case kernel::FeatureType::Intrusion: return f.Value("alarm");
    // The choice goes by whether the meter has an input, not by whether it could be read: an input
    // without a value gives nothing and does not fall back to the average.
    case kernel::FeatureType::Power:
      if (f.Find("input")) return f.Value("input");
      return f.Value("average");
    default: return f.Value("input");
  }
}

bool IsGraphed(kernel::FeatureType type) {
  return type != kernel::FeatureType::Intrusion && type != kernel::FeatureType::BeepEnable;
}

const char* UnitSymbol(kernel::FeatureType type) {
  switch (type) {
    case kernel::FeatureType::Voltage:
    case kernel::FeatureType::Vid: return "V";
    case kernel::FeatureType::Fan: return "RPM";
    case kernel::FeatureType::Temperature: return "\u00B0C";
    case kernel::FeatureType::Power: return "W";
    case kernel::FeatureType::Energy: return "J";
    case kernel::FeatureType::Current: return "A";
    case kernel::FeatureType::Humidity: return "%RH";
    case kernel::FeatureType::Intrusion:
    case kernel::FeatureType::BeepEnable:
    case kernel::FeatureType::Unknown: return "";
  }
  return "";
}

// Works in two stages: the loop collects the driver's flags, and the limits are compared to raise
// an alarm only if the feature has no flag at all. With flags present, the limits serve just to
// name what was crossed.
AlarmState DecideAlarm(const kernel::Feature& f) {
  AlarmState state;
  if (f.type == kernel::FeatureType::BeepEnable || f.type == kernel::FeatureType::Vid) return state;
  // The driver's own flags decide where it has them: it knows its hysteresis, and the inputs it
  // leaves unused.
  for (const kernel::Subfeature& s : f.subfeatures) {
    if (!IsAlarmFlag(s.role)) continue;
    state.hasFlags = true;
    // The first set flag in subfeature order is the one reported. A flag without a value still
    // counts for hasFlags, so it keeps the limits from deciding, but it raises nothing.
    if (state.active || !s.value || *s.value == 0) continue;
    state.active = true;
    state.cause = AlarmCause::Flag;
    state.flag = s.role;
    state.fault = s.role == "fault";
  }
  const std::optional<double> value = PrimaryValue(f);
  if (state.hasFlags) {
    // With max 80, a value of 90 and max_alarm at 0, the feature is not in alarm. A fault returns
    // without a limit because a broken sensor's value says nothing about one, and an intrusion
    // latch's value is the flag itself.
    if (!state.active || state.fault || f.type == kernel::FeatureType::Intrusion) return state;
    // "crit_alarm" names its limit; a plain "alarm" is told by the value.
    const std::string prefix =
        state.flag.size() > 6 ? state.flag.substr(0, state.flag.size() - 6) : std::string();
    // "crit_alarm" gives the prefix "crit" and so Crit; its value stays absent if the chip has
    // none. A plain "alarm", or a prefix that is not in the table, goes on to the comparison
    // below.
    if (std::optional<LimitRole> role = FindLimitRole(prefix)) {
      state.limit = role;
      state.limitValue = f.Value(prefix);
    } else if (value) {
      AlarmState crossed;
      // A latched flag may outlast its cause: if the value is back within its limits, the alarm
      // stays active with no limit named.
      if (FarthestCrossed(f, *value, &crossed)) {
        state.limit = crossed.limit;
        state.limitValue = crossed.limitValue;
      }
    }
    return state;
  }
  if (f.type == kernel::FeatureType::Intrusion || !value) return state;
  if (FarthestCrossed(f, *value, &state)) {
    state.active = true;
    state.cause = AlarmCause::Limit;
  }
  return state;
}

}  // namespace readings
