// Test helpers: the widgets behind windows and controls, timer ticks without waiting, and the
// system menu's commands. Only tests include this; they link the ui_testing target.
#pragma once

class QWidget;

namespace ui {
class Control;
class PropertySheet;
class Window;

namespace testing {

QWidget* WidgetOf(const Window& window);
QWidget* WidgetOf(const Control& control);
// Runs OnTimer(id) as a tick of the running timer does; false, and nothing run, when timer id is
// not running on the window.
bool FireTimer(Window& window, int id);
// Chooses a system-menu entry as the sheet's menu does.
void SysCommand(PropertySheet& sheet, int id);
// Deletes the widgets of windows that have closed (they go once their last handler returned).
void FlushDeletes();

}  // namespace testing
}  // namespace ui
