// The tray icon's state, tooltip and notifications.
#include "traystatus.h"

#include "alerts.h"
#include "resources/resource_ids.h"

namespace monitor {

TrayView SummarizeAlarms(const std::map<AlarmSource, std::vector<std::string>>& inAlarm) {
  TrayView view;
  std::string lines;
  for (const auto& [source, figures] : inAlarm) {
    for (const std::string& figure : figures) {
      lines += "\n" + figure;
      view.alarm = true;
    }
  }
  view.toolTip = std::string(kAlertCaption) + "\n" + (view.alarm ? kTrayInAlarm + lines
                                                                  : std::string(kTrayAllNormal));
  return view;
}

std::string NotificationText(const std::string& alertText) {
  // The statement is the first paragraph; its lines are joined into one sentence run.
  std::string statement = alertText.substr(0, alertText.find("\n\n"));
  for (char& c : statement) {
    if (c == '\n') c = ' ';
  }
  return statement;
}

TrayStatus::TrayStatus(std::function<void()> onShow, std::function<void()> onQuit) {
  m_icon.SetActivationHandler(onShow);
  m_icon.AddMenuCommand(kTrayShow, std::move(onShow));
  m_icon.AddMenuCommand(kTrayQuit, std::move(onQuit));
  Update();
  m_icon.Show();
}

void TrayStatus::InAlarm(AlarmSource source, std::vector<std::string> figures) {
  m_inAlarm[source] = std::move(figures);
  Update();
}

void TrayStatus::AlertShown(const std::string& text) {
  m_icon.Notify(kAlertCaption, NotificationText(text));
}

void TrayStatus::Update() {
  const TrayView view = SummarizeAlarms(m_inAlarm);
  m_icon.SetIcon(view.alarm ? kIconAlarm : kIconNormal);
  m_icon.SetToolTip(view.toolTip);
}

}  // namespace monitor
