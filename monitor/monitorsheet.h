// MonitorSheet, the program's main window: the modal property sheet that hosts the pages,
// carries the About entry and the program icon, and once a second watches the fixed disks and
// the memory.
#pragma once

#include <functional>
#include <string>

#include "monitorstate.h"
#include "ui.h"

namespace monitor {

// The system-menu command of the About entry (ids with the low four bits cleared equal to it).
inline constexpr int IDM_ABOUTBOX = 0x10;
// The sheet's watch timer and its period.
inline constexpr int kWatchTimerId = 1;
inline constexpr int kWatchPeriodMs = 1000;
// The page the watch brings to the front when the virtual-memory state changes.
inline constexpr int kMemoryPageIndex = 2;

class MonitorSheet : public ui::PropertySheet {
 public:
  // `state` outlives the sheet; its window loads the notification settings into it.
  MonitorSheet(MonitorState& state, std::string caption, int startPage = 0);

  // One pass of the watch: the fixed disks, then virtual and physical memory, alerting on each
  // change into the low state. Runs with the sheet's timer stopped.
  void OnWatchTimer();
  // Runs at the end of every watch pass: for a page that reads before its window exists.
  void SetWatchListener(std::function<void()> listener) { m_watchListener = std::move(listener); }
  // An alert of the program in the sheet's box (the tray hears of it first through the state's
  // listener only when the caller tells it).
  void ShowAlert(const std::string& text);

 protected:
  bool OnInitDialog() override;
  void OnTimer(int id) override;
  void OnSysCommand(int id) override;

 private:
  void WatchDrives();
  void WatchMemory();
  void Alert(const std::string& text);

  MonitorState& m_state;
  std::function<void()> m_watchListener;
};

}  // namespace monitor
