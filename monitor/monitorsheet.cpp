// The main property sheet: initialisation, the system-menu commands and the disk and memory
// watch.
#include "monitorsheet.h"

#include "aboutdialog.h"
#include "alerts.h"
#include "figures.h"
#include "resources/resource_ids.h"
#include "sensorworker.h"
#include "services.h"
#include "settings.h"

namespace monitor {

MonitorSheet::MonitorSheet(MonitorState& state, std::string caption, int startPage)
    : ui::PropertySheet(std::move(caption), startPage), m_state(state) {}

bool MonitorSheet::OnInitDialog() {
  // The layer's system menu has no Maximize entry to gray (the sheet cannot be maximised), so
  // only the About entry is added.
  const std::string aboutText = ui::LoadString(kIdsAboutBox);
  if (!aboutText.empty()) AddSystemMenuCommand(IDM_ABOUTBOX, aboutText);
  SetIcon(kIconProgram);
  // The settings are in place before any page window reads them.
  m_state.notifications = LoadNotificationSettings();
  m_state.virtualMemoryLow = 0;
  m_state.physicalMemoryLow = 0;
  SetTimer(kWatchTimerId, kWatchPeriodMs);
  return ui::PropertySheet::OnInitDialog();
}

void MonitorSheet::OnSysCommand(int id) {
  if ((id & 0xFFF0) == IDM_ABOUTBOX) {
    AboutDialog about;
    about.DoModal();
  } else if (id == ui::kScMinimize) {
    ShowMinimized();
  } else {
    ui::PropertySheet::OnSysCommand(id);
  }
}

void MonitorSheet::OnTimer(int id) {
  if (id == kWatchTimerId) OnWatchTimer();
  ui::PropertySheet::OnTimer(id);
}

void MonitorSheet::OnWatchTimer() {
  // Stopped while the pass runs, so no tick arrives while one of its alerts is open.
  KillTimer(kWatchTimerId);
  WatchDrives();
  WatchMemory();
  if (m_watchListener) m_watchListener();
  // In step with the pages' timers, so that their ticks wake the program together.
  SetTimer(kWatchTimerId, SensorWorker::MsToNextTick(kWatchPeriodMs));
}

void MonitorSheet::ShowAlert(const std::string& text) {
  MessageBox(text, kAlertCaption, ui::MessageIcon::Exclamation, ui::MessageButtons::Ok);
}

void MonitorSheet::Alert(const std::string& text) {
  if (m_state.listener) m_state.listener->AlertShown(text);
  MessageBox(text, kAlertCaption, ui::MessageIcon::Exclamation, ui::MessageButtons::Ok);
}

void MonitorSheet::WatchDrives() {
  sys::VolumeTable& volumes = sys::Volumes();
  std::vector<std::string> inAlarm;
  for (const sys::Volume& volume : volumes.List()) {
    // Only fixed drives are judged; a remote one could keep the query waiting on its server.
    if (volume.kind != sys::DriveKind::Fixed) continue;
    const std::optional<sys::VolumeSpace> space = volumes.Space(volume.rootPath);
    if (!space) continue;
    const uint8_t low =
        DriveLowByMegabytes(space->totalBytes(), space->freeBytes(), m_state.notifications.hdLimit)
            ? 1
            : 0;
    if (low) inAlarm.push_back("Drive " + volume.rootPath + ": low on free space");
    uint8_t& lastLow = m_state.driveLow[volume.rootPath];
    if (low == lastLow) continue;
    if (m_state.notifications.hdcheck != 0 && low) {
      Alert(FormatAlert(kDiskAlertFormat, volume.rootPath));
    }
    lastLow = low;
  }
  if (m_state.listener) m_state.listener->InAlarm(AlarmSource::Drives, std::move(inAlarm));
}

void MonitorSheet::WatchMemory() {
  const sys::MemoryStatus forVirtual = sys::Memory().Query();
  const int32_t virtualLow = MemoryLow(forVirtual.totalVirtual, forVirtual.availableVirtual,
                                       m_state.notifications.memLimit)
                                 ? 1
                                 : 0;
  if (virtualLow != m_state.virtualMemoryLow) {
    if (m_state.notifications.memcheck != 0 && virtualLow) Alert(kMemoryAlertText);
    // Either way the memory page comes to the front; without the hardware page there is no
    // page 2 but the Sensors page, which stays where it is.
    const ui::PropertyPage* page = GetPage(kMemoryPageIndex);
    if (page && page->TemplateId() == kIddMemoryPage) SetActivePage(kMemoryPageIndex);
    m_state.virtualMemoryLow = virtualLow;
  }

  const sys::MemoryStatus forPhysical = sys::Memory().Query();
  const int32_t physicalLow = MemoryLow(forPhysical.totalPhysical, forPhysical.availablePhysical,
                                        m_state.notifications.memLimit)
                                  ? 1
                                  : 0;
  if (physicalLow != m_state.physicalMemoryLow) {
    if (m_state.notifications.memcheck != 0 && physicalLow) Alert(kMemoryAlertText);
    m_state.physicalMemoryLow = physicalLow;
  }
  if (m_state.listener) {
    std::vector<std::string> inAlarm;
    if (virtualLow) inAlarm.emplace_back("Virtual memory: low");
    if (physicalLow) inAlarm.emplace_back("Physical memory: low");
    m_state.listener->InAlarm(AlarmSource::Memory, std::move(inAlarm));
  }
}

}  // namespace monitor
