// Data exchange and validation between members and controls.
#include "dataexchange.h"

#include <QLineEdit>

#include <cctype>
#include <charconv>
#include <optional>

#include "core_p.h"

namespace ui {
namespace {

// One decimal integer, optionally signed, with blanks around it; nothing else.
std::optional<int> ParseInteger(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  if (begin < end && text[begin] == '+') {
    ++begin;
    if (begin < end && text[begin] == '-') return std::nullopt;
  }
  if (begin == end) return std::nullopt;
  int value = 0;
  const char* first = text.data() + begin;
  const char* last = text.data() + end;
  const auto [stop, error] = std::from_chars(first, last, value);
  if (error != std::errc() || stop != last) return std::nullopt;
  return value;
}

}  // namespace

std::string IntegerPrompt() { return "Please enter an integer."; }

std::string IntegerRangePrompt(int minValue, int maxValue) {
  std::string prompt = "Please enter an integer between %1 and %2.";
  prompt.replace(prompt.find("%1"), 2, std::to_string(minValue));
  prompt.replace(prompt.find("%2"), 2, std::to_string(maxValue));
  return prompt;
}

void DataExchange::Fail() {
  m_failed = true;
  if (m_lastEditId == 0) return;
  QWidget* widget = detail::Access::WidgetOf(m_window.GetDlgItem(m_lastEditId));
  if (!widget) return;
  widget->setFocus(Qt::OtherFocusReason);
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) edit->selectAll();
}

void DdxCheck(DataExchange& dx, int id, int& value) {
  if (dx.Failed()) return;
  const Control box = dx.Window().GetDlgItem(id);
  if (dx.IsSaving()) {
    if (box.IsValid()) value = box.GetCheck();
    return;
  }
  if (value < 0 || value > 2) value = 0;
  box.SetCheck(value);
}

void DdxText(DataExchange& dx, int id, int& value) {
  if (dx.Failed()) return;
  dx.PrepareEdit(id);
  const Control edit = dx.Window().GetDlgItem(id);
  if (!dx.IsSaving()) {
    edit.SetWindowText(std::to_string(value));
    return;
  }
  if (!edit.IsValid()) return;
  const std::optional<int> parsed = ParseInteger(edit.GetWindowText());
  if (!parsed) {
    dx.Window().MessageBox(IntegerPrompt(), {}, MessageIcon::Exclamation);
    dx.Fail();
    return;
  }
  value = *parsed;
}

void DdxText(DataExchange& dx, int id, std::string& value) {
  if (dx.Failed()) return;
  const Control control = dx.Window().GetDlgItem(id);
  if (qobject_cast<QLineEdit*>(detail::Access::WidgetOf(control))) dx.PrepareEdit(id);
  if (!dx.IsSaving()) {
    control.SetWindowText(value);
    return;
  }
  if (control.IsValid()) value = control.GetWindowText();
}

void DdvMinMaxInt(DataExchange& dx, int value, int minValue, int maxValue) {
  // Loading a value out of range is left to the program: only what the user enters is checked.
  if (dx.Failed() || !dx.IsSaving()) return;
  if (value >= minValue && value <= maxValue) return;
  dx.Window().MessageBox(IntegerRangePrompt(minValue, maxValue), {}, MessageIcon::Exclamation);
  dx.Fail();
}

}  // namespace ui
