// The simulator library's entry: loads the board file and wraps the machine in a backend.
#include "sim_entry.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "machine.h"
#include "sim_backend.h"
#include "trace_file.h"

extern "C" pyxdrv::Backend* PyxdrvSim_OpenBoard(const pyxdrv::SimRequest* request) {
  using namespace pyxdrv;
  if (request == nullptr || request->report == nullptr) return nullptr;
  if (request->version != kSimEntryVersion) {
    request->report("libpyxdrv_sim.so does not match the driver library beside it; "
                    "the simulated board is not served");
    return nullptr;
  }
  const std::string path = request->boardPath != nullptr ? request->boardPath : "";
  std::string error;
  std::shared_ptr<boardsim::Machine> machine;
  try {
    machine = boardsim::Machine::LoadFile(path, &error);
  } catch (const std::exception& e) {
    error = path + ": " + e.what();
  }
  if (!machine) {
    request->report((error.empty() ? path + ": the board could not be loaded" : error).c_str());
    return nullptr;
  }
  if (request->tracePath != nullptr && *request->tracePath != '\0') {
    if (!WriteTraceTo(*machine, request->tracePath, &error)) request->report(error.c_str());
  }
  std::optional<RealClock> clock;
  if (request->realTime) clock = WallClockFromNow();
  try {
    return new SimBackend(std::move(machine), std::move(clock));
  } catch (const std::exception& e) {
    request->report((path + ": " + e.what()).c_str());
    return nullptr;
  }
}
