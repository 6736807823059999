// The kernel's hwmon chips read through libsensors, the library lm-sensors' `sensors` uses, so the
// user's /etc/sensors3.conf and /etc/sensors.d/* apply exactly as they do there: labels, compute
// expressions, ignore lines, and set statements on request.
//
// libsensors keeps one process-wide state (sensors_init / sensors_cleanup), so at most one
// HwmonSource is open at a time; Open refuses a second one.
//
// Two ways to read: Read() asks libsensors for every subfeature (what `sensors` does once);
// Poll() is for a display or a controller that reads every second or so: inputs, alarm flags and
// the rest from descriptors kept open (pread, one call each), limits and labels again only every
// limits interval or after RefreshLimits(), computed subfeatures through libsensors so their
// values are the configuration's (libsensors does not say which features the configuration
// computes: a feature whose files read other than libsensors' values is taken as computed). At
// most half the process's descriptor limit is kept open; the rest is read through libsensors.
// A chip whose directory goes away or is replaced, or a read
// failing with ENODEV, ENOENT or EIO (its driver unloaded), makes libsensors scan the hwmon
// class again; so does a change of /sys/class/hwmon seen at the limits interval.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "hwmon_model.h"

namespace readings::kernel {

// Sets chip->stableId (see hwmon_model.h) from the chip's device link, unless it has one already.
// Resolving the link costs a readlink for every component of the device's path, so Read and Poll
// leave the id empty and only what prints it asks for it.
void FillStableId(Chip* chip);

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

  using Clock = std::chrono::steady_clock;
  // The chips with every subfeature's value as of now, as Read() gives them: the first call
  // after the chips were scanned gives that scan's full read, later ones read the inputs anew.
  // The reference stays valid until the next call.
  const std::vector<Chip>& Poll(Clock::time_point now = Clock::now());
  // Limits and labels are read again at the next Poll.
  void RefreshLimits();
  // How long Poll keeps limits and labels before it reads them again (30 s unless set).
  void SetLimitsInterval(Clock::duration interval);
  // How many times the hwmon class has been scanned: 1 after Open, one more for each re-scan.
  int Scans() const;
  // Why the last re-scan could not start libsensors again (Poll gives no chips then and tries
  // again at the next limits interval); empty when it could.
  const std::string& RescanError() const;

  // Runs the configuration's set statements on every chip, as `sensors -s` does; one line per chip
  // that refused (writing limits needs root). Empty when every statement was written.
  std::vector<std::string> ApplySets();

  // What libsensors found wrong in the configuration while reading past it ("line 2: syntax
  // error"), one line each; as `sensors` does, the statements it could parse still apply.
  const std::string& ConfigWarnings() const { return m_configWarnings; }

 private:
  struct Poller;
  HwmonSource();
  std::string m_configPath;
  std::string m_configWarnings;
  std::unique_ptr<Poller> m_poll;
};

}  // namespace readings::kernel
