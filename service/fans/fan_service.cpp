/*
 * Runs the fan controller on a worker thread and answers protocol requests against the same
 * controller, with one mutex held for each tick, reload, request and final release. Prepare
 * restores what the state file holds and loads the configuration, StartTicking launches the loop
 * only if that restore was complete, and Stop ends the loop before releasing the outputs. Handle
 * turns a request into a controller call and wraps the outcome as a wire answer. The destructor
 * calls Stop, so the thread is joined before the members go.
 */
#include "fan_service.h"

#include <chrono>

namespace fans {

FanService::FanService(FanServiceSettings settings, OutputCatalog& catalog, TemperatureSource& temperatures,
                       Clock& clock, LogSink log)
    : m_settings(std::move(settings)), m_catalog(catalog), m_log(std::move(log)) {
  const std::string calibrationPath = m_settings.paths.calibration;
  LogSink sink = m_log;
  // The callback holds its own copies of the path and the sink instead of capturing this. The text
  // it returns, saved or not, goes back to the controller as well as to the log.
  m_controller = std::make_unique<Controller>(
      catalog, temperatures, clock, m_settings.statePath, m_log,
      [calibrationPath, sink](const CalibrationResult& r) {
        const std::string e = SaveCalibration(calibrationPath, r);
        const std::string text = e.empty() ? "saved to " + calibrationPath : "not saved: " + e;
        sink(r.output + ": calibration " + text);
        return text;
      });
}

FanService::~FanService() { Stop(); }

void FanService::Prepare() {
  const RestoreReport leftovers = RestoreFromState(m_settings.statePath, m_catalog);
  for (const std::string& line : leftovers.lines) m_log("left by the last run: " + line);
  m_restored = leftovers.complete;
  Outcome loaded = Reload();
  m_log(loaded.text);
}

void FanService::StartTicking() {
  if (!m_restored) {
    // Claiming over an output whose original is still unknown would lose that original.
    m_log("fan control stays off until " + m_settings.statePath + " is restored (mbsensed --restore-fans)");
    return;
  }
  // A second call while the thread runs does nothing; assigning over a joinable std::thread would
  // terminate the process.
  if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
}

void FanService::Stop() {
  {
    // Setting the flag under the lock keeps Run from missing the wake-up between testing it and
    // going to sleep. The lock must be dropped before the join, because Run needs it to leave its
    // wait.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_controller) m_controller->ReleaseAll();
}

Outcome FanService::Reload() {
  std::lock_guard<std::mutex> lock(m_mutex);
  Outcome o = m_settings.paths.config.empty()
                  ? Outcome{false, "no fan configuration (--fans-config FILE)"}
                  : LoadConfigFiles(*m_controller, m_settings.paths);
  // A failed reload while fans are still configured leaves the stored problem alone, since that
  // text only explains why there are none.
  if (o.ok) m_configProblem.clear();
  else if (m_controller->config().fans.empty()) m_configProblem = o.text;
  return o;
}

void FanService::Run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_stopping) {
    m_controller->Tick();
    const auto interval = std::chrono::duration<double>(m_controller->Interval());
    // The wait releases the mutex, so requests and reloads get in between ticks. The interval is
    // asked for anew each round, so a changed one applies after the next tick.
    m_wake.wait_for(lock, interval, [this] { return m_stopping; });
  }
}

wire::Answer FanService::Handle(const wire::Request& request, const std::optional<std::string>& refusal,
                                const std::string& changeGroup) {
  using wire::Kind;
  using wire::Status;
  if (wire::Changes(request.kind) && refusal) return {Status::Refused, *refusal};
  // Reload locks the mutex itself and std::mutex is not recursive, so this request has to be
  // handled before the lock below.
  if (request.kind == Kind::Reload) {
    Outcome o = Reload();
    m_log("reload: " + o.text);
    return {o.ok ? Status::Done : Status::Failed, o.text};
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  Controller& c = *m_controller;
  auto answer = [](const Outcome& o) { return wire::Answer{o.ok ? Status::Done : Status::Failed, o.text}; };
  const bool configured = !c.config().fans.empty();
  const std::string unconfigured =
      "no fan is configured: " + (m_configProblem.empty() ? m_settings.paths.config + " names none" : m_configProblem);
  switch (request.kind) {
    case Kind::List: {
      wire::ListDocument list;
      list.profile = c.Profile();
      list.readOnly = refusal.has_value();
      list.changeGroup = changeGroup;
      for (const auto& [name, fans] : c.config().profiles) list.profiles.push_back(name);
      list.outputs = c.Status();
      for (const auto& [name, curve] : c.config().curves) list.curves.push_back(curve);
      return {Status::Done, wire::FormatList(list)};
    }
    case Kind::Set: {
      if (!configured) return {Status::Failed, unconfigured};
      Control control;
      std::string error;
      if (!ParseControl(request.arguments[1], &control, &error)) return {Status::Failed, error};
      return answer(c.SetControl(request.arguments[0], control));
    }
    case Kind::Profile:
      if (!configured) return {Status::Failed, unconfigured};
      return answer(c.SetProfile(request.arguments[0]));
    case Kind::Calibrate:
      if (!configured) return {Status::Failed, unconfigured};
      return answer(c.StartCalibration(request.arguments[0]));
    // Unlike the other changes, an abort is passed on even when no fan is configured.
    case Kind::Abort: return answer(c.AbortCalibration(request.arguments[0]));
    case Kind::Curve: {
      if (!configured) return {Status::Failed, "no fan is configured: " + m_configProblem};
      EditedCurve curve;
      std::string error;
      if (!ParseEditedCurve(request.arguments[1], request.arguments[2], request.arguments[3], &curve, &error))
        return {Status::Failed, error};
      return answer(c.SetCurve(request.arguments[0], curve));
    }
    case Kind::Reload: break;
  }
  return {Status::Failed, "unknown request"};
}

}  // namespace fans
