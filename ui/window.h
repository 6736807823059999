// The base of every window of the layer: controls by id, timers by id, message boxes owned by the
// window, command handlers by control id. Templated windows (pages, dialogs) add data exchange.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "controls.h"
#include "messagebox.h"

namespace ui {

class DataExchange;

// Command ids of the standard buttons.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdApplyNow = 0x3021;  // the property sheet's Apply button

class Window {
 public:
  Window();
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // The window exists: created, not yet destroyed.
  bool HasWindow() const;
  Control GetDlgItem(int id) const;

  // Starts timer id with the given period, or restarts it with a new one; OnTimer(id) runs on
  // every tick, also while a modal box of another window runs its loop. False when the window
  // does not exist. Destroying the window kills its timers.
  bool SetTimer(int id, int periodMs);
  bool KillTimer(int id);
  bool HasTimer(int id) const;

  // A message box owned by this window.
  MessageResult MessageBox(std::string_view text, std::string_view caption = {},
                           MessageIcon icon = MessageIcon::None,
                           MessageButtons buttons = MessageButtons::Ok) const;

  // The default push button: Enter presses it. SetDefID with an id that names no push button
  // of the window changes nothing.
  virtual void SetDefID(int id);
  int GetDefID() const;

 protected:
  virtual void OnTimer(int id);
  // A standard button (kIdOk, kIdCancel) was pressed and no handler is bound to it. True when
  // the window took it; the default takes nothing.
  virtual bool OnStandardCommand(int id);

  // Handlers by control id, like a message map: clicked for push buttons and check boxes (user
  // clicks and keys), changed for edits (the user's edits and up-down steps, never text the
  // program sets). Bind them in the constructor; they hold while windows come and go.
  void OnClicked(int id, std::function<void()> handler);
  void OnChanged(int id, std::function<void()> handler);

 private:
  friend struct detail::Access;
  std::shared_ptr<detail::WindowCore> m_core;
};

// A window built from a dialog template: property pages and dialogs.
class DialogWindow : public Window {
 public:
  explicit DialogWindow(int templateId) : m_templateId(templateId) {}
  int TemplateId() const { return m_templateId; }

  // Runs DoDataExchange: saveAndValidate false loads the members into the controls, true saves
  // the controls into the members with validation. False when a validation failed (its message
  // was shown and the focus is back on the control) or the window does not exist.
  bool UpdateData(bool saveAndValidate = true);

 protected:
  virtual void DoDataExchange(DataExchange& dx);
  // Runs once when the window has been built. The default loads the members into the controls.
  // Return true to have the focus put on the first control that takes it.
  virtual bool OnInitDialog();

 private:
  friend struct detail::Access;
  int m_templateId;
};

}  // namespace ui
