// MonitorApp, the program's application object: its start-up routine takes the single-instance
// guard (a second copy asks the running one to bring its window forward), hands over to the
// companion program on the maker's own boards, and runs the sheet. It owns the program's state
// for as long as the sheet runs. Its questions to the sensor library (the signature board, the
// kind of hardware) are asked on the sensor worker, as every library call of the program is.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "monitorstate.h"
#include "ui.h"

namespace monitor {

class MonitorSheet;
class HardwarePage;
class DrivePage;
class MemoryPage;
class TrayStatus;
class ReadingAlerts;
class MachineFeed;
class SensorPreferences;

// The guard's name: one copy of the program runs at a time.
inline constexpr char kInstanceGuardName[] = "Brovik";
// The program that takes over on boards whose BIOS carries the maker's signature, by its file
// name; the application starts it by the absolute path it is given, never through PATH.
inline constexpr char kCompanionProgram[] = "qxr.exe";
inline constexpr char kSheetCaption[] = "Brovik (Telquist)";

// The pages in the sheet's order: the hardware monitor page only when the library found
// monitoring hardware (a non-zero kind), then the drive page and the memory page.
void AddSheetPages(MonitorSheet& sheet, int32_t hardwareKind, HardwarePage& hardwarePage,
                   DrivePage& drivePage, MemoryPage& memoryPage);

// The tray icon of a sheet: a click or its Show entry brings the sheet back (also hidden or
// minimised), Quit ends it; closing the sheet then only hides it.
std::unique_ptr<TrayStatus> MakeTray(MonitorSheet& sheet);

// The alerts of the kernel chips' readings, in the sheet's box, for every pass of `feed`; the
// readings `preferences` mutes never warn, and temperatures are written in its unit. The feed
// and the preferences outlive the alerts.
std::unique_ptr<ReadingAlerts> WatchReadingAlarms(MonitorState& state, MonitorSheet& sheet,
                                                  MachineFeed& feed,
                                                  const SensorPreferences& preferences);

class MonitorApp : public ui::Application {
 public:
  // The tray icon for this run (--tray); without it the "TrayIcon" setting decides.
  void SetTrayRequested(bool requested) { m_trayRequested = requested; }
  // Where the companion program is installed, an absolute path (the program gives it from where
  // it was installed). Until then it is the bare file name, which the launcher refuses to look
  // up on PATH, so on a board with the maker's signature the program only says that it could not
  // be started.
  void SetCompanionProgram(std::string path) { m_companionProgram = std::move(path); }

 protected:
  // Ends the process with exit code 1 when another copy runs (after asking it to show its
  // window), when the guard cannot be created or after starting the companion program; otherwise
  // runs the sheet and returns true.
  bool InitInstance() override;

 private:
  MonitorState m_state;
  bool m_trayRequested = false;
  std::string m_companionProgram = kCompanionProgram;
};

}  // namespace monitor
