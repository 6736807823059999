// Handles to the controls of a window, reached by control id, and the image lists that list
// views show. A handle is (window, id): it stays safe to use after the window or the control is
// gone, when every operation does nothing and every query gives its empty answer.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "dialogunits.h"

namespace ui {

namespace detail {
struct WindowCore;
struct ImageListData;
struct Access;
}  // namespace detail

class Control {
 public:
  Control() = default;
  int Id() const { return m_id; }
  // The control exists now (its window is created and has a control with this id).
  bool IsValid() const;

  void EnableWindow(bool enable = true) const;
  bool IsWindowEnabled() const;
  // Shows or hides the control itself; IsShown tells its own state, whatever its window's is.
  void ShowWindow(bool show) const;
  bool IsShown() const;
  void SetWindowText(std::string_view text) const;
  std::string GetWindowText() const;
  void SetFocus() const;
  bool HasFocus() const;
  // Place and size in pixels, in the coordinates of the window that holds the control.
  PixelRect GetWindowRect() const;

  // Check boxes: 0 unchecked, 1 checked, 2 indeterminate. GetCheck gives 0 for other controls.
  void SetCheck(int state) const;
  int GetCheck() const;

 protected:
  Control(std::weak_ptr<detail::WindowCore> core, int id) : m_core(std::move(core)), m_id(id) {}

 private:
  friend class Window;
  friend struct detail::Access;
  std::weak_ptr<detail::WindowCore> m_core;
  int m_id = 0;
};

// A list of equally sized images. Copies share one list, so a list view that shows it keeps it
// alive; the images are scaled to the list's size and their alpha channel is the mask.
class ImageList {
 public:
  ImageList() = default;
  ImageList(int width, int height) { Create(width, height); }
  // Starts an empty list of width x height images (a list grows as images are added).
  bool Create(int width, int height);
  // Appends icon resource iconId; gives the image's index, or -1 when the icon is not registered
  // or the list was never created.
  int Add(int iconId);
  int GetImageCount() const;
  int Width() const;
  int Height() const;

 private:
  friend struct detail::Access;
  std::shared_ptr<detail::ImageListData> m_data;
};

enum class ColumnAlign { Left, Right, Center };

// A list view in report mode. Rows are numbered from 0 at the top.
class ListView : public Control {
 public:
  ListView() = default;
  explicit ListView(const Control& control) : Control(control) {}

  // Gives the column's index, or -1 when the control is not a list view.
  int InsertColumn(int index, std::string_view title, int widthPx,
                   ColumnAlign align = ColumnAlign::Left) const;
  int GetColumnCount() const;
  int GetColumnWidth(int column) const;
  std::string GetColumnText(int column) const;

  void SetImageList(const ImageList& images) const;
  // Inserts a row with its text and image index (an index the image list lacks shows no
  // image). An index past the end appends; a sorted list puts the row where its text belongs.
  // Gives the row's index, or -1 for a negative index or when the control is not a list view.
  int InsertItem(int index, std::string_view text, int image = -1) const;
  bool SetItemText(int item, int subItem, std::string_view text) const;
  bool SetItemImage(int item, int image) const;
  bool DeleteAllItems() const;
  int GetItemCount() const;
  std::string GetItemText(int item, int subItem) const;
  // -1 when the row has no image or does not exist.
  int GetItemImage(int item) const;
  // The selected row (the list selects one row at a time), -1 when none is.
  int GetSelectedItem() const;
  // Selects the row and makes it the current one; false when it does not exist.
  bool SelectItem(int item) const;
};

// An up-down control: arrows that step a position within a range and, with kSetBuddyInt, write
// it into the buddy edit. The range starts at upper 0, lower 100, so until a range is set the up
// arrow counts down; the pages set their ranges before they show.
class UpDown : public Control {
 public:
  UpDown() = default;
  explicit UpDown(const Control& control) : Control(control) {}

  // The up arrow moves toward upper; lower may exceed upper.
  void SetRange(int lower, int upper) const;
  int GetLower() const;
  int GetUpper() const;
  // Clamps into the range and updates the buddy's text.
  void SetPos(int pos) const;
  // The buddy's number when its text is one, else the last position.
  int GetPos() const;
  // Steps as one click on an arrow does (count > 0 up, < 0 down).
  void Step(int count) const;
  // With kArrowKeys, Page Up and Page Down in the buddy step by `count` (0, the default, leaves
  // those keys to the buddy).
  void SetPageStep(int count) const;
  int GetPageStep() const;
  int GetBuddyId() const;  // 0 without buddy
};

// An icon control or a picture control.
class StaticImage : public Control {
 public:
  StaticImage() = default;
  explicit StaticImage(const Control& control) : Control(control) {}

  // Shows icon resource iconId; false (and the picture unchanged) when it is not registered.
  bool SetIcon(int iconId) const;
  bool SetBitmap(int bitmapId) const;
  int GetIconId() const;    // 0 when no icon is shown
  int GetBitmapId() const;  // 0 when no bitmap is shown
};

}  // namespace ui
