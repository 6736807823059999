// The kernel's hwmon chips read through libsensors, the library lm-sensors' `sensors` uses, so the
// user's /etc/sensors3.conf and /etc/sensors.d/* apply exactly as they do there: labels, compute
// expressions, ignore lines, and set statements on request.
//
// libsensors keeps one process-wide state (sensors_init / sensors_cleanup), so at most one
// HwmonSource is open at a time; Open refuses a second one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "hwmon_model.h"

namespace kernel {

class HwmonSource {
 public:
  // `configPath` empty: libsensors' own defaults (/etc/sensors3.conf, else /etc/sensors.conf, then
  // every file of /etc/sensors.d). A missing or unparsable file named here, or a /sys that is not
  // sysfs, gives nullptr and the reason in `error`.
  static std::unique_ptr<HwmonSource> Open(const std::string& configPath, std::string* error);
  ~HwmonSource();
  HwmonSource(const HwmonSource&) = delete;
  HwmonSource& operator=(const HwmonSource&) = delete;

  // Every chip libsensors found, each feature the configuration does not ignore, and every
  // subfeature with its value read now.
  std::vector<Chip> Read() const;

  // Runs the configuration's set statements on every chip, as `sensors -s` does; one line per chip
  // that refused (writing limits needs root). Empty when every statement was written.
  std::vector<std::string> ApplySets();

  // What libsensors found wrong in the configuration while reading past it ("line 2: syntax
  // error"), one line each; as `sensors` does, the statements it could parse still apply.
  const std::string& ConfigWarnings() const { return m_configWarnings; }

 private:
  HwmonSource() = default;
  std::string m_configWarnings;
};

}  // namespace kernel
