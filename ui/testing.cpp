// Test helpers over the layer's internals.
#include "testing.h"

#include <QCoreApplication>

#include "core_p.h"
#include "propertysheet.h"

namespace ui::detail {

struct SheetTesting {
  static void SysCommand(PropertySheet& sheet, int id) { sheet.OnSysCommand(id); }
};

}  // namespace ui::detail

namespace ui::testing {

QWidget* WidgetOf(const Window& window) { return detail::Access::Core(window).widget; }

QWidget* WidgetOf(const Control& control) { return detail::Access::WidgetOf(control); }

bool FireTimer(Window& window, int id) {
  if (!window.HasTimer(id)) return false;
  detail::Access::Timer(window, id);
  return true;
}

void SysCommand(PropertySheet& sheet, int id) { detail::SheetTesting::SysCommand(sheet, id); }

void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

}  // namespace ui::testing
