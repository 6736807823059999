// Modal message boxes. Every box of the program passes through one replaceable hook, so tests
// record and answer them without a window ever blocking.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace ui {

class Window;

enum class MessageIcon { None, Exclamation, Information, Question, Stop };
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
// The numbers of the buttons' command ids, as dialog results use them.
enum class MessageResult { Ok = 1, Cancel = 2, Retry = 4, Yes = 6, No = 7 };

struct MessageBoxRequest {
  const Window* owner = nullptr;  // nullptr: a box without owner
  std::string caption;
  std::string text;
  MessageIcon icon = MessageIcon::None;
  MessageButtons buttons = MessageButtons::Ok;
};

using MessageBoxHook = std::function<MessageResult(const MessageBoxRequest&)>;

// Installs the hook every box goes through and returns the one it replaces. An empty hook puts
// back the real boxes: modal, over their owner, with a nested event loop in which the timers of
// other windows keep running.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

// Shows a box and returns the button that closed it. An empty caption shows the program's title
// (AppTitle()). The text is shown as plain text, exactly as given.
MessageResult MessageBox(const Window* owner, std::string_view text, std::string_view caption = {},
                         MessageIcon icon = MessageIcon::None,
                         MessageButtons buttons = MessageButtons::Ok);

}  // namespace ui
