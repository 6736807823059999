// The fan controller: on each tick it reads the temperatures, steps the curves and writes every
// controlled output. An output goes untouched -> claimed (its original mode and duty saved to the
// state file first) -> controlled -> released (the original written back). Whatever is unsure
// drives a fan up: a temperature that cannot be read sends the fans that follow it to their
// fail-safe duty, a stalled fan to full; a mode changed behind the controller's back is taken
// back and counted; a jump of the clock makes the next tick re-read every output first.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "curve_edit.h"
#include "curves.h"
#include "fan_config.h"
#include "output.h"
#include "sources.h"
#include "state_file.h"

namespace fans {

enum class Phase { Untouched, Claimed, Controlled, Released };
inline const char* PhaseName(Phase phase) {
  switch (phase) {
    case Phase::Untouched: return "untouched";
    case Phase::Claimed: return "claimed";
    case Phase::Controlled: return "controlled";
    case Phase::Released: return "released";
  }
  return "untouched";
}

// A configured fan's limits in force (percent), for a client that draws its curve.
struct FanSettings {
  double start = 0, stop = 0, top = 100;
  double step = 100;
  bool neverStop = false;
  double failsafe = 100;
};

struct FanStatus {
  std::string output;  // the output's id
  std::string fan;     // the configuration's name for it; empty: not configured
  Phase phase = Phase::Untouched;
  std::string mode;    // the mode's word, as read
  int modeRaw = 0;
  std::optional<double> duty;    // percent, as read
  std::optional<double> target;  // percent the control asks for, before the fan's limits
  std::optional<int> rpm;
  std::string control;           // "firmware", "40%", or the curve's name
  std::string sensor;            // the temperature driving it
  std::optional<double> celsius;
  bool failsafe = false;
  std::string failsafeReason;
  bool stalled = false;
  int reasserts = 0;
  std::string calibration;       // a calibration's progress, or its outcome
  std::string error;             // the output's last failure, if it still fails
  std::optional<FanSettings> settings;  // configured fans only
};

struct Outcome {
  bool ok = false;
  std::string text;
};

struct CalibrationResult {
  std::string output;
  Calibration values;
};

using LogSink = std::function<void(const std::string& line)>;
// Where measured values go (calibration.toml); says where, or why they could not be kept.
using CalibrationSink = std::function<std::string(const CalibrationResult& result)>;

class Controller {
 public:
  Controller(OutputCatalog& catalog, TemperatureSource& temperatures, Clock& clock,
             std::string statePath, LogSink log, CalibrationSink saveCalibration = {});
  // Releases every output it holds.
  ~Controller();
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  // Takes a validated configuration. Every output it names must open; otherwise nothing changes.
  // Fans it no longer drives are released at once; the others are claimed on the next tick. Run-time
  // choices (set, profile) give way to the configuration's.
  Outcome Load(const Config& config, const std::map<std::string, Calibration>& calibrations);

  void Tick();
  double Interval() const { return m_config.interval; }
  const std::string& Profile() const { return m_profile; }
  const Config& config() const { return m_config; }

  // Every output of the machine, configured or not.
  std::vector<FanStatus> Status();

  // A fan's control until the next profile switch or reload (by its name or its output's id).
  Outcome SetControl(const std::string& fan, const Control& control);
  // A curve of the fan's own, checked against its stop duty and the temperatures read now; like
  // SetControl, until the next profile switch or reload.
  Outcome SetCurve(const std::string& fan, const EditedCurve& curve);
  Outcome SetProfile(const std::string& name);
  Outcome StartCalibration(const std::string& fan);
  Outcome AbortCalibration(const std::string& fan);
  bool Calibrating() const;

  // Writes back every output it claimed; the state file goes once all are back.
  void ReleaseAll();

 private:
  struct CalibrationRun;
  struct Fan {
    FanConfig config;
    Calibration calibration;
    std::unique_ptr<Output> output;
    Phase phase = Phase::Untouched;
    OutputValues original;
    std::optional<Control> override;
    std::optional<OutputValues> seen;  // as read on the last tick
    std::optional<double> target;
    std::optional<int> rpm;
    CurveValue driver;
    bool failsafe = false;
    std::string failsafeReason;
    int zeroRpmTicks = 0;
    bool stalled = false;
    int reasserts = 0;
    std::string error;
    std::unique_ptr<CalibrationRun> calibrating;
    std::string calibrationText;
  };

  Control ControlOf(const Fan& fan) const;
  void StepFan(Fan& fan, bool jumped);
  bool Claim(Fan& fan);
  void Release(Fan& fan);
  std::string SaveClaims();
  bool WriteDuty(Fan& fan, double percent);
  void StepCalibration(Fan& fan);
  void EndCalibration(Fan& fan, const std::string& outcome);
  void Note(Fan& fan, const std::string& error);
  Fan* Find(const std::string& name);

  OutputCatalog& m_catalog;
  TemperatureSource& m_temperatures;
  Clock& m_clock;
  std::string m_statePath;
  LogSink m_log;
  CalibrationSink m_saveCalibration;

  Config m_config;
  std::map<std::string, Calibration> m_calibrations;
  std::string m_profile;
  CurveSet m_curves{{}};
  std::vector<std::unique_ptr<Fan>> m_fans;
  Temperatures m_lastTemperatures;
  std::optional<double> m_lastTick;
  // Outputs not in the configuration, opened only to be looked at.
  std::map<std::string, std::unique_ptr<Output>> m_lookedAt;
};

}  // namespace fans
