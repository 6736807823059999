// The main property sheet: initialisation, the system-menu commands and the disk and memory
// watch.
#include "sheet.h"

#include "alerts.h"
#include "figures.h"
#include "resources/resource_ids.h"
#include "services.h"
#include "settings.h"

std::map<std::string, uint8_t> DriveLowFlags;
int32_t VirtualMemoryLow = 0;
int32_t PhysicalMemoryLow = 0;
int32_t PlatformIsNT = 0;

CAboutDlg::CAboutDlg() : ui::Dialog(monitor::kIddAbout) {}

CPS::CPS(std::string caption, int startPage) : ui::PropertySheet(std::move(caption), startPage) {}

bool CPS::OnInitDialog() {
  // The layer's system menu has no Maximize entry to gray (the sheet cannot be maximised), so
  // only the About entry is added.
  const std::string aboutText = ui::LoadString(monitor::kIdsAboutBox);
  if (!aboutText.empty()) AddSystemMenuCommand(IDM_ABOUTBOX, aboutText);
  SetIcon(monitor::kIconProgram);
  // The settings and the platform are in place before any page window reads them.
  LoadNotificationSettings();
  VirtualMemoryLow = 0;
  PhysicalMemoryLow = 0;
  SetTimer(kWatchTimerId, kWatchPeriodMs);
  PlatformIsNT = sys::Version().Query().isNtPlatform ? 1 : 0;
  return ui::PropertySheet::OnInitDialog();
}

void CPS::OnSysCommand(int id) {
  if ((id & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg about;
    about.DoModal();
  } else if (id == ui::kScMinimize) {
    ShowMinimized();
  } else {
    ui::PropertySheet::OnSysCommand(id);
  }
}

void CPS::OnTimer(int id) {
  if (id == kWatchTimerId) OnWatchTimer();
  ui::PropertySheet::OnTimer(id);
}

void CPS::OnWatchTimer() {
  // Stopped while the pass runs, so no tick arrives while one of its alerts is open.
  KillTimer(kWatchTimerId);
  WatchDrives();
  WatchMemory();
  SetTimer(kWatchTimerId, kWatchPeriodMs);
}

void CPS::Alert(const std::string& text) {
  MessageBox(text, monitor::kAlertCaption, ui::MessageIcon::Exclamation, ui::MessageButtons::Ok);
}

void CPS::WatchDrives() {
  sys::VolumeTable& volumes = sys::Volumes();
  for (const sys::Volume& volume : volumes.List()) {
    // Only fixed drives are judged; a remote one could keep the query waiting on its server.
    if (volume.kind != sys::DriveKind::Fixed) continue;
    const std::optional<sys::VolumeSpace> space = volumes.Space(volume.rootPath);
    if (!space) continue;
    const uint8_t low = monitor::DriveLowByMegabytes(space->totalBytes(), space->freeBytes(),
                                                     NotificationSettings.hdLimit)
                            ? 1
                            : 0;
    uint8_t& lastLow = DriveLowFlags[volume.rootPath];
    if (low == lastLow) continue;
    if (NotificationSettings.hdcheck != 0 && low) {
      Alert(monitor::FormatAlert(monitor::kDiskAlertFormat, volume.rootPath));
    }
    lastLow = low;
  }
}

void CPS::WatchMemory() {
  const sys::MemoryStatus forVirtual = sys::Memory().Query();
  const int32_t virtualLow = monitor::MemoryLow(forVirtual.totalVirtual,
                                                forVirtual.availableVirtual,
                                                NotificationSettings.memLimit)
                                 ? 1
                                 : 0;
  if (virtualLow != VirtualMemoryLow) {
    if (NotificationSettings.memcheck != 0 && virtualLow) Alert(monitor::kMemoryAlertText);
    // Either way the memory page comes to the front; with two tabs there is no page 2.
    SetActivePage(kMemoryPageIndex);
    VirtualMemoryLow = virtualLow;
  }

  const sys::MemoryStatus forPhysical = sys::Memory().Query();
  const int32_t physicalLow = monitor::MemoryLow(forPhysical.totalPhysical,
                                                 forPhysical.availablePhysical,
                                                 NotificationSettings.memLimit)
                                  ? 1
                                  : 0;
  if (physicalLow != PhysicalMemoryLow) {
    if (NotificationSettings.memcheck != 0 && physicalLow) Alert(monitor::kMemoryAlertText);
    PhysicalMemoryLow = physicalLow;
  }
}
