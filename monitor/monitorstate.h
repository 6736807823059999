// What the monitor program remembers while it runs: the notification settings in effect and the
// last state it saw of every watched figure, so that an alert shows once on each change into a
// bad state. The application owns one; the sheet and the pages are handed it when they are made.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "machine_sample.h"

namespace monitor {

// The groups of watched figures, each reported whole after the pass that reads it. Readings are
// those of the kernel's chips.
enum class AlarmSource { Voltages, Temperatures, Fans, Readings, Drives, Memory };

// Told, after each pass, which figures of a group are in alarm (one line each, such as
// "CPU A Fan: 0 RPM"), and of each alert just before its box opens. The optional tray icon
// listens; by default nothing does and the program behaves as without it.
class AlarmListener {
 public:
  virtual ~AlarmListener() = default;
  virtual void InAlarm(AlarmSource source, std::vector<std::string> figures) = 0;
  virtual void AlertShown(const std::string& text) = 0;
};

struct NotificationValues {
  int32_t hdcheck = 0;   // 0: no disk alert; otherwise show it
  int32_t hdLimit = 0;   // a fixed disk is low when its free space is below this percentage
  int32_t memcheck = 0;  // 0: no memory alert; otherwise show it
  int32_t memLimit = 0;  // memory is low when what is available is below this percentage
};

struct MonitorState {
  // Zero until the sheet loads them as its window is made. Values are used as stored, without a
  // range check: a limit of 0 makes nothing low, one of 150 makes everything low.
  NotificationValues notifications;
  // The last low state of each fixed drive, keyed by its root path, so that a drive keeps its
  // own state whichever other drives answer on a tick.
  std::map<std::string, uint8_t> driveLow;
  // The last low states of virtual and of physical memory, 0 or 1.
  int32_t virtualMemoryLow = 0;
  int32_t physicalMemoryLow = 0;
  // The last alarm status read for each row of the hardware page, by the reading's id; 0 until
  // first read and never reset while the program runs.
  std::map<std::string, int32_t> lastAlarm;
  // The kernel chips' readings in alarm at the last pass (muted ones too), so that each alerts
  // once per excursion.
  std::set<readings::ReadingKey> readingsInAlarm;
  // Not owned; null unless the tray icon is on.
  AlarmListener* listener = nullptr;
};

}  // namespace monitor
