// Dialog templates as data: the controls of a page or dialog with their ids, kinds, texts, styles
// and places in dialog units, from which the layer builds the window.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace ui {

// The id of controls the program never reaches by id (labels, group boxes).
inline constexpr int kIdStatic = -1;

enum class ControlKind {
  PushButton,
  DefPushButton,  // the window's default push button
  CheckBox,       // toggles on click; kTriState adds the third, indeterminate state
  GroupBox,
  Static,         // static text
  Edit,           // one-line edit
  ListView,       // report mode: columns, rows, a small-image list
  UpDown,         // arrows that step an integer, usually in a buddy edit
  Icon,           // static showing an icon resource (imageId)
  Picture,        // static showing a bitmap resource (imageId)
  TreeView,       // report mode with rows under rows and small graphs in cells
  Graph,          // a history graph with axes and limit lines
};

// Style flags of a control; a flag that does not apply to the control's kind is ignored.
namespace style {
inline constexpr std::uint32_t kDisabled = 1u << 0;
inline constexpr std::uint32_t kHidden = 1u << 1;
inline constexpr std::uint32_t kBorder = 1u << 2;         // edit, list view, static: a sunken frame
inline constexpr std::uint32_t kReadOnly = 1u << 3;       // edit
inline constexpr std::uint32_t kAutoHScroll = 1u << 4;    // edit (a line edit always scrolls)
inline constexpr std::uint32_t kNoHideSel = 1u << 5;      // edit, list view: selection stays shown
inline constexpr std::uint32_t kSortAscending = 1u << 6;  // list view: rows sorted by their text
inline constexpr std::uint32_t kTriState = 1u << 7;       // check box: the user can pick state 2
inline constexpr std::uint32_t kRight = 1u << 8;          // static: right-aligned text
inline constexpr std::uint32_t kCenter = 1u << 9;         // static: centred text
inline constexpr std::uint32_t kAutoBuddy = 1u << 10;     // up-down: buddy is the control before it
inline constexpr std::uint32_t kSetBuddyInt = 1u << 11;   // up-down: writes its position to the buddy
inline constexpr std::uint32_t kNoThousands = 1u << 12;   // up-down: no thousands separators
inline constexpr std::uint32_t kArrowKeys = 1u << 13;     // up-down: Up/Down keys in the buddy step
inline constexpr std::uint32_t kAlignRight = 1u << 14;    // up-down: sits inside the buddy's right edge
inline constexpr std::uint32_t kAlignLeft = 1u << 15;     // up-down: sits inside the buddy's left edge
inline constexpr std::uint32_t kRealSizeControl = 1u << 16;  // icon, picture: image scaled to the control
// In a window larger than its template (a page that fills its tab): the control takes the extra
// width or height, or moves with the right or bottom edge. Without them it stays as placed.
inline constexpr std::uint32_t kGrowWidth = 1u << 17;
inline constexpr std::uint32_t kGrowHeight = 1u << 18;
inline constexpr std::uint32_t kFollowRight = 1u << 19;
inline constexpr std::uint32_t kFollowBottom = 1u << 20;
}  // namespace style

// Style flags of a dialog window (pages ignore them).
namespace dialogstyle {
inline constexpr std::uint32_t kSystemMenu = 1u << 0;  // the title bar has a close box
}  // namespace dialogstyle

struct ControlTemplate {
  int id = kIdStatic;
  ControlKind kind = ControlKind::Static;
  std::string_view text;
  std::uint32_t style = 0;
  int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  int imageId = 0;                   // Icon: icon resource; Picture: bitmap resource
};

struct DialogTemplate {
  std::string_view caption;  // a page's caption is its tab text
  std::string_view fontName;
  int fontPointSize = 8;
  int cx = 0, cy = 0;  // client size in dialog units
  std::uint32_t style = 0;
  std::span<const ControlTemplate> controls;
};

}  // namespace ui
