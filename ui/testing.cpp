// Test helpers over the layer's internals.
#include "testing.h"

#include <QCoreApplication>

#include "core_p.h"

namespace ui::testing {

QWidget* WidgetOf(const Window& window) { return detail::Access::Core(window).widget; }

QWidget* WidgetOf(const Control& control) { return detail::Access::WidgetOf(control); }

bool FireTimer(Window& window, int id) {
  if (!window.HasTimer(id)) return false;
  detail::Access::Timer(window, id);
  return true;
}

void SysCommand(PropertySheet& sheet, int id) { detail::Access::SysCommand(sheet, id); }

void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

}  // namespace ui::testing
