// Data exchange between a window's members and its controls, in both directions, with the
// validation messages users know: "Please enter an integer." and "Please enter an integer
// between %1 and %2.", each an exclamation box, after which the focus goes back to the edit.
#pragma once

#include <string>

#include "controls.h"

namespace ui {

class DialogWindow;

class DataExchange {
 public:
  DataExchange(DialogWindow& window, bool saveAndValidate)
      : m_window(window), m_saving(saveAndValidate) {}

  DialogWindow& Window() const { return m_window; }
  bool IsSaving() const { return m_saving; }
  // Once a validation has failed the rest of the exchange does nothing.
  bool Failed() const { return m_failed; }

  // Ends the exchange as failed: the focus goes back to the edit exchanged last, its text
  // selected. Call it after telling the user why.
  void Fail();

  // The edit a following range check belongs to.
  void PrepareEdit(int id) { m_lastEditId = id; }

 private:
  DialogWindow& m_window;
  bool m_saving;
  bool m_failed = false;
  int m_lastEditId = 0;
};

// Check box: loads 0 unchecked, 1 checked, 2 indeterminate; any other value loads as 0 and is
// set to 0. Saves the box's state.
void DdxCheck(DataExchange& dx, int id, int& value);
// An integer as decimal text; saving text that is not one integer fails with "Please enter an
// integer.".
void DdxText(DataExchange& dx, int id, int& value);
void DdxText(DataExchange& dx, int id, std::string& value);
// On save only: a value outside minValue..maxValue fails with "Please enter an integer between
// minValue and maxValue.".
void DdvMinMaxInt(DataExchange& dx, int value, int minValue, int maxValue);
// Binds a control handle to the control with that id.
template <class Handle>
void DdxControl(DataExchange& dx, int id, Handle& control);

// The framework's messages, with the bounds filled in.
std::string IntegerPrompt();
std::string IntegerRangePrompt(int minValue, int maxValue);

}  // namespace ui

#include "window.h"

template <class Handle>
void ui::DdxControl(DataExchange& dx, int id, Handle& control) {
  control = Handle(dx.Window().GetDlgItem(id));
}
