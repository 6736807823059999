// CPS, the program's main window: the modal property sheet that hosts the pages, carries the
// About entry and the program icon, and once a second watches the fixed disks and the memory.
// CAboutDlg is the About box it opens.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "ui.h"

// The last low state of each fixed drive, keyed by its root path, so that a drive keeps its own
// state whichever other drives answer on a tick. Process-wide, empty at start.
extern std::map<std::string, uint8_t> DriveLowFlags;
// The last low states of virtual and of physical memory, 0 or 1.
extern int32_t VirtualMemoryLow;
extern int32_t PhysicalMemoryLow;
// 1 when the system counts as the NT platform; the drive page picks its size road by it.
extern int32_t PlatformIsNT;

// The system-menu command of the About entry (ids with the low four bits cleared equal to it).
inline constexpr int IDM_ABOUTBOX = 0x10;
// The sheet's watch timer and its period.
inline constexpr int kWatchTimerId = 1;
inline constexpr int kWatchPeriodMs = 1000;
// The page the watch brings to the front when the virtual-memory state changes.
inline constexpr int kMemoryPageIndex = 2;

class CAboutDlg : public ui::Dialog {
 public:
  CAboutDlg();
};

class CPS : public ui::PropertySheet {
 public:
  explicit CPS(std::string caption, int startPage = 0);

  // One pass of the watch: the fixed disks, then virtual and physical memory, alerting on each
  // change into the low state. Runs with the sheet's timer stopped.
  void OnWatchTimer();

 protected:
  bool OnInitDialog() override;
  void OnTimer(int id) override;
  void OnSysCommand(int id) override;

 private:
  void WatchDrives();
  void WatchMemory();
  void Alert(const std::string& text);
};
