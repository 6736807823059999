// A property sheet: caption, tabs of pages in order, OK, Cancel and Apply (no Help button), run
// modally. OK and Apply first let the current page validate its leave, then apply every page whose
// window exists; OK then closes. Cancel, Esc and the close box close without applying.
//
// Size. The sheet is as large as its largest page's template asks. When one of its pages fills
// its tab (PropertyPage::SetFillsTab) the user may make it larger, and that page gets the room;
// otherwise it keeps that one size. With a geometry file the sheet opens where and as large as
// it last was.
//
// Closing. The close box, Esc and the menu's Close end the sheet as Cancel does, or, with
// SetHideOnClose, only hide it (a program that lives on in the tray); BringToFront shows it
// again and Close ends it. The OK and Cancel buttons end it either way.
//
// System menu. Desktops here give a program no entries of its own in the title bar's window
// menu, so the sheet carries its own: the "Menu" button at the left of the button row (Alt+M,
// and reached with Tab), also opened by a right click on the tab row. It holds "Minimize" and
// "Close", then every command added with AddSystemMenuCommand; choosing one runs
// OnSysCommand(id).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "window.h"

namespace ui {

class PropertyPage;
namespace detail {
struct SheetTesting;
}

// System command ids of the standard system-menu entries.
inline constexpr int kScMinimize = 0xF020;
inline constexpr int kScClose = 0xF060;

class PropertySheet : public Window {
 public:
  // No parent window; startPage is the page shown first (an index with no page shows page 0).
  explicit PropertySheet(std::string caption, int startPage = 0);
  ~PropertySheet() override;

  // Pages in tab order. The page objects must outlive their use by the sheet; a page destroyed
  // earlier leaves the sheet by itself.
  void AddPage(PropertyPage& page);
  int GetPageCount() const;
  PropertyPage* GetPage(int index) const;
  int GetActiveIndex() const;  // -1 while no page is current
  PropertyPage* GetActivePage() const;

  // Makes the page at index current: the current page's leave runs first and may refuse, then
  // the page is created if needed and activated (also when it was current already). An index
  // with no page changes nothing. False when nothing changed.
  bool SetActivePage(int index);

  // Builds the window, runs OnInitDialog, shows it and returns at once (tests, embedding).
  bool Create();
  // Create, then wait until the sheet closes; destroys the window. kIdOk or kIdCancel; -1 when
  // the sheet has no pages.
  int DoModal();
  // kIdOk or kIdCancel once the sheet has closed, 0 before.
  int Result() const { return m_result; }

  void SetCaption(std::string caption);
  std::string Caption() const { return m_caption; }
  // Icon resource shown as the window icon (title bar, task bar).
  bool SetIcon(int iconId);
  // Appends a command to the sheet's system menu; empty text adds nothing.
  void AddSystemMenuCommand(int id, std::string text);
  void ShowMinimized();
  bool IsMinimized() const;
  // The close box, Esc and the menu's Close hide the sheet instead of ending it.
  void SetHideOnClose(bool hide);
  // Hides the window; it goes on running (its timers tick) until it is shown again or ended.
  void Hide();
  bool IsHidden() const;
  // Ends the sheet as its Cancel button does.
  void Close();
  // Where the window's size and position are kept between runs (an INI file, made when first
  // written); empty, the default, keeps nothing. A file that cannot be read or understood is
  // left as it is and the window opens at its own size.
  void SetGeometryFile(std::string path);
  bool Resizable() const;
  // Shows the sheet if it is hidden, restores it if it is minimised and raises it, with any box open on top of it, to the
  // front of the desktop. The desktop may ask the user first (focus-stealing rules).
  void BringToFront();

  void SetDefID(int id) override;

 protected:
  // Runs once the sheet's window exists and before any page window does: the sheet can set its
  // icon, menu and timers first. The default creates and activates the start page; when an
  // override does not call it, the layer does so right after.
  virtual bool OnInitDialog();
  // A system-menu command. The default minimises for kScMinimize and cancels for kScClose.
  virtual void OnSysCommand(int id);

 private:
  friend class PropertyPage;
  friend struct detail::Access;
  friend struct detail::SheetTesting;
  struct Impl;

  bool BuildWindow();
  void RemovePage(PropertyPage& page);
  void PageModifiedChanged();
  bool Apply(bool closing);
  void End(int result);
  void DestroySheetWindow();
  void SaveGeometry();
  void RestoreGeometry();
  bool CreatePageWindow(int index);

  std::string m_caption;
  int m_startPage;
  std::vector<PropertyPage*> m_pages;
  std::vector<std::pair<int, std::string>> m_systemCommands;
  int m_iconId = 0;
  int m_current = -1;
  int m_result = 0;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace ui
