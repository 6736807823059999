// The program's table of the sensor library's exports.
#include "sensorlibrary.h"

#include <sys/auxv.h>

#include <optional>

namespace monitor {

namespace {

std::optional<readings::Exports>& Installed() {
  static std::optional<readings::Exports> exports;
  return exports;
}

}  // namespace

const readings::Exports& SensorLibrary() {
  if (const std::optional<readings::Exports>& exports = Installed()) return *exports;
  return LinkedSensorLibrary();
}

void UseSensorLibrary(const readings::Exports& exports) { Installed() = exports; }

bool OpenProgramSensorLibrary(const std::string& installedLibrary, std::string* error) {
  // With raised rights the program's own installed library, which the build names; otherwise
  // the search every front end makes.
  readings::Exports exports;
  const bool opened = getauxval(AT_SECURE) != 0
                          ? readings::OpenSensorLibraryFrom({installedLibrary}, &exports, error)
                          : readings::OpenSensorLibrary(&exports, error);
  if (!opened) return false;
  UseSensorLibrary(exports);
  return true;
}

}  // namespace monitor
