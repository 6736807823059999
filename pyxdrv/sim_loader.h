// Reaching the simulator: opened by a fixed path beside the driver library in the shared build,
// linked in for in-process tests.
#pragma once

#include <memory>
#include <string>

#include "backend.h"
#include "settings.h"
#include "sim_entry.h"

namespace pyxdrv {

// The simulator's entry, or nullptr with *error saying why it cannot be reached.
SimEntry FindSimEntry(std::string* error);

// The backend serving settings.simBoard; absent hardware when it cannot be served, after saying
// why once on standard error.
std::shared_ptr<Backend> OpenSimulatedBoard(const DriverSettings& settings);

}  // namespace pyxdrv
