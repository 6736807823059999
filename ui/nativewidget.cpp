// The widget behind a window, reached through the window's core.
#include "nativewidget.h"

#include "core_p.h"

namespace ui {

QWidget* NativeWidget(const Window& window) { return detail::Access::Core(window).widget; }

}  // namespace ui
