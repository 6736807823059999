// The start-up routine of the monitor program.
#include "monitorapp.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "drivepage.h"
#include "hardwarepage.h"
#include "fanspage.h"
#include "machinefeed.h"
#include "memorypage.h"
#include "monitorsheet.h"
#include "programinfo.h"
#include "readingalerts.h"
#include "resources/resource_ids.h"
#include "sensorlibrary.h"
#include "sensorpreferences.h"
#include "sensorspage.h"
#include "sensorworker.h"
#include "services.h"
#include "settings.h"
#include "traystatus.h"

namespace monitor {

namespace {

// Where the running copy listens for a second copy's request to show itself: beside the guard's
// lock file, in the user's private runtime directory.
std::optional<std::string> ActivationSocketPath(std::string* error) {
  const std::optional<std::string> directory = sys::LockDirectory(error);
  if (!directory) return std::nullopt;
  return *directory + "/" + kInstanceGuardName + ".socket";
}

// A second copy asks the running one to bring its window forward, then ends as before.
[[noreturn]] void HandOverToTheRunningCopy() {
  std::string error;
  const std::optional<std::string> socket = ActivationSocketPath(&error);
  if (socket && ui::RequestActivation(*socket)) {
    std::fprintf(stderr, "%s: already running; its window was brought to the front\n",
                 kProgramName);
  } else {
    std::fprintf(stderr,
                 "%s: already running, but the running copy did not answer the request to show "
                 "its window\n",
                 kProgramName);
  }
  ui::ExitProcess(1);
}

}  // namespace

std::unique_ptr<TrayStatus> MakeTray(MonitorSheet& sheet) {
  auto tray = std::make_unique<TrayStatus>([&sheet] { sheet.BringToFront(); },
                                           [&sheet] { sheet.Close(); });
  // The program lives on in the tray: closing the window hides it there.
  sheet.SetHideOnClose(true);
  return tray;
}

std::unique_ptr<ReadingAlerts> WatchReadingAlarms(MonitorState& state, MonitorSheet& sheet,
                                                  MachineFeed& feed,
                                                  const SensorPreferences& preferences) {
  auto alerts = std::make_unique<ReadingAlerts>(
      state, [&sheet](const std::string& text) { sheet.ShowAlert(text); });
  alerts->SetMuted([&preferences](const readings::ReadingKey& key) {
    return preferences.IsMuted(key);
  });
  alerts->SetTemperatureUnit([&preferences] { return preferences.Temperature(); });
  alerts->Follow(feed);
  return alerts;
}

void AddSheetPages(MonitorSheet& sheet, int32_t hardwareKind, HardwarePage& hardwarePage,
                   DrivePage& drivePage, MemoryPage& memoryPage) {
  if (hardwareKind != 0) sheet.AddPage(hardwarePage);
  sheet.AddPage(drivePage);
  sheet.AddPage(memoryPage);
}

bool MonitorApp::InitInstance() {
  // The guard is held until the process ends, also on the companion's exit path below.
  const sys::GuardOutcome guard = sys::InstanceGuards().Hold(kInstanceGuardName);
  if (guard.result == sys::GuardResult::Failed) {
    ui::MessageBox(nullptr, "Error creating mapping", "Test", ui::MessageIcon::None,
                   ui::MessageButtons::Ok);
    ui::ExitProcess(1);
  }
  if (guard.result == sys::GuardResult::AlreadyHeld) HandOverToTheRunningCopy();

  const readings::Exports& library = SensorLibrary();
  int32_t signatureBoard = 0;
  SensorWorker::Instance().Run([&] { library.W_IsQXR(&signatureBoard); });
  if (signatureBoard != 0) {
    // This copy ends either way; the user is told which program took over, or why none did.
    if (sys::Launcher().Launch(m_companionProgram)) {
      std::fprintf(stderr,
                   "%s: this board's BIOS carries the maker's signature; started %s, which takes "
                   "over\n",
                   kProgramName, m_companionProgram.c_str());
    } else {
      std::fprintf(stderr,
                   "%s: this board's BIOS carries the maker's signature, but %s, which takes "
                   "over on it, could not be started: %s is not installed as an executable "
                   "program, or the system refused to start it\n",
                   kProgramName, kCompanionProgram, m_companionProgram.c_str());
    }
    ui::ExitProcess(1);
  }

  RegisterMonitorResources();
  ui::SetDesktopIdentity(kDesktopEntryId, kDesktopEntryId);
  MonitorSheet sheet(m_state, kSheetCaption, 0);
  // Off by default: the alert boxes alone, as without a desktop. Made before the pages, which
  // report to it from their first refresh, and ended after them.
  std::unique_ptr<TrayStatus> tray;
  if (m_trayRequested || LoadTraySetting()) {
    if (ui::TrayIcon::Available()) {
      tray = MakeTray(sheet);
      m_state.listener = tray.get();
    } else {
      std::fprintf(stderr,
                   "%s: the desktop has no notification area; the tray icon and its "
                   "notifications are off\n",
                   kProgramName);
    }
  }
  int32_t kind = 0;
  SensorWorker::Instance().Run([&] { library.W_IsHWM(&kind); });
  // Each tick's reads are made just ahead of it, so that a tick applies them at once.
  SensorWorker::Instance().SetReadAhead(true);
  HardwarePage hardwarePage(m_state);
  DrivePage drivePage(m_state);
  MemoryPage memoryPage(m_state);
  AddSheetPages(sheet, kind, hardwarePage, drivePage, memoryPage);
  // One pass over the whole machine a watch tick, on the sensor worker, for every view of it;
  // the machine is opened there at the first tick, once the window is up.
  readings::MachineOptions machineOptions;
  machineOptions.library = library;
  MachineFeed feed(MachineFeed::OpenMachine(std::move(machineOptions)));
  sheet.SetWatchListener([&feed] { feed.Tick(); });
  // After the three pages: every sensor of the machine, or why there is none; its history and
  // extremes count from the start, not from the tab's first showing. The window may grow, and
  // the Sensors page takes the room (the other pages keep the layout of their templates); it
  // opens as large and where the user last left it.
  SensorsPage sensorsPage(m_state, feed);
  sheet.AddPage(sensorsPage);
  // Every fan output and its control, through the hardware service; its profiles in the tray.
  FansPage fansPage(m_state, feed);
  sheet.AddPage(fansPage);
  if (tray) AddFanProfilesToTray(tray->Icon(), fansPage);
  sheet.SetGeometryFile(WindowGeometryPath());
  // The kernel chips' readings warn as the hardware page's do, in the sheet's box; those the user
  // muted on the Sensors page never do.
  const std::unique_ptr<ReadingAlerts> readingAlerts =
      WatchReadingAlarms(m_state, sheet, feed, SensorPreferences::Instance());
  // Made after the sheet, so it stops listening before the sheet goes.
  ui::ActivationListener listener;
  std::string error;
  const std::optional<std::string> socket = ActivationSocketPath(&error);
  if (!socket || !listener.Listen(*socket, &error)) {
    std::fprintf(stderr, "%s: another copy will not be able to bring this window forward: %s\n",
                 kProgramName, error.c_str());
  }
  listener.SetHandler([&sheet] { sheet.BringToFront(); });
  sheet.DoModal();
  m_state.listener = nullptr;
  // The pages and the sheet end here in reverse order: sensors, memory, drive, hardware, sheet.
  return true;
}

}  // namespace monitor
