// The program's table of the sensor library's exports.
#include "sensorlibrary.h"

#include <sys/auxv.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <optional>

namespace monitor {

namespace {

std::optional<readings::Exports>& Installed() {
  static std::optional<readings::Exports> exports;
  return exports;
}

std::string ProgramDirectory() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  path[n] = '\0';
  return std::filesystem::path(path).parent_path().string();
}

}  // namespace

const readings::Exports& SensorLibrary() {
  if (const std::optional<readings::Exports>& exports = Installed()) return *exports;
  return LinkedSensorLibrary();
}

void UseSensorLibrary(const readings::Exports& exports) { Installed() = exports; }

bool OpenProgramSensorLibrary(const std::string& installedLibrary, std::string* error) {
  const bool raised = getauxval(AT_SECURE) != 0;
  const std::vector<std::string> paths =
      raised ? std::vector<std::string>{installedLibrary}
             : readings::SensorLibraryPaths(false, ProgramDirectory());
  readings::Exports exports;
  if (!readings::OpenSensorLibraryFrom(paths, &exports, error)) return false;
  UseSensorLibrary(exports);
  return true;
}

}  // namespace monitor
