// Message boxes through one hook; the real box is a modal QMessageBox over its owner's window.
#include "messagebox.h"

#include <QApplication>
#include <QMessageBox>

#include <array>
#include <cstdio>

#include "application.h"
#include "core_p.h"

namespace ui {
namespace {

struct IconMap {
  MessageIcon icon;
  QMessageBox::Icon qtIcon;
};
constexpr IconMap kIcons[] = {
    {MessageIcon::None, QMessageBox::NoIcon},
    {MessageIcon::Exclamation, QMessageBox::Warning},
    {MessageIcon::Information, QMessageBox::Information},
    {MessageIcon::Question, QMessageBox::Question},
    {MessageIcon::Stop, QMessageBox::Critical},
};

struct ButtonMap {
  MessageResult result;
  QMessageBox::StandardButton qtButton;
};
constexpr ButtonMap kButtons[] = {
    {MessageResult::Ok, QMessageBox::Ok},       {MessageResult::Cancel, QMessageBox::Cancel},
    {MessageResult::Retry, QMessageBox::Retry}, {MessageResult::Yes, QMessageBox::Yes},
    {MessageResult::No, QMessageBox::No},
};

struct ButtonSet {
  MessageButtons buttons;
  std::array<MessageResult, 3> results;
  int count;
  MessageResult escape;  // what Esc and the close box give
};
constexpr ButtonSet kButtonSets[] = {
    {MessageButtons::Ok, {MessageResult::Ok}, 1, MessageResult::Ok},
    {MessageButtons::OkCancel, {MessageResult::Ok, MessageResult::Cancel}, 2, MessageResult::Cancel},
    {MessageButtons::YesNo, {MessageResult::Yes, MessageResult::No}, 2, MessageResult::No},
    {MessageButtons::YesNoCancel, {MessageResult::Yes, MessageResult::No, MessageResult::Cancel}, 3,
     MessageResult::Cancel},
    {MessageButtons::RetryCancel, {MessageResult::Retry, MessageResult::Cancel}, 2,
     MessageResult::Cancel},
};

QMessageBox::StandardButton QtButton(MessageResult result) {
  for (const ButtonMap& entry : kButtons)
    if (entry.result == result) return entry.qtButton;
  return QMessageBox::Ok;
}

MessageResult RealMessageBox(const MessageBoxRequest& request) {
  const ButtonSet* set = &kButtonSets[0];
  for (const ButtonSet& entry : kButtonSets)
    if (entry.buttons == request.buttons) set = &entry;
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    // No window system to show it on: say it where it can be read.
    std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
    return set->results[0];
  }
  QWidget* parent = nullptr;
  if (request.owner) {
    QWidget* ownerWidget = detail::Access::Core(*request.owner).widget;
    // A box whose owner's window is hidden (a sheet living on in the tray) stands on its own,
    // so that the desktop shows it rather than keeping it with the hidden window.
    if (ownerWidget && !ownerWidget->window()->isHidden()) parent = ownerWidget->window();
  }
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  for (const IconMap& entry : kIcons)
    if (entry.icon == request.icon) icon = entry.qtIcon;
  QMessageBox box(icon, QString::fromStdString(request.caption),
                  QString::fromStdString(request.text), QMessageBox::NoButton, parent);
  // The texts carry angle brackets ("The <C:\> hard drive ..."): never markup.
  box.setTextFormat(Qt::PlainText);
  for (int i = 0; i < set->count; ++i) box.addButton(QtButton(set->results[i]));
  box.setDefaultButton(QtButton(set->results[0]));
  box.setEscapeButton(QtButton(set->escape));
  box.setWindowModality(Qt::ApplicationModal);
  const int clicked = box.exec();
  for (const ButtonMap& entry : kButtons)
    if (entry.qtButton == clicked) return entry.result;
  return set->escape;
}

MessageBoxHook& Hook() {
  static MessageBoxHook hook;
  return hook;
}

}  // namespace

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
  MessageBoxHook previous = std::move(Hook());
  Hook() = std::move(hook);
  return previous;
}

MessageResult MessageBox(const Window* owner, std::string_view text, std::string_view caption,
                         MessageIcon icon, MessageButtons buttons) {
  MessageBoxRequest request{owner, caption.empty() ? AppTitle() : std::string(caption),
                            std::string(text), icon, buttons};
  // A copy, so a hook that replaces itself while its box is open stays alive until it returns.
  MessageBoxHook hook = Hook();
  return hook ? hook(request) : RealMessageBox(request);
}

}  // namespace ui
