// The fan controller as mbsensed runs it: on a thread of its own that ticks at the configured
// interval, its state behind one lock, and the fan requests of the protocol answered from it.
// Starting, it first gives back whatever a killed predecessor left in the state file.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "config_files.h"
#include "controller.h"
#include "fan_protocol.h"

namespace fans {

struct FanServiceSettings {
  ConfigPaths paths;
  std::string statePath = kDefaultStatePath;
};

class FanService {
 public:
  FanService(FanServiceSettings settings, OutputCatalog& catalog, TemperatureSource& temperatures,
             Clock& clock, LogSink log);
  // Stops and gives every output back.
  ~FanService();
  FanService(const FanService&) = delete;
  FanService& operator=(const FanService&) = delete;

  // Restores a predecessor's leftovers and loads the configuration (opening its outputs).
  void Prepare();
  // Starts the ticks, on a thread of their own.
  void StartTicking();
  // Both.
  void Start() {
    Prepare();
    StartTicking();
  }
  // Ends the ticks and writes every output back.
  void Stop();
  // Reads the configuration again (the reload request, or SIGHUP).
  Outcome Reload();

  // `refusal` is set when the caller may not change anything; a change is then refused with it,
  // and a list says that the caller's view is read-only. `changeGroup`: the group whose members
  // may change, for the list to name.
  wire::Answer Handle(const wire::Request& request, const std::optional<std::string>& refusal,
                      const std::string& changeGroup = {});

 private:
  void Run();

  FanServiceSettings m_settings;
  OutputCatalog& m_catalog;
  LogSink m_log;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stopping = false;
  std::string m_configProblem;  // why no configuration is loaded, if none is
  std::unique_ptr<Controller> m_controller;
  std::thread m_thread;
  bool m_restored = false;  // the predecessor's leftovers are back (or there were none)
};

}  // namespace fans
