/*
 * Turns the two files into one all-or-nothing load: both are read and parsed, their errors are
 * gathered into one list, and the controller is called only when that list is empty. In the other
 * direction a finished calibration is merged into its file by parsing it, changing one entry and
 * writing the whole file anew. Failures are returned as text, and for saving an empty string means
 * success.
 */
#include "config_files.h"

#include "atomic_file.h"

namespace fans {
namespace {

constexpr size_t kMaxConfigBytes = 1 << 20;

}  // namespace

Outcome LoadConfigFiles(Controller& controller, const ConfigPaths& paths) {
  const sys::FileRead config = sys::ReadFileCapped(paths.config, kMaxConfigBytes);
  if (config.outcome != sys::ReadOutcome::Ok)
    return {false, paths.config + ": " + config.reason + "; the configuration in use stays"};
  ConfigResult parsed = ParseConfig(config.data, paths.config);
  CalibrationFile measured;
  const sys::FileRead calibration = sys::ReadFileCapped(paths.calibration, kMaxConfigBytes);
  // A missing calibration file is normal and leaves the measured values empty. Another read
  // failure joins the parse errors and so blocks the load.
  if (calibration.outcome == sys::ReadOutcome::Ok) {
    measured = ParseCalibrations(calibration.data, paths.calibration);
  } else if (calibration.outcome != sys::ReadOutcome::Absent) {
    measured.errors.push_back(paths.calibration + ": " + calibration.reason);
  }
  std::vector<std::string> errors = parsed.errors;
  errors.insert(errors.end(), measured.errors.begin(), measured.errors.end());
  if (!errors.empty()) {
    std::string text;
    for (const std::string& e : errors) text += e + "\n";
    return {false, text + "the configuration in use stays"};
  }
  return controller.Load(*parsed.config, measured.outputs);
}

std::string SaveCalibration(const std::string& path, const CalibrationResult& result) {
  CalibrationFile file;
  const sys::FileRead read = sys::ReadFileCapped(path, kMaxConfigBytes);
  if (read.outcome == sys::ReadOutcome::Ok) file = ParseCalibrations(read.data, path);
  else if (read.outcome != sys::ReadOutcome::Absent) return path + ": " + read.reason;
  // A file with mistakes is left for its owner to mend, never overwritten with less.
  if (!file.errors.empty()) return file.errors.front();
  file.outputs[result.output] = result.values;
  std::string text = "# Measured by `mbsensors fans calibrate`; fans.toml's own start, stop and top win.\n";
  for (const auto& [id, values] : file.outputs) text += "\n" + FormatCalibration(id, values);
  std::string error;
  // A bare file name has no directory to make, nor has a file directly under the root, where the
  // slash is at 0.
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !sys::MakeDirectories(path.substr(0, slash), 0755, &error))
    return error;
  if (!sys::ReplaceFileAtomically(path, text, 0644, &error)) return error;
  return {};
}

}  // namespace fans
