// Serving a simulated board through the simulator's entry.
#include "sim_loader.h"

#include "absent_backend.h"
#include "report.h"

namespace pyxdrv {

std::shared_ptr<Backend> OpenSimulatedBoard(const DriverSettings& settings) {
  std::string error;
  const SimEntry entry = FindSimEntry(&error);
  if (entry == nullptr) {
    StderrReporter().Once("simulated board " + settings.simBoard + " not served: " + error);
    return std::make_shared<AbsentBackend>(settings.simRealTime);
  }
  SimRequest request;
  request.boardPath = settings.simBoard.c_str();
  request.tracePath = settings.simTrace.empty() ? nullptr : settings.simTrace.c_str();
  request.realTime = settings.simRealTime;
  request.report = [](const char* message) { StderrReporter().Once(message); };
  Backend* simulated = entry(&request);
  if (simulated == nullptr) return std::make_shared<AbsentBackend>(settings.simRealTime);
  return std::shared_ptr<Backend>(simulated);
}

}  // namespace pyxdrv
