// The board's fault schedule read from the board file with its own parser, and the rows' alarm
// rules, so that the soak's expectation does not come from the code it checks.
#include "soak_schedule.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include "alerts.h"

namespace soak {
namespace {

// The inputs as the soak boards wire them, dual Pentium III boards with the chip on the ports:
// CPU A on temperature sensor 2 and fan 1, CPU B on sensor 3 and fan 2. Other processor classes
// move the CPU sensors; a soak board must keep this wiring.
constexpr AlarmRow kRows[] = {
    {"VCoreA", "vcore_a_mv", RowRule::Window, 0, 1, monitor::kVoltageAlertFormat},
    {"VCoreB", "vcore_b_mv", RowRule::Window, 1, 2, monitor::kVoltageAlertFormat},
    {"+3.3V", "v33_mv", RowRule::Window, 2, 0, monitor::kVoltageAlertFormat},
    {"+ 5V", "v5_mv", RowRule::Window, 3, 0, monitor::kVoltageAlertFormat},
    {"+12V", "v12_mv", RowRule::Window, 4, 0, monitor::kVoltageAlertFormat},
    {"-12V", "vn12_mv", RowRule::NoReading, 5, 0, monitor::kVoltageAlertFormat},
    {"- 5V", "vn5_mv", RowRule::NoReading, 6, 0, monitor::kVoltageAlertFormat},
    {"Battery", "vbat_mv", RowRule::Battery, 7, 0, monitor::kVoltageAlertFormat},
    {"CPU A Temp.", "temp2_c", RowRule::AboveHigh, 2, 1, monitor::kTemperatureAlertFormat},
    {"CPU B Temp.", "temp3_c", RowRule::AboveHigh, 3, 2, monitor::kTemperatureAlertFormat},
    {"CPU A Fan", "fan1_rpm", RowRule::BelowLow, 1, 1, monitor::kFanAlertFormat},
    {"CPU B Fan", "fan2_rpm", RowRule::BelowLow, 2, 2, monitor::kFanAlertFormat},
};

constexpr double kBatteryLowMv = 1500;
constexpr long kBatteryFailPort = 0x4032;

// How far a value must stay from a limit so that the chip's steps (16 mV, a degree, the
// coarse RPM of a fan count) cannot move it across: a share of the limit, at least one unit.
double Margin(double limit) { return std::max(1.0, std::abs(limit) * 0.03); }

// The drift swing that applies to an input, by the unit its key ends in.
double DriftFor(std::string_view key, const toml::table* drift) {
  if (drift == nullptr) return 0;
  const char* field = key.ends_with("_mv")    ? "voltage_mv"
                      : key.ends_with("_c")   ? "temp_c"
                      : key.ends_with("_rpm") ? "fan_rpm"
                                              : nullptr;
  if (field == nullptr) return 0;
  return (*drift)[field].value_or(0.0);
}

std::string Text(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

}  // namespace

std::span<const AlarmRow> PageRows() { return kRows; }

bool Fault::ActiveAt(double seconds) const {
  if (seconds < atS) return false;
  double since = seconds - atS;
  if (everyS > 0) since = std::fmod(since, everyS);
  return forS < 0 || since < forS;
}

double InputSchedule::ValueAt(double seconds) const {
  double value = nominal;
  for (const Fault& fault : faults) {
    if (fault.ActiveAt(seconds)) value = fault.value;
  }
  return value;
}

std::optional<Board> Board::Load(const std::string& path, std::string* error) {
  toml::table file;
  try {
    file = toml::parse_file(path);
  } catch (const toml::parse_error& e) {
    *error = path + ": " + std::string(e.description());
    return std::nullopt;
  }
  const toml::table* chip = file["chip"].as_table();
  if (chip == nullptr) {
    *error = path + ": the board has no monitoring chip, so there is nothing to soak";
    return std::nullopt;
  }
  if ((*chip)["model"].value_or(std::string()) != "winbond") {
    *error = path + ": the expected alarms follow the Winbond family's rules; chip.model is not "
                    "\"winbond\"";
    return std::nullopt;
  }
  Board board;
  board.m_chipId = (*chip)["chip_id"].value_or(int64_t{0x30});
  if (const toml::table* ports = file["ports"].as_table()) {
    for (const auto& [key, node] : *ports) {
      if (std::strtol(std::string(key.str()).c_str(), nullptr, 0) == kBatteryFailPort) {
        board.m_batteryFailed = (node.value_or(int64_t{0}) >> 1) & 1;
      }
    }
  }
  const toml::table* drift = (*chip)["drift"].as_table();
  if (const toml::table* sensors = (*chip)["sensors"].as_table()) {
    for (const auto& [key, node] : *sensors) {
      InputSchedule& input = board.m_inputs[std::string(key.str())];
      input.nominal = node.value_or(0.0);
      input.driftAmplitude = DriftFor(key.str(), drift);
    }
  }
  if (const toml::array* faults = (*chip)["faults"].as_array()) {
    for (const toml::node& node : *faults) {
      const toml::table* entry = node.as_table();
      if (entry == nullptr) continue;
      const std::string sensor = (*entry)["sensor"].value_or(std::string());
      Fault fault;
      fault.atS = (*entry)["at_s"].value_or(0.0);
      fault.value = (*entry)["value"].value_or(0.0);
      fault.forS = (*entry)["for_s"].value_or(-1.0);
      fault.everyS = (*entry)["every_s"].value_or(0.0);
      board.m_inputs[sensor].faults.push_back(fault);
    }
  }
  return board;
}

const InputSchedule& Board::Input(const std::string& sensorKey) const {
  const auto found = m_inputs.find(sensorKey);
  return found == m_inputs.end() ? m_absent : found->second;
}

namespace {

bool Judge(RowRule rule, const RowLimits& limits, double value) {
  switch (rule) {
    case RowRule::Window: return value > limits.high || value < limits.low;
    case RowRule::NoReading: return false;
    case RowRule::Battery: return value < kBatteryLowMv;
    case RowRule::AboveHigh: return value > limits.high;
    case RowRule::BelowLow: return value < limits.low;
  }
  return false;
}

// The limits that decide the row under its rule.
std::vector<double> Bounds(RowRule rule, const RowLimits& limits) {
  switch (rule) {
    case RowRule::Window: return {limits.low, limits.high};
    case RowRule::NoReading: return {};
    case RowRule::Battery: return {kBatteryLowMv};
    case RowRule::AboveHigh: return {limits.high};
    case RowRule::BelowLow: return {limits.low};
  }
  return {};
}

}  // namespace

bool Board::InAlarm(const AlarmRow& row, const RowLimits& limits, double seconds) const {
  if (row.rule == RowRule::Battery && BatteryFailBitDecides()) return m_batteryFailed;
  return Judge(row.rule, limits, Input(row.sensorKey).ValueAt(seconds));
}

bool Board::CheckJudgeable(const AlarmRow& row, const RowLimits& limits, std::string* why) const {
  if (row.rule == RowRule::Battery && BatteryFailBitDecides()) return true;
  const InputSchedule& input = Input(row.sensorKey);
  std::vector<double> values{input.nominal};
  // A stopped fan or an input not given stays at 0 whatever the drift.
  if (input.nominal != 0 && input.driftAmplitude > 0) {
    values = {input.nominal - input.driftAmplitude, input.nominal + input.driftAmplitude};
  }
  for (const Fault& fault : input.faults) values.push_back(fault.value);
  for (const double bound : Bounds(row.rule, limits)) {
    for (const double value : values) {
      if (std::abs(value - bound) < Margin(bound)) {
        *why = std::string(row.label) + ": " + row.sensorKey + " reaches " + Text(value) +
               ", too close to its limit " + Text(bound) + " to say whether the chip alarms";
        return false;
      }
    }
  }
  // Between the nominal swing's ends the value passes no bound only when both ends agree.
  if (values.size() >= 2 && input.nominal != 0 && input.driftAmplitude > 0 &&
      Judge(row.rule, limits, values[0]) != Judge(row.rule, limits, values[1])) {
    *why = std::string(row.label) + ": the drift of " + row.sensorKey + " crosses a limit";
    return false;
  }
  return true;
}

}  // namespace soak
