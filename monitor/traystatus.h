// TrayStatus: the optional tray icon of the monitor program. It shows the worst current state of
// the watched figures (the hardware page's normal or alarm artwork), a tooltip naming each figure
// in alarm, and a desktop notification for each alert. The alert boxes stay as they are: the
// notification goes out as a box opens, for a user whose window is hidden or on another desktop.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "monitorstate.h"
#include "ui.h"

namespace monitor {

// The tooltip when nothing is in alarm, and the heading of the list when something is.
inline constexpr char kTrayAllNormal[] = "All readings are within their limits";
inline constexpr char kTrayInAlarm[] = "In alarm:";
// The entries of the icon's menu.
inline constexpr char kTrayShow[] = "&Show";
inline constexpr char kTrayQuit[] = "&Quit";

// The worst state and the tooltip of what the groups last reported, in the order of AlarmSource.
struct TrayView {
  bool alarm = false;
  std::string toolTip;
};
TrayView SummarizeAlarms(const std::map<AlarmSource, std::vector<std::string>>& inAlarm);

// The notification's text for an alert: its statement, without the advice that follows it.
std::string NotificationText(const std::string& alertText);

class TrayStatus : public AlarmListener {
 public:
  // The icon is shown at once in its normal state. `onShow` runs when the user clicks it or
  // chooses Show from its menu, `onQuit` when they choose Quit.
  TrayStatus(std::function<void()> onShow, std::function<void()> onQuit);

  void InAlarm(AlarmSource source, std::vector<std::string> figures) override;
  void AlertShown(const std::string& text) override;

  const ui::TrayIcon& Icon() const { return m_icon; }
  ui::TrayIcon& Icon() { return m_icon; }

 private:
  void Update();

  ui::TrayIcon m_icon;
  std::map<AlarmSource, std::vector<std::string>> m_inAlarm;
};

}  // namespace monitor
