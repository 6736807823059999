// What the environment may choose for the driver: a simulated board instead of the hardware, its
// clock and its trace file. A process running with raised rights (set-user-ID, set-group-ID or
// file capabilities) takes none of it: its environment belongs to whoever started it, and a
// board file or trace path chosen there must not steer a program that can drive the hardware.
#pragma once

#include <string>

#include "report.h"

namespace pyxdrv {

struct DriverSettings {
  std::string simBoard;   // PYXDRV_SIM: a board file; empty: the real hardware
  bool simRealTime = true;  // PYXDRV_SIM_CLOCK: "real" (or unset) or "virtual"
  std::string simTrace;   // PYXDRV_SIM_TRACE: a file the accesses are appended to; empty: none
};

using EnvironmentLookup = const char* (*)(const char* name);

// The settings `lookup` gives. With secureExecution every PYXDRV_ variable is ignored, which
// `reporter` says once when any was set; an unknown clock setting is said once and real time kept.
DriverSettings SettingsFromEnvironment(bool secureExecution, EnvironmentLookup lookup,
                                       Reporter& reporter);

// True when the kernel started this process with raised rights (AT_SECURE), as it tells the
// dynamic loader, which then ignores LD_LIBRARY_PATH and the like for the same reason.
bool SecureExecution();

}  // namespace pyxdrv
