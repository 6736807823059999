// The Qt widget behind a window of the layer, for pages made of plain Qt models, views and
// layouts: such a page puts its own layout on the widget its template was built in.
#pragma once

class QWidget;

namespace ui {

class Window;

// The widget the window is built in; nullptr while the window does not exist.
QWidget* NativeWidget(const Window& window);

}  // namespace ui
