// Windows of the layer: the widget behind each, controls by id, timers, handlers.
#include "window.h"

#include <QPushButton>

#include <algorithm>

#include "core_p.h"
#include "dataexchange.h"

namespace ui {
namespace {

// The shortest period a window timer runs at: a shorter one (zero above all) would keep the
// event loop busy with timer events and starve painting and input.
constexpr int kMinimumTimerPeriodMs = 10;

}  // namespace

namespace detail {

QWidget* WindowCore::Find(int id) const {
  if (!widget) return nullptr;
  auto it = controls.find(id);
  return it == controls.end() ? nullptr : it->second.data();
}

void WindowCore::Detach() {
  for (auto& [id, timer] : timers) {
    if (!timer) continue;
    timer->stop();
    timer->deleteLater();  // it may be the very timer whose tick is running
  }
  timers.clear();
  controls.clear();
  if (widget) retired = widget;
  widget = nullptr;
}

QWidget* Access::WidgetOf(const Control& control) {
  std::shared_ptr<WindowCore> core = control.m_core.lock();
  return core ? core->Find(control.m_id) : nullptr;
}

void DispatchClicked(WindowCore& core, int id) {
  if (!core.owner) return;
  auto it = core.clickHandlers.find(id);
  if (it != core.clickHandlers.end()) {
    std::function<void()> handler = it->second;  // the handler may rebind itself
    handler();
    return;
  }
  // The standard commands, when the program binds nothing of its own to them.
  if (id == kIdOk || id == kIdCancel) Access::StandardCommand(*core.owner, id);
}

void DispatchChanged(WindowCore& core, int id) {
  if (!core.owner) return;
  auto it = core.changeHandlers.find(id);
  if (it == core.changeHandlers.end()) return;
  std::function<void()> handler = it->second;
  handler();
}

}  // namespace detail

Window::Window() : m_core(std::make_shared<detail::WindowCore>()) { m_core->owner = this; }

Window::~Window() {
  m_core->owner = nullptr;
  QPointer<QWidget> widget = m_core->widget ? m_core->widget : m_core->retired;
  m_core->Detach();
  // Its handlers and timers point at this window's core, so the widget goes with it.
  delete widget.data();
}

bool Window::HasWindow() const { return m_core->widget != nullptr; }

Control Window::GetDlgItem(int id) const { return Control(m_core, id); }

bool Window::OnStandardCommand(int) { return false; }

bool Window::SetTimer(int id, int periodMs) {
  if (!m_core->widget) return false;
  QPointer<QTimer>& timer = m_core->timers[id];
  if (!timer) {
    timer = new QTimer(m_core->widget);
    detail::WindowCore* core = m_core.get();
    QObject::connect(timer, &QTimer::timeout, timer, [core, id] {
      if (core->owner) detail::Access::Timer(*core->owner, id);
    });
  }
  timer->start(std::max(periodMs, kMinimumTimerPeriodMs));
  return true;
}

// The timer of an id is stopped, not deleted: a page that stops and restarts its timer at every
// tick reuses one QTimer instead of making a new one each second.
bool Window::KillTimer(int id) {
  auto it = m_core->timers.find(id);
  if (it == m_core->timers.end() || !it->second || !it->second->isActive()) return false;
  it->second->stop();
  return true;
}

bool Window::HasTimer(int id) const {
  auto it = m_core->timers.find(id);
  return it != m_core->timers.end() && it->second && it->second->isActive();
}

MessageResult Window::MessageBox(std::string_view text, std::string_view caption,
                                 MessageIcon icon, MessageButtons buttons) const {
  return ui::MessageBox(this, text, caption, icon, buttons);
}

void Window::SetDefID(int id) {
  auto* button = qobject_cast<QPushButton*>(m_core->Find(id));
  if (!button) return;
  button->setDefault(true);
  m_core->defId = id;
}

int Window::GetDefID() const { return m_core->defId; }

void Window::OnTimer(int) {}

void Window::OnClicked(int id, std::function<void()> handler) {
  m_core->clickHandlers[id] = std::move(handler);
}

void Window::OnChanged(int id, std::function<void()> handler) {
  m_core->changeHandlers[id] = std::move(handler);
}

bool DialogWindow::UpdateData(bool saveAndValidate) {
  if (!HasWindow()) return false;
  DataExchange dx(*this, saveAndValidate);
  DoDataExchange(dx);
  return !dx.Failed();
}

void DialogWindow::DoDataExchange(DataExchange&) {}

bool DialogWindow::OnInitDialog() {
  UpdateData(false);
  return true;
}

}  // namespace ui
