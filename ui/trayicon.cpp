// The tray icon on QSystemTrayIcon.
#include "trayicon.h"

#include <QMenu>
#include <QSystemTrayIcon>

#include "core_p.h"
#include "resources.h"

namespace ui {

struct TrayIcon::Impl {
  // The menu outlives the icon that shows it.
  QMenu menu;
  QMenu choices;  // SetMenuChoices
  QSystemTrayIcon icon;
  int iconId = 0;
  std::function<void()> onActivated;
};

TrayIcon::TrayIcon() : m_impl(std::make_unique<Impl>()) {
  QObject::connect(&m_impl->icon, &QSystemTrayIcon::activated,
                   [impl = m_impl.get()](QSystemTrayIcon::ActivationReason reason) {
                     // The context menu has its own meaning; every other activation is a click.
                     if (reason == QSystemTrayIcon::Context) return;
                     if (impl->onActivated) impl->onActivated();
                   });
}

TrayIcon::~TrayIcon() = default;

bool TrayIcon::Available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

bool TrayIcon::SetIcon(int iconId) {
  if (!HasIcon(iconId)) return false;
  if (iconId == m_impl->iconId) return true;
  m_impl->iconId = iconId;
  m_impl->icon.setIcon(detail::IconResource(iconId));
  return true;
}

int TrayIcon::IconId() const { return m_impl->iconId; }

void TrayIcon::SetToolTip(const std::string& text) {
  const QString tip = QString::fromStdString(text);
  if (tip != m_impl->icon.toolTip()) m_impl->icon.setToolTip(tip);
}

std::string TrayIcon::ToolTip() const { return m_impl->icon.toolTip().toStdString(); }

void TrayIcon::Show() { m_impl->icon.show(); }

bool TrayIcon::IsShown() const { return m_impl->icon.isVisible(); }

void TrayIcon::Notify(const std::string& title, const std::string& text) {
  if (!m_impl->icon.isVisible()) return;
  m_impl->icon.showMessage(QString::fromStdString(title), QString::fromStdString(text),
                           QSystemTrayIcon::Warning);
}

void TrayIcon::SetActivationHandler(std::function<void()> handler) {
  m_impl->onActivated = std::move(handler);
}

void TrayIcon::AddMenuCommand(const std::string& text, std::function<void()> handler) {
  QAction* action = m_impl->menu.addAction(QString::fromStdString(text));
  QObject::connect(action, &QAction::triggered, action, [handler = std::move(handler)] {
    if (handler) handler();
  });
  if (!m_impl->icon.contextMenu()) m_impl->icon.setContextMenu(&m_impl->menu);
}

void TrayIcon::SetMenuChoices(const std::string& title, const std::vector<std::string>& choices,
                              const std::string& checked, std::function<void(const std::string&)> handler) {
  QMenu& sub = m_impl->choices;
  sub.clear();
  sub.setTitle(QString::fromStdString(title));
  m_impl->menu.removeAction(sub.menuAction());
  if (choices.empty()) return;
  for (const std::string& choice : choices) {
    QAction* action = sub.addAction(QString::fromStdString(choice));
    action->setCheckable(true);
    action->setChecked(choice == checked);
    QObject::connect(action, &QAction::triggered, action, [handler, choice] {
      if (handler) handler(choice);
    });
  }
  const QList<QAction*> actions = m_impl->menu.actions();
  m_impl->menu.insertMenu(actions.isEmpty() ? nullptr : actions.front(), &sub);
  if (!m_impl->icon.contextMenu()) m_impl->icon.setContextMenu(&m_impl->menu);
}

std::vector<std::string> TrayIcon::MenuChoices() const {
  std::vector<std::string> texts;
  for (const QAction* action : m_impl->choices.actions()) texts.push_back(action->text().toStdString());
  return texts;
}

bool TrayIcon::ChooseMenuChoice(const std::string& choice) {
  for (QAction* action : m_impl->choices.actions())
    if (action->text().toStdString() == choice) {
      action->trigger();
      return true;
    }
  return false;
}

std::vector<std::string> TrayIcon::MenuCommands() const {
  std::vector<std::string> texts;
  for (const QAction* action : m_impl->menu.actions()) texts.push_back(action->text().toStdString());
  return texts;
}

bool TrayIcon::ChooseMenuCommand(int index) {
  const QList<QAction*> actions = m_impl->menu.actions();
  if (index < 0 || index >= actions.size()) return false;
  actions[index]->trigger();
  return true;
}

void TrayIcon::Click() { emit m_impl->icon.activated(QSystemTrayIcon::Trigger); }

}  // namespace ui
