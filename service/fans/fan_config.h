// The fan controller's configuration (/etc/mbsense/fans.toml, docs/fans.md): which outputs it
// drives, how (firmware, a fixed duty, a curve), the named profiles that switch every fan at once,
// and the measured start, stop and top duties of each fan (calibration.toml). Parsing validates
// everything; a configuration with any mistake is refused whole, one message per mistake, each
// naming its line and key.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fans {

inline constexpr const char* kDefaultConfigPath = "/etc/mbsense/fans.toml";
inline constexpr const char* kDefaultCalibrationPath = "/var/lib/mbsensed/fans/calibration.toml";
inline constexpr const char* kDefaultStatePath = "/run/mbsensed/fans/fans.state";
// The profile every configuration has: every controlled fan at full duty.
inline constexpr const char* kFullProfile = "full";

enum class ControlKind { Firmware, Fixed, Curve };

// How a fan is driven: left to the firmware (its output untouched), a fixed duty, or a curve.
struct Control {
  ControlKind kind = ControlKind::Firmware;
  double duty = 0;    // Fixed: percent
  std::string curve;  // Curve: its name
  // "firmware", "40%", or the curve's name: the form the configuration and mbsensors write.
  std::string Text() const;
  bool operator==(const Control& o) const {
    return kind == o.kind && duty == o.duty && curve == o.curve;
  }
};

// "firmware", a duty ("40%", "40", "40.5%") from 0 to 100, or a name of a curve (checked against
// the curves elsewhere). False with *error otherwise.
bool ParseControl(std::string_view text, Control* control, std::string* error);

struct CurvePoint {
  double celsius = 0;
  double duty = 0;  // percent
};

enum class CurveKind { Points, Max, Pid };

struct CurveConfig {
  std::string name;
  CurveKind kind = CurveKind::Points;
  std::string sensor;               // Points, Pid: the temperature's key, "chip/feature"
  std::vector<CurvePoint> points;   // Points: temperatures strictly rising
  double hysteresis = 0;            // Points: degrees a falling temperature lags by
  std::vector<std::string> curves;  // Max: the curves whose largest duty wins
  double target = 0;                // Pid: degrees Celsius
  double kp = 0, ki = 0, kd = 0;    // Pid: percent per degree, per degree-second, per degree/s
  double minDuty = 0, maxDuty = 100;  // Pid: the range of its output, percent
};

// A fan's measured duties, percent, from calibration.
struct Calibration {
  double start = 0;  // the lowest duty that starts the fan from standstill
  double stop = 0;   // the lowest duty that keeps it turning once it turns
  double top = 100;  // the lowest duty of its top speed
  int topRpm = 0;
};

struct FanConfig {
  std::string name;
  std::string output;  // the output's id, "chip/pwmN"
  std::string tach;    // the fan input tied to it, "chip/fanN"; empty: the output's own number
  // Percent; absent: the calibration's values, else 0, 0 and 100.
  std::optional<double> start, stop, top;
  bool neverStop = false;  // never below the stop duty, even when the control asks for 0
  double failsafe = 100;   // percent, whenever the controller is unsure
  double step = 100;       // the largest change of duty per tick, percent
  int stallTicks = 3;      // ticks of 0 RPM above the start duty that make a stall
  Control control;         // the fan's own control, when the profile names none
  int line = 0;
};

struct CalibrationSettings {
  double limit = 85;      // degrees: a watched temperature above this aborts a calibration
  double settle = 5;      // seconds a duty is held before its speed is taken
  double step = 5;        // percent between the duties tried
};

struct Config {
  double interval = 1.0;  // seconds between ticks
  std::string profile;    // the profile at start; empty: each fan's own control
  std::map<std::string, CurveConfig> curves;
  std::vector<FanConfig> fans;  // in the file's order
  // Profile name -> fan name -> control; "full" is always there.
  std::map<std::string, std::map<std::string, Control>> profiles;
  CalibrationSettings calibration;

  const FanConfig* FindFan(const std::string& nameOrOutput) const;
  // The curves a control depends on, directly and through maxima.
  std::vector<std::string> SensorsOf(const Control& control) const;
};

struct ConfigResult {
  std::optional<Config> config;
  std::vector<std::string> errors;  // "fans.toml:12: fans.cpu.stop: ..." one per mistake
};

ConfigResult ParseConfig(std::string_view text, const std::string& fileName);

// The calibration file: [outputs."chip/pwmN"] start, stop, top, top_rpm.
struct CalibrationFile {
  std::map<std::string, Calibration> outputs;
  std::vector<std::string> errors;
};
CalibrationFile ParseCalibrations(std::string_view text, const std::string& fileName);
std::string FormatCalibration(const std::string& outputId, const Calibration& c);

// A fan's effective start, stop and top: its own keys, else the calibration, else 0, 0, 100.
Calibration EffectiveCalibration(const FanConfig& fan, const std::map<std::string, Calibration>& measured);

}  // namespace fans
