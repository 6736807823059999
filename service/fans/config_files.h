// The configuration as files: fans.toml and the measured values of calibration.toml, read,
// validated and handed to the controller as one. A file with a mistake changes nothing.
#pragma once

#include <string>

#include "controller.h"

namespace fans {

struct ConfigPaths {
  std::string config = kDefaultConfigPath;
  std::string calibration = kDefaultCalibrationPath;
};

// Reads both files and loads them; on any mistake the controller keeps what it runs and the
// outcome lists every mistake, one a line.
Outcome LoadConfigFiles(Controller& controller, const ConfigPaths& paths);

// Adds (or replaces) one output's measured values in the calibration file, atomically.
std::string SaveCalibration(const std::string& path, const CalibrationResult& result);

}  // namespace fans
