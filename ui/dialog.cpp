// Modal dialogs from templates.
#include "dialog.h"

#include <QApplication>

#include <cstdio>

#include "core_p.h"
#include "resources.h"

namespace ui {
namespace {

Qt::WindowFlags FrameFlags(std::uint32_t dialogStyle) {
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (dialogStyle & dialogstyle::kSystemMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  return flags;
}

void FocusFirstControl(QWidget* window) {
  for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child->isEnabled() && !child->isHidden() && (child->focusPolicy() & Qt::TabFocus)) {
      child->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

}  // namespace

Dialog::~Dialog() {
  // The frame is this window's widget; ~Window deletes it.
}

bool Dialog::Build() {
  m_result = 0;
  if (!HasDialogTemplate(TemplateId())) {
    std::fprintf(stderr, "ui: dialog template %d is not registered\n", TemplateId());
    return false;
  }
  auto* frame = new detail::FrameDialog;
  std::shared_ptr<const detail::OwnedTemplate> dialogTemplate =
      detail::TemplateResource(TemplateId());
  frame->setWindowFlags(FrameFlags(dialogTemplate->style));
  // No parent: the dialog blocks every other window of the program while it runs.
  frame->setWindowModality(Qt::ApplicationModal);
  frame->onReject = [this] { OnCancel(); };
  detail::BuildTemplateWindow(*this, nullptr, frame);
  if (detail::Access::InitDialog(*this)) FocusFirstControl(frame);
  // EndDialog may have run inside OnInitDialog already.
  return HasWindow();
}

bool Dialog::Create() {
  if (HasWindow()) return true;
  if (!Build()) return m_result != 0;
  detail::Access::Core(*this).widget->show();
  return true;
}

int Dialog::DoModal() {
  if (HasWindow()) return -1;  // already running
  m_result = 0;
  if (!Build()) return HasDialogTemplate(TemplateId()) ? m_result : -1;
  QPointer<QDialog> frame = qobject_cast<QDialog*>(detail::Access::Core(*this).widget.data());
  frame->exec();
  if (frame) {
    detail::Access::Core(*this).Detach();
    delete frame.data();
  }
  return m_result;
}

void Dialog::EndDialog(int result) {
  detail::WindowCore& core = detail::Access::Core(*this);
  auto* dialog = qobject_cast<QDialog*>(core.widget.data());
  if (!dialog) return;
  m_result = result;
  core.Detach();
  if (auto* frame = qobject_cast<detail::FrameDialog*>(dialog)) frame->onReject = nullptr;
  dialog->done(result);
  // Deleted once the handler that ended it has returned; DoModal deletes it right away.
  dialog->deleteLater();
}

void Dialog::OnOK() {
  if (UpdateData(true)) EndDialog(kIdOk);
}

void Dialog::OnCancel() { EndDialog(kIdCancel); }

bool Dialog::OnStandardCommand(int id) {
  if (id == kIdOk) OnOK();
  if (id == kIdCancel) OnCancel();
  return id == kIdOk || id == kIdCancel;
}

}  // namespace ui
