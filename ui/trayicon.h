// TrayIcon: the program's icon in the desktop's notification area (the system tray), with a
// tooltip, desktop notifications and a handler for a click on it. Images come from the resource
// registry by number, as a window's icons do.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {

class TrayIcon {
 public:
  TrayIcon();
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Whether the desktop offers a notification area to show the icon in. Without one the icon
  // stays invisible and its notifications are not shown.
  static bool Available();

  // False, and the image kept, when no icon of that number is registered.
  bool SetIcon(int iconId);
  int IconId() const;
  void SetToolTip(const std::string& text);
  std::string ToolTip() const;
  void Show();
  bool IsShown() const;
  // A desktop notification (through the desktop's notification service where there is one, else
  // a balloon by the icon) with the warning sign. Shown only while the icon is.
  void Notify(const std::string& title, const std::string& text);
  // Runs when the user clicks the icon or chooses it from the keyboard.
  void SetActivationHandler(std::function<void()> handler);
  // Appends an entry to the icon's menu (a right click or the desktop's menu key opens it);
  // `handler` runs when it is chosen.
  void AddMenuCommand(const std::string& text, std::function<void()> handler);
  // A submenu of choices at the top of the menu, the one in force checked, made anew at each
  // call; no choices take it away. `handler` gets the choice.
  void SetMenuChoices(const std::string& title, const std::vector<std::string>& choices,
                      const std::string& checked, std::function<void(const std::string&)> handler);
  std::vector<std::string> MenuChoices() const;
  bool ChooseMenuChoice(const std::string& choice);
  // The entries of the menu in order, and choosing one by its position (tests, keyboard).
  std::vector<std::string> MenuCommands() const;
  bool ChooseMenuCommand(int index);
  // What a click on the icon does (the desktop's activation), for tests.
  void Click();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace ui
