// Chips in the forms lm-sensors' `sensors` prints (text, -u raw, -j JSON), and as Prometheus
// samples named the way node_exporter's hwmon collector names them.
#pragma once

#include <string>
#include <vector>

#include "hwmon_model.h"
#include "sensor_history.h"

namespace mbsensors {

using kernel::Chip;
using kernel::Feature;
using kernel::FeatureType;
using kernel::SensorHistory;
using kernel::Subfeature;

struct SensorsFormat {
  bool fahrenheit = false;   // -f: temperatures (values, limits, hystereses) in degrees Fahrenheit
  bool hideAdapter = false;  // -A: no "Adapter:" line
};

// One block per chip as `sensors` prints it: the chip's name, its adapter, one line per feature
// with its limits and alarms, a blank line. What `sensors` would write on standard error (a
// subfeature that could not be read, an unknown adapter) goes to `warnings`.
// With `seen` (the watch mode), each line that has a track ends with "[seen LOW .. HIGH]".
std::string FormatSensorsText(const std::vector<Chip>& chips, const SensorsFormat& format,
                              std::string* warnings, const SensorHistory* seen = nullptr);
// `sensors -u`: every readable subfeature under its feature's label, with three decimals.
std::string FormatSensorsRaw(const std::vector<Chip>& chips, const SensorsFormat& format,
                             std::string* warnings);
// `sensors -j`: {"chip": {"Adapter": "...", "label": {"temp1_input": 45.000, ...}, ...}, ...}.
std::string FormatSensorsJson(const std::vector<Chip>& chips, const SensorsFormat& format,
                              std::string* warnings);

// Metrics built family by family, so that samples of one family given in any order come out
// together under one HELP and TYPE line, as both formats require.
class MetricSet {
 public:
  // `family` is the name of the samples ("mbsensors_energy_joule_total" for a counter);
  // `labels` is the inside of the braces, already escaped (see Label); may be empty.
  void Add(const std::string& family, const std::string& help, const std::string& type,
           const std::string& labels, double value);
  // The Prometheus text format (version 0.0.4), as node_exporter's textfile collector reads it.
  std::string Text() const;
  // OpenMetrics 1.0: a counter's family named without its "_total", a UNIT line for a family
  // whose name ends in its unit, and "# EOF" last, so that a reader can tell a cut file.
  std::string OpenMetricsText() const;
  bool Empty() const { return m_families.empty(); }

  // name="value" with the value escaped as the format wants.
  static std::string Label(const std::string& name, const std::string& value);

 private:
  struct Family {
    std::string name, help, type;
    std::vector<std::string> samples;
  };
  std::vector<Family> m_families;
};

// Every readable subfeature of every chip under `prefix` (such as "mbsensors_"), with the names
// node_exporter's hwmon collector uses after its "node_hwmon_" prefix: labels chip (Chip::stableId)
// and sensor (the raw name, "temp1"); the input as <type>_<unit> ("temp_celsius", "in_volts",
// "fan_rpm"), each limit as <type>_<limit>_<unit> ("temp_max_celsius"), alarms and faults
// without a unit ("temp_crit_alarm", "fan_alarm"), beeps as <type>_beep_enabled; plus
// <prefix>chip_names{chip,chip_name} and <prefix>sensor_label{chip,sensor,label}; the chip's
// beep switch as <prefix>beep_enabled{sensor="beep_enable0"}; the attributes libsensors does not
// list (Chip::unlisted) as <prefix>voltage_regulator_version and <prefix>power_cap_max_watt.
void AddHwmonMetrics(const std::vector<Chip>& chips, const std::string& prefix, MetricSet* out);

// Degrees Celsius to Fahrenheit as `sensors -f` converts them: by the single-precision factor
// 9/5 (1.79999995...), which decides the last digit shown of a value on a rounding boundary
// (0.25 °C is +32.4 °F there, not +32.5).
inline constexpr double kFahrenheitPerCelsius = 9.0F / 5.0F;
inline double CelsiusToFahrenheit(double c) { return c * kFahrenheitPerCelsius + 32.0F; }

}  // namespace mbsensors
