/*
 * Drives fan outputs from a periodic tick: temperatures are read if needed, the curves are
 * stepped, then each fan is claimed if necessary, its duty worked out, limited and written. A fan
 * goes from Untouched to Claimed once its original values are saved, to Controlled with the first
 * duty written, and to Released when the original is back. Commands between ticks mostly change
 * the override, profile or curves that the next tick reads; handing back to the firmware and
 * starting a calibration act at once. A calibration replaces a fan's normal step until it ends.
 * Nothing here locks, so ticks and commands must not overlap.
 */
#include "controller.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>

namespace fans {
namespace {

// A tick later than this many intervals (or earlier than the last) means the clock jumped:
// a suspend, or a stalled process.
constexpr double kJumpIntervals = 3;
// Within this share of the top speed a duty counts as giving the top speed.
constexpr double kTopSpeedShare = 0.97;

std::string Percent(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f%%", v);
  return buf;
}

}  // namespace

// A calibration in steps of the tick: full duty to take the top speed, down step by step until
// the fan stops (the stop duty), then up from standstill until it starts (the start duty).
struct Controller::CalibrationRun {
  // Halt holds duty 0 between the two sweeps, because a fan that is still turning keeps going at a
  // duty that would not start it from standstill.
  enum class Step { Top, Down, Halt, Up };
  Step step = Step::Top;
  double duty = 100;
  double since = 0;  // when the duty was written
  // Stays 0 until the Top step has measured it. Stands takes 3 percent of it: at a top speed of
  // 1500 RPM, 45 RPM or less counts as standing.
  int topRpm = 0;
  // Holds only duties at which the fan still turned, from 100 downwards, so the last entry is the
  // lowest duty that kept it going.
  std::vector<std::pair<double, int>> down;  // duty, RPM
  double stop = 0;
  std::vector<std::string> watch;  // empty: every temperature
  double limit = 85;
  double settle = 5;
  double stepSize = 5;
  // Decides the ending: a fan claimed only for the run is given back, one already held stays under
  // control.
  bool wasClaimed = false;
  std::optional<int> lastRpm;  // the last tick's speed at this duty, to see it settle
  // A fan this slow is coasting to a halt or reads noise: it stands.
  bool Stands(int rpm) const { return rpm <= std::max(1, topRpm * 3 / 100); }
};

Controller::Controller(OutputCatalog& catalog, TemperatureSource& temperatures, Clock& clock,
                       std::string statePath, LogSink log, CalibrationSink saveCalibration)
    : m_catalog(catalog),
      m_temperatures(temperatures),
      m_clock(clock),
      m_statePath(std::move(statePath)),
      m_log(std::move(log)),
      m_saveCalibration(std::move(saveCalibration)) {
  // Indexing creates the profile with no entries, so it can be chosen even before a configuration
  // is loaded.
  m_config.profiles[kFullProfile];
}

// An orderly end writes the original values back; after a crash the state file is what remains to
// do it from.
Controller::~Controller() { ReleaseAll(); }

// Builds a new list of fans and moves the running state over by output. Overrides are not carried
// over, so a control set by command lasts only until the next load, and the curves and the profile
// also come from the new configuration.
Outcome Controller::Load(const Config& config, const std::map<std::string, Calibration>& calibrations) {
  // Matched by output, not by name: a fan renamed in the configuration keeps its claim and
  // counters.
  auto running = [&](const FanConfig& fc) -> Fan* {
    for (auto& old : m_fans)
      if (old && old->config.output == fc.output) return old.get();
    return nullptr;
  };
  // Open every output first: a configuration whose outputs are not all there changes nothing.
  std::map<std::string, std::unique_ptr<Output>> opened;
  for (const FanConfig& fc : config.fans) {
    const Fan* old = running(fc);
    // With the same tachometer the open output is moved over later. With another one it is opened
    // again here, and the new object replaces the moved one while phase and original values stay.
    if (old && old->config.tach == fc.tach) continue;
    // Status may have opened this output already, always without a tachometer, so that object
    // serves only a fan that names none.
    if (auto it = m_lookedAt.find(fc.output); !old && it != m_lookedAt.end() && fc.tach.empty()) continue;
    std::string error;
    std::unique_ptr<Output> output = m_catalog.Open(fc.output, fc.tach, &error);
    if (!output) return {false, "fans." + fc.name + ".output: " + error + "; the configuration in use stays"};
    opened[fc.output] = std::move(output);
  }
  std::vector<std::unique_ptr<Fan>> fans;
  for (const FanConfig& fc : config.fans) {
    auto fan = std::make_unique<Fan>();
    fan->config = fc;
    fan->calibration = EffectiveCalibration(fc, calibrations);
    if (Fan* old = running(fc)) {
      // The same output goes on from where it is: claimed stays claimed, counters stay.
      fan->output = std::move(old->output);
      fan->phase = old->phase;
      fan->original = old->original;
      fan->seen = old->seen;
      fan->reasserts = old->reasserts;
      fan->stalled = old->stalled;
      fan->zeroRpmTicks = old->zeroRpmTicks;
      fan->calibrating = std::move(old->calibrating);
      fan->calibrationText = old->calibrationText;
      for (auto& slot : m_fans)
        if (slot.get() == old) slot.reset();
    }
    // Comes after the move above, so that a freshly opened output wins over the old one.
    if (auto it = opened.find(fc.output); it != opened.end()) fan->output = std::move(it->second);
    if (!fan->output) {
      auto it = m_lookedAt.find(fc.output);
      fan->output = std::move(it->second);
    }
    fans.push_back(std::move(fan));
  }
  // Those left behind are no longer in the configuration: given back now.
  for (auto& old : m_fans)
    if (old) Release(*old);
  m_fans = std::move(fans);
  m_lookedAt.clear();
  m_config = config;
  m_calibrations = calibrations;
  m_profile = config.profile;
  m_curves = CurveSet(config.curves);
  // Written again because the tachometer names stored with the claims come from the new
  // configuration. A failure is logged and the load still stands.
  if (const std::string e = SaveClaims(); !e.empty()) m_log("cannot save the outputs' state: " + e);
  return {true, "configuration loaded: " + std::to_string(m_fans.size()) + " fans" +
                    (m_profile.empty() ? std::string() : ", profile " + m_profile)};
}

// The override wins, then the active profile's entry for this fan, then the fan's own control. A
// profile need not name every fan: one it leaves out runs as its own entry says.
Control Controller::ControlOf(const Fan& fan) const {
  if (fan.override) return *fan.override;
  if (!m_profile.empty()) {
    auto p = m_config.profiles.find(m_profile);
    if (p != m_config.profiles.end()) {
      auto c = p->second.find(fan.config.name);
      if (c != p->second.end()) return c->second;
    }
  }
  return fan.config.control;
}

// Accepts the fan's name or its output id and returns the first match, or null. Status depends on
// the id match to tell configured outputs from the rest.
Controller::Fan* Controller::Find(const std::string& name) {
  for (auto& f : m_fans)
    if (f->config.name == name || f->config.output == name) return f.get();
  return nullptr;
}

void Controller::Tick() {
  const double now = m_clock.Now();
  // The first tick has nothing to measure from and counts as 0 seconds.
  double seconds = m_lastTick ? now - *m_lastTick : 0;
  bool jumped = false;
  // With an interval of 2 seconds, a gap above 6 seconds or below 0 is a jump. The curves are then
  // reset and stepped by 0 seconds, so the gap is not taken for time in which they followed the
  // temperatures.
  if (m_lastTick && (seconds < 0 || seconds > kJumpIntervals * m_config.interval)) {
    jumped = true;
    char buf[96];
    std::snprintf(buf, sizeof buf, "the clock jumped by %.1f s (a suspend?): every output is read again", seconds);
    m_log(buf);
    m_curves.Reset();
    seconds = 0;
  }
  m_lastTick = now;
  // The temperatures are read only when a curve or a calibration needs them: a configuration of
  // fixed duties (or none) costs the sensors nothing.
  const bool needed = std::any_of(m_fans.begin(), m_fans.end(), [&](const auto& f) {
    return f->calibrating || ControlOf(*f).kind == ControlKind::Curve;
  });
  // Emptied when nothing needs it, so no old readings linger. The curves must be stepped before
  // the fans, which ask them for their duty.
  m_lastTemperatures = needed ? m_temperatures.Read() : Temperatures{};
  m_curves.Step(m_lastTemperatures, seconds);
  for (auto& fan : m_fans) StepFan(*fan, jumped);
}

// Logs only when the text differs from the last one, so a failure repeated on every tick gives one
// line. The text stays in the fan for Status to show.
void Controller::Note(Fan& fan, const std::string& error) {
  if (error != fan.error) m_log(fan.config.output + ": " + error);
  fan.error = error;
}

// Writes the complete list of held outputs, picked by phase. Callers therefore change the phase
// first and save second; a fan in another phase drops out of the file.
std::string Controller::SaveClaims() {
  std::vector<SavedOutput> saved;
  for (const auto& f : m_fans)
    if (f->phase == Phase::Claimed || f->phase == Phase::Controlled)
      saved.push_back({f->config.output, f->config.tach, f->original});
  return SaveState(m_statePath, saved);
}

// Reads the original values, marks the fan Claimed, saves, and only then switches to manual mode.
// The phase has to change before the save or the fan would be missing from it. Each failure
// returns false with the fan not held, so StepFan tries again on the next tick.
bool Controller::Claim(Fan& fan) {
  std::string error;
  OutputValues original;
  if (!fan.output->Read(&original, &error)) {
    Note(fan, "cannot be read, not claimed: " + error);
    return false;
  }
  fan.original = original;
  fan.phase = Phase::Claimed;
  // Saved before anything is written: an output is never changed without a way back.
  if (const std::string e = SaveClaims(); !e.empty()) {
    fan.phase = Phase::Untouched;
    Note(fan, "not claimed, its state cannot be saved: " + e);
    return false;
  }
  if (!fan.output->WriteMode(fan.output->ManualMode(), &error)) {
    // Nothing was written: the output is as it was, and not claimed.
    Note(fan, "cannot take control: " + error);
    fan.phase = Phase::Untouched;
    if (const std::string e = SaveClaims(); !e.empty()) m_log("cannot save the outputs' state: " + e);
    return false;
  }
  m_log(fan.config.output + ": claimed (was " + fan.output->ModeName(original.mode) + ", duty " +
        std::to_string(original.duty) + ")");
  // The output now holds its old duty in manual mode. No duty has been written yet, which is why
  // the phase is still Claimed.
  fan.seen = original;
  fan.seen->mode = fan.output->ManualMode();
  fan.zeroRpmTicks = 0;
  return true;
}

// Does nothing for a fan that is not held, so StepFan can call it on every tick under firmware
// control. That also repeats a failed write-back, since the phase is left as it was.
void Controller::Release(Fan& fan) {
  if (fan.phase != Phase::Claimed && fan.phase != Phase::Controlled) return;
  const std::string failed = WriteBack(*fan.output, fan.original);
  if (!failed.empty()) {
    // It stays in the state file: --restore-fans or the next start tries again.
    Note(fan, "could not be given back: " + failed);
    return;
  }
  fan.phase = Phase::Released;
  fan.error.clear();
  fan.failsafe = fan.stalled = false;
  m_log(fan.config.output + ": released (" + fan.output->ModeName(fan.original.mode) + ", duty " +
        std::to_string(fan.original.duty) + ")");
  // The phase is already Released here, so this save takes the output off the list of those to
  // restore.
  if (const std::string e = SaveClaims(); !e.empty()) m_log("cannot save the outputs' state: " + e);
}

// Compares raw values, so two percentages that convert to the same raw duty cause one write.
bool Controller::WriteDuty(Fan& fan, double percent) {
  const int raw = RawFromPercent(percent, fan.output->MaxDuty());
  // The phase is tested too: the first duty after a claim is written even if it equals the
  // original one, and moves the fan to Controlled.
  if (fan.seen && fan.seen->duty == raw && fan.phase == Phase::Controlled) return true;
  std::string error;
  if (!fan.output->WriteDuty(raw, &error)) {
    Note(fan, "cannot write the duty: " + error);
    return false;
  }
  fan.phase = Phase::Controlled;
  if (fan.seen) fan.seen->duty = raw;
  if (!fan.error.empty()) {
    m_log(fan.config.output + ": written again");
    fan.error.clear();
  }
  return true;
}

// Reads the output first, takes back its mode if needed, then picks a target, checks for a stall
// and limits the duty. Each early return skips the duty write for this tick, and the next tick
// starts over from a new reading.
void Controller::StepFan(Fan& fan, bool jumped) {
  const Control control = ControlOf(fan);
  // Tested before firmware control, so a fan normally left to the firmware is not released in the
  // middle of its calibration.
  if (fan.calibrating) return StepCalibration(fan);
  if (control.kind == ControlKind::Firmware) {
    Release(fan);
    fan.target.reset();
    fan.driver = {};
    return;
  }
  if (fan.phase == Phase::Untouched || fan.phase == Phase::Released) {
    if (!Claim(fan)) return;
  }
  // What the output holds now, every tick: someone else's change is seen within one.
  OutputValues now;
  std::string error;
  if (!fan.output->Read(&now, &error)) {
    // The duty held is unknown now, and WriteDuty must not skip a write by comparing with an old
    // one.
    fan.seen.reset();
    Note(fan, "cannot be read: " + error);
    return;
  }
  if (jumped) fan.zeroRpmTicks = 0;
  fan.seen = now;
  // The mode is taken back before a duty is worked out; if that fails, no duty is written in this
  // tick.
  if (now.mode != fan.output->ManualMode()) {
    ++fan.reasserts;
    m_log(fan.config.output + ": its mode was changed to " + fan.output->ModeName(now.mode) +
          " behind the controller (firmware after a resume?); taken back (" +
          std::to_string(fan.reasserts) + " times)");
    if (!fan.output->WriteMode(fan.output->ManualMode(), &error)) {
      Note(fan, "cannot take control back: " + error);
      return;
    }
    fan.seen->mode = fan.output->ManualMode();
  }

  // The duty asked for.
  const std::string wasFailsafe = fan.failsafe ? fan.failsafeReason : std::string();
  fan.failsafe = false;
  fan.failsafeReason.clear();
  fan.driver = {};
  if (control.kind == ControlKind::Fixed) {
    fan.target = control.duty;
  } else {
    fan.driver = m_curves.Value(control.curve);
    fan.target = fan.driver.duty;
    if (!fan.target) {
      fan.failsafe = true;
      fan.failsafeReason = fan.driver.missing;
    }
  }

  // A fan that does not turn although driven above its start duty has stalled.
  fan.rpm = fan.output->ReadRpm();
  // Taken from this tick's reading, not from the last duty written, so the step limit starts from
  // what the output really holds.
  const double heldPercent = PercentFromRaw(now.duty, fan.output->MaxDuty());
  if (fan.rpm && *fan.rpm > 0) {
    if (fan.stalled) m_log(fan.config.output + ": turns again (" + std::to_string(*fan.rpm) + " RPM)");
    fan.stalled = false;
    fan.zeroRpmTicks = 0;
  } else if (fan.rpm && heldPercent > fan.calibration.start && heldPercent > 0) {
    // With a start duty of 30 and three stall ticks, 0 RPM read at 40% on three ticks raises the
    // alarm. At or below the start duty a standing fan is neither counted nor cleared. Without a
    // speed reading nothing changes here, and a stalled fan stays at full duty until it is seen
    // turning.
    if (++fan.zeroRpmTicks >= fan.config.stallTicks && !fan.stalled) {
      fan.stalled = true;
      m_log("ALARM " + fan.config.output + ": the fan stalled (0 RPM at " + Percent(heldPercent) +
            " for " + std::to_string(fan.zeroRpmTicks) + " ticks); driven at full duty");
    }
  }

  double duty = 0;
  // A stall comes before the fail-safe, and the fail-safe before the target. The first two go to
  // their duty in one write, without the step limit.
  if (fan.stalled) {
    duty = 100;
  } else if (fan.failsafe) {
    if (wasFailsafe != fan.failsafeReason)
      m_log(fan.config.output + ": fail-safe duty " + Percent(fan.config.failsafe) + ": " + fan.failsafeReason);
    duty = fan.config.failsafe;
  } else {
    if (!wasFailsafe.empty()) m_log(fan.config.output + ": its temperatures read again; under control again");
    // The step limit from what the output holds, then the fan's own limits.
    duty = std::clamp(*fan.target, heldPercent - fan.config.step, heldPercent + fan.config.step);
    const Calibration& cal = fan.calibration;
    // Without a speed reading the held duty has to tell: at or above the stop duty counts as
    // turning. The floor of 0.5 keeps a duty of 0 from counting when the stop duty is 0.
    const bool turning = fan.rpm ? *fan.rpm > 0 : heldPercent >= std::max(cal.stop, 0.5);
    duty = std::min(duty, cal.top);
    if (duty <= 0 && !fan.config.neverStop) {
      duty = 0;
    } else {
      // Below the stop duty a fan would stall: it turns at the stop duty instead, and one standing
      // still is started with the start duty.
      duty = std::max(duty, cal.stop);
      if (!turning) duty = std::max(duty, cal.start);
    }
  }
  WriteDuty(fan, duty);
}

// Reads the hardware afresh for each output listed, configured or not. Outputs outside the
// configuration are only read, and one that cannot be opened is left out.
std::vector<FanStatus> Controller::Status() {
  std::vector<FanStatus> list;
  auto describe = [&](Output& output, FanStatus& s) {
    OutputValues values;
    std::string error;
    if (output.Read(&values, &error)) {
      s.modeRaw = values.mode;
      s.mode = output.ModeName(values.mode);
      s.duty = PercentFromRaw(values.duty, output.MaxDuty());
    } else if (s.error.empty()) {
      s.error = error;
    }
    s.rpm = output.ReadRpm();
  };
  for (auto& f : m_fans) {
    FanStatus s;
    s.output = f->config.output;
    s.fan = f->config.name;
    s.phase = f->phase;
    s.error = f->error;
    s.control = ControlOf(*f).Text();
    // Shown only while a duty is being written; in other phases the stored target may be left from
    // earlier.
    s.target = f->phase == Phase::Controlled ? f->target : std::nullopt;
    s.sensor = f->driver.sensor;
    s.celsius = f->driver.celsius;
    s.failsafe = f->failsafe;
    s.failsafeReason = f->failsafeReason;
    s.stalled = f->stalled;
    s.reasserts = f->reasserts;
    s.calibration = f->calibrationText;
    s.settings = FanSettings{f->calibration.start, f->calibration.stop, f->calibration.top,
                             f->config.step,       f->config.neverStop, f->config.failsafe};
    describe(*f->output, s);
    list.push_back(std::move(s));
  }
  for (const std::string& id : m_catalog.Ids()) {
    if (Find(id)) continue;
    auto it = m_lookedAt.find(id);
    // Opened once and kept for later calls. A load may move it into a fan, and a successful load
    // empties the rest.
    if (it == m_lookedAt.end()) {
      std::string error;
      std::unique_ptr<Output> output = m_catalog.Open(id, {}, &error);
      if (!output) continue;
      it = m_lookedAt.emplace(id, std::move(output)).first;
    }
    FanStatus s;
    s.output = id;
    s.control = "firmware";
    describe(*it->second, s);
    list.push_back(std::move(s));
  }
  return list;
}

// Validates everything before touching the fan, so a refusal leaves its control alone. The
// override lasts until a profile is set or a configuration is loaded.
Outcome Controller::SetControl(const std::string& name, const Control& control) {
  Fan* fan = Find(name);
  if (!fan) return {false, "no fan of the configuration is named or drives \"" + name + "\" (only configured fans are controlled)"};
  if (control.kind == ControlKind::Curve && !m_config.curves.count(control.curve))
    return {false, "no curve is named \"" + control.curve + "\""};
  if (fan->calibrating) return {false, fan->config.output + " is being calibrated"};
  fan->override = control;
  m_log(fan->config.output + ": control set to " + control.Text());
  // Given back at once, not on the next tick.
  if (control.kind == ControlKind::Firmware) Release(*fan);
  return {true, fan->config.name + " (" + fan->config.output + "): " + control.Text()};
}

// Stores the curve under a name made from the fan's name and points the override at it. All checks
// come before the first change, so a refused edit leaves the earlier curve running. The curve
// lives in the configuration in memory, which the next load replaces.
Outcome Controller::SetCurve(const std::string& name, const EditedCurve& edited) {
  Fan* fan = Find(name);
  if (!fan) return {false, "no fan of the configuration is named or drives \"" + name + "\" (only configured fans are controlled)"};
  if (fan->calibrating) return {false, fan->config.output + " is being calibrated"};
  // Only temperatures the service reads now: a curve over one it cannot read would run at the
  // fail-safe duty from its first tick.
  const Temperatures now = m_temperatures.Read();
  for (const std::string& key : edited.sensors) {
    auto t = now.find(key);
    if (t == now.end()) return {false, "sensor: the service reads no temperature " + key};
    if (!t->second.celsius) return {false, "sensor: " + key + " cannot be read: " + t->second.error};
  }
  // Between a standing fan and its stop duty there is no duty that keeps it turning.
  const double stop = fan->calibration.stop;
  // With a stop duty of 20, a point at 15% is refused, while 0% and 20% pass.
  for (const CurvePoint& p : edited.points)
    if (p.duty > 0 && p.duty < stop)
      return {false, "points: " + FormatNumber(p.duty) + "% at " + FormatNumber(p.celsius) +
                         " °C is below the fan's stop duty " + FormatNumber(stop) + "%: it would stall there"};
  const std::string curveName = EditedCurveName(fan->config.name);
  // The parts of an earlier curve of the fan's own over several temperatures go with it.
  for (auto it = m_config.curves.begin(); it != m_config.curves.end();) {
    // A prefix test. When an earlier edit had three temperatures and this one has two, the part
    // ending in /3 would otherwise stay behind.
    if (it->first.rfind(curveName + "/", 0) == 0) {
      m_curves.Forget(it->first);
      it = m_config.curves.erase(it);
    } else {
      ++it;
    }
  }
  CurveConfig curve;
  curve.name = curveName;
  curve.points = edited.points;
  curve.hysteresis = edited.hysteresis;
  if (edited.sensors.size() == 1) {
    curve.sensor = edited.sensors[0];
  } else {
    // The largest duty of the same points over each temperature.
    curve.kind = CurveKind::Max;
    curve.points.clear();
    // Two temperatures give parts ending in /1 and /2 with the same points, and the Max curve
    // lists their names. The parts are defined first, so the curve naming them comes last.
    for (size_t i = 0; i < edited.sensors.size(); ++i) {
      CurveConfig part;
      part.name = curveName + "/" + std::to_string(i + 1);
      part.sensor = edited.sensors[i];
      part.points = edited.points;
      part.hysteresis = edited.hysteresis;
      curve.curves.push_back(part.name);
      m_config.curves[part.name] = part;
      m_curves.Define(part);
    }
  }
  m_config.curves[curveName] = curve;
  m_curves.Define(curve);
  const Control control{ControlKind::Curve, 0, curveName};
  fan->override = control;
  const std::string text = FormatPoints(edited.points) + " over " + FormatSensors(edited.sensors) +
                           ", hysteresis " + FormatNumber(edited.hysteresis);
  m_log(fan->config.output + ": control set to a curve of its own: " + text);
  return {true, fan->config.name + " (" + fan->config.output + "): " + text};
}

// Clears every fan's override, so the profile decides again. Fans it leaves to the firmware are
// released at once, except one being calibrated, which follows its new control after the run.
Outcome Controller::SetProfile(const std::string& name) {
  if (!m_config.profiles.count(name)) {
    std::string known;
    for (const auto& [p, fans] : m_config.profiles) known += (known.empty() ? "" : ", ") + p;
    return {false, "no profile is named \"" + name + "\" (there are: " + known + ")"};
  }
  m_profile = name;
  m_log("profile " + name);
  for (auto& f : m_fans) {
    f->override.reset();
    if (!f->calibrating && ControlOf(*f).kind == ControlKind::Firmware) Release(*f);
  }
  return {true, "profile " + name};
}

bool Controller::Calibrating() const {
  for (const auto& f : m_fans)
    if (f->calibrating) return true;
  return false;
}

// Needs a fan speed to measure and a claimed output. The run is attached only after the claim
// succeeded, so a refusal leaves no half-started calibration.
Outcome Controller::StartCalibration(const std::string& name) {
  Fan* fan = Find(name);
  if (!fan) return {false, "no fan of the configuration is named or drives \"" + name + "\" (name it in fans.toml first)"};
  if (fan->calibrating) return {false, fan->config.output + " is being calibrated already"};
  if (!fan->output->ReadRpm()) return {false, fan->config.output + ": no fan speed can be read for it (give its tach)"};
  auto run = std::make_unique<CalibrationRun>();
  // Noted before Claim changes the phase, since EndCalibration needs to know how the fan was
  // found.
  run->wasClaimed = fan->phase == Phase::Claimed || fan->phase == Phase::Controlled;
  if (!run->wasClaimed && !Claim(*fan)) return {false, fan->config.output + ": " + fan->error};
  // Collects the sensors of the fan's own control and of its entry in each profile, without
  // duplicates. If none is found the list stays empty, and then every temperature is held to the
  // limit.
  run->watch = m_config.SensorsOf(fan->config.control);
  for (const auto& [p, fans] : m_config.profiles)
    if (auto c = fans.find(fan->config.name); c != fans.end())
      for (const std::string& s : m_config.SensorsOf(c->second))
        if (std::find(run->watch.begin(), run->watch.end(), s) == run->watch.end()) run->watch.push_back(s);
  run->limit = m_config.calibration.limit;
  run->settle = m_config.calibration.settle;
  run->stepSize = m_config.calibration.step;
  run->since = m_clock.Now();
  fan->calibrating = std::move(run);
  fan->calibrationText = "started: full duty, taking the top speed";
  fan->failsafe = fan->stalled = false;
  WriteDuty(*fan, 100);
  m_log(fan->config.output + ": calibration started");
  return {true, fan->config.output + ": calibration started"};
}

Outcome Controller::AbortCalibration(const std::string& name) {
  Fan* fan = Find(name);
  if (!fan || !fan->calibrating) return {false, "no calibration of \"" + name + "\" runs"};
  EndCalibration(*fan, "aborted on request");
  return {true, fan->config.output + ": calibration aborted"};
}

// The outcome must begin with "aborted" for a run that failed: that prefix decides whether the
// status text also says where the fan went.
void Controller::EndCalibration(Fan& fan, const std::string& outcome) {
  CalibrationRun& run = *fan.calibrating;
  const bool wasClaimed = run.wasClaimed;
  // This destroys the run, so what is still needed was copied first. StepCalibration returns right
  // after calling here because its own reference is dead too.
  fan.calibrating.reset();
  // An aborted run says where the fan went; a finished one does too, in the log.
  const std::string after = wasClaimed ? "back under its control" : "the fan is given back";
  fan.calibrationText = outcome.rfind("aborted", 0) == 0 ? outcome + "; " + after : outcome;
  m_log(fan.config.output + ": calibration " + outcome + "; " + after);
  if (!wasClaimed) {
    Release(fan);
  } else {
    // Back under its control on the next tick, from full duty: the safe side.
    WriteDuty(fan, 100);
  }
}

// Checks temperatures, output and mode on every tick, even while waiting. After that it waits for
// a steady speed and makes at most one move of the state machine.
void Controller::StepCalibration(Fan& fan) {
  CalibrationRun& run = *fan.calibrating;
  // The watched temperatures first: too hot, or unreadable, ends it at once.
  for (const auto& [key, t] : m_lastTemperatures) {
    const bool watched = run.watch.empty() ||
                         std::find(run.watch.begin(), run.watch.end(), key) != run.watch.end();
    if (watched && t.celsius && *t.celsius > run.limit) {
      char buf[160];
      std::snprintf(buf, sizeof buf, "aborted: %s at %.1f °C is above %.0f °C",
                    key.c_str(), *t.celsius, run.limit);
      return EndCalibration(fan, buf);
    }
  }
  for (const std::string& key : run.watch) {
    auto t = m_lastTemperatures.find(key);
    if (t == m_lastTemperatures.end() || !t->second.celsius)
      return EndCalibration(fan, "aborted: " + key + " cannot be read");
  }
  OutputValues now;
  std::string error;
  if (!fan.output->Read(&now, &error))
    return EndCalibration(fan, "aborted: the output cannot be read: " + error);
  if (now.mode != fan.output->ManualMode())
    return EndCalibration(fan, "aborted: the output's mode was changed behind the calibration");
  fan.seen = now;
  const double now_s = m_clock.Now();
  // The settle time counts from the last change of duty; the checks above have already run.
  if (now_s - run.since < run.settle) return;
  const std::optional<int> rpm = fan.output->ReadRpm();
  if (!rpm) return EndCalibration(fan, "aborted: the fan's speed cannot be read");
  fan.rpm = rpm;
  // A speed is taken once it no longer changes: a fan keeps coasting after its duty drops.
  const bool settled = run.lastRpm && std::abs(*rpm - *run.lastRpm) <= std::max(3, *rpm / 200);
  run.lastRpm = rpm;
  // Steady means two readings within 3 RPM or half a percent, whichever is more: 6 RPM at 1200. A
  // speed that keeps wavering is accepted after six settle times, 30 seconds for a settle time of
  // 5, so the run cannot hang here.
  if (!settled && now_s - run.since < 6 * run.settle) return;
  // Starts a new measurement: the clock restarts and the last speed is dropped, so a reading at
  // the old duty is not compared with one at the new.
  auto hold = [&](double duty) {
    run.duty = std::clamp(duty, 0.0, 100.0);
    run.since = now_s;
    run.lastRpm.reset();
    WriteDuty(fan, run.duty);
  };
  char buf[160];
  switch (run.step) {
    case CalibrationRun::Step::Top:
      if (*rpm == 0) return EndCalibration(fan, "aborted: the fan does not turn at full duty");
      run.topRpm = *rpm;
      run.down.push_back({100, *rpm});
      run.step = CalibrationRun::Step::Down;
      std::snprintf(buf, sizeof buf, "top speed %d RPM; lowering the duty", *rpm);
      fan.calibrationText = buf;
      hold(100 - run.stepSize);
      return;
    case CalibrationRun::Step::Down:
      std::snprintf(buf, sizeof buf, "lowering: %s gives %d RPM", Percent(run.duty).c_str(), *rpm);
      fan.calibrationText = buf;
      // With a top speed of 1500 RPM, 600 RPM at 25% is recorded as turning and 40 RPM at 20% as
      // standing, so the stop duty becomes 25, the last that kept the fan going.
      if (!run.Stands(*rpm)) {
        run.down.push_back({run.duty, *rpm});
        // The clamp in hold makes the last step land on exactly 0, whatever the step size.
        if (run.duty > 0) return hold(run.duty - run.stepSize);
        run.stop = 0;  // it turns even at 0: it never stops
      } else {
        run.stop = run.down.back().first;
      }
      run.step = CalibrationRun::Step::Halt;
      return hold(0);
    case CalibrationRun::Step::Halt:
      fan.calibrationText = "waiting for the fan to stand still";
      // Waits up to ten settle times for standstill. A fan that still turns then enters Up at duty
      // 0, where it is found turning and gets a start duty of 0.
      if (!run.Stands(*rpm) && now_s - run.since < 10 * run.settle) return;
      run.step = CalibrationRun::Step::Up;
      return hold(run.Stands(*rpm) ? run.stepSize : 0);
    case CalibrationRun::Step::Up: {
      std::snprintf(buf, sizeof buf, "raising from standstill: %s gives %d RPM", Percent(run.duty).c_str(), *rpm);
      fan.calibrationText = buf;
      if (run.Stands(*rpm)) {
        // The duty is clamped to 100, so full duty itself is tried before giving up.
        if (run.duty >= 100) return EndCalibration(fan, "aborted: the fan does not start");
        return hold(run.duty + run.stepSize);
      }
      Calibration c;
      c.start = run.duty;
      // The sweep down may have ended above the duty that starts the fan; the stop duty is kept
      // from exceeding the start duty.
      c.stop = std::min(run.stop, c.start);
      c.topRpm = run.topRpm;
      c.top = 100;
      // The lowest duty that still gives 97 percent of the top speed. With 1500 RPM the line is
      // 1455: 1480 at 95% and 1460 at 90% pass, 1400 at 85% does not, so the top is 90.
      for (const auto& [duty, speed] : run.down)
        if (speed >= kTopSpeedShare * run.topRpm) c.top = std::min(c.top, duty);
      c.top = std::max(c.top, c.start);
      // The measured values are stored as they are, and the fan then gets them combined with its
      // own settings.
      m_calibrations[fan.config.output] = c;
      fan.calibration = EffectiveCalibration(fan.config, m_calibrations);
      std::string saved;
      if (m_saveCalibration) saved = "; " + m_saveCalibration({fan.config.output, c});
      std::snprintf(buf, sizeof buf, "done: start %s, stop %s, top %s (%d RPM)", Percent(c.start).c_str(),
                    Percent(c.stop).c_str(), Percent(c.top).c_str(), c.topRpm);
      return EndCalibration(fan, buf + saved);
    }
  }
}

// Drops a running calibration without EndCalibration, which would first write full duty to a fan
// held before the run. Fans not held are skipped by Release.
void Controller::ReleaseAll() {
  for (auto& f : m_fans) {
    f->calibrating.reset();
    Release(*f);
  }
}

}  // namespace fans
