// A property page: one tab of a property sheet, built from its dialog template the first time
// the tab is shown. The template's caption is the tab text.
#pragma once

#include <string>

#include "window.h"

namespace ui {

class PropertySheet;

class PropertyPage : public DialogWindow {
 public:
  explicit PropertyPage(int templateId) : DialogWindow(templateId) {}
  ~PropertyPage() override;

  std::string Caption() const;
  PropertySheet* Sheet() const { return m_sheet; }

  // Reports a change to the sheet (its Apply button is enabled while any page is modified), or
  // takes the report back.
  void SetModified(bool changed = true);
  bool IsModified() const { return m_modified; }

  // A page that fills its tab as the sheet grows (its controls with the kGrow and kFollow styles
  // follow the page's size); any other page keeps its template's size at the tab's top left. A
  // sheet with a page that fills its tab can be resized; one without keeps one size. Set before
  // the sheet's window is made.
  void SetFillsTab(bool fills = true) { m_fillsTab = fills; }
  bool FillsTab() const { return m_fillsTab; }

  // An id that is no push button of the page but one of the sheet (kIdOk, kIdApplyNow) makes
  // that sheet button the default.
  void SetDefID(int id) override;

 protected:
  // The page becomes the current tab. The default loads the members into the controls again on
  // every activation but the first, where OnInitDialog has just done it.
  virtual void OnSetActive();
  // The page is left, or the sheet is about to apply. The default saves the controls with
  // validation; false keeps the page current and stops the apply.
  virtual bool OnKillActive();
  // OK or Apply, for every page whose window exists. False keeps the sheet open on its page.
  virtual bool OnApply();

 private:
  friend class PropertySheet;
  friend struct detail::Access;
  PropertySheet* m_sheet = nullptr;
  bool m_modified = false;
  bool m_firstActivation = true;
  bool m_fillsTab = false;
};

}  // namespace ui
