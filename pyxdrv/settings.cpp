// The driver's settings from the environment.
#include "settings.h"

#include <sys/auxv.h>

#include <array>
#include <string_view>

namespace pyxdrv {
namespace {

constexpr std::array<const char*, 3> kVariables{"PYXDRV_SIM", "PYXDRV_SIM_CLOCK",
                                                 "PYXDRV_SIM_TRACE"};

std::string Value(EnvironmentLookup lookup, const char* name) {
  const char* value = lookup(name);
  return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

DriverSettings SettingsFromEnvironment(bool secureExecution, EnvironmentLookup lookup,
                                       Reporter& reporter) {
  if (secureExecution) {
    for (const char* name : kVariables) {
      if (lookup(name) != nullptr) {
        reporter.Once(
            "running with raised privileges: PYXDRV_SIM, PYXDRV_SIM_CLOCK and PYXDRV_SIM_TRACE "
            "from the environment are ignored");
        break;
      }
    }
    return {};
  }

  DriverSettings settings;
  settings.simBoard = Value(lookup, "PYXDRV_SIM");
  settings.simTrace = Value(lookup, "PYXDRV_SIM_TRACE");
  const std::string clock = Value(lookup, "PYXDRV_SIM_CLOCK");
  if (clock == "virtual") {
    settings.simRealTime = false;
  } else if (!clock.empty() && clock != "real" && !settings.simBoard.empty()) {
    reporter.Once("PYXDRV_SIM_CLOCK=" + clock +
                  " is neither \"real\" nor \"virtual\"; the simulated clock follows real time");
  }
  return settings;
}

bool SecureExecution() { return getauxval(AT_SECURE) != 0; }

}  // namespace pyxdrv
