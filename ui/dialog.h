// A modal dialog built from its dialog template, with no parent window: it blocks the program's
// other windows while their timers keep running.
#pragma once

#include "window.h"

namespace ui {

class Dialog : public DialogWindow {
 public:
  explicit Dialog(int templateId) : DialogWindow(templateId) {}
  ~Dialog() override;

  // Builds the window, runs it until EndDialog and destroys it. Gives EndDialog's result, or -1
  // when the template is not registered.
  int DoModal();
  // Builds and shows the window and returns at once (tests).
  bool Create();
  // Closes the window with that result (the window is destroyed once its handlers have
  // returned).
  void EndDialog(int result);
  int Result() const { return m_result; }

 protected:
  // kIdOk (its button or Enter on it): saves with validation, then closes with kIdOk.
  virtual void OnOK();
  // kIdCancel, Esc or the close box: closes with kIdCancel.
  virtual void OnCancel();
  // The OK and Cancel buttons without handlers of their own run OnOK and OnCancel.
  bool OnStandardCommand(int id) override;

 private:
  friend struct detail::Access;
  // Builds the window and runs OnInitDialog; false when no window is left running.
  bool Build();
  int m_result = 0;
};

}  // namespace ui
