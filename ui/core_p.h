// Internal to the layer: the Qt side of its windows, resources and controls. Nothing outside ui/
// includes this (tests reach it only through testing.h).
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QImage>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dialogtemplate.h"
#include "dialogunits.h"
#include "textcells_p.h"
#include "window.h"

class QToolButton;

namespace ui::detail {

struct WindowCore {
  Window* owner = nullptr;
  QPointer<QWidget> widget;
  QPointer<QWidget> retired;  // detached, its deletion pending; its handlers still point here
  std::map<int, QPointer<QWidget>> controls;
  std::map<int, QPointer<QTimer>> timers;
  std::map<int, std::function<void()>> clickHandlers;
  std::map<int, std::function<void()>> changeHandlers;
  int defId = 0;
  // Controls that follow the window's size (the kGrow and kFollow styles), as the template
  // placed them in a window of the template's size.
  struct Anchored {
    QPointer<QWidget> widget;
    QRect placed;
    std::uint32_t style;
  };
  std::vector<Anchored> anchored;
  QSize templateSize;

  QWidget* Find(int id) const;
  // The window is gone for the program: timers stopped, controls forgotten. The widgets
  // themselves may be deleted a little later by their owner.
  void Detach();
};

struct ImageListData {
  int width = 0;
  int height = 0;
  std::vector<QPixmap> images;
};

struct OwnedControl {
  int id;
  ControlKind kind;
  std::string text;
  std::uint32_t style;
  int x, y, cx, cy;
  int imageId;
};

struct OwnedTemplate {
  std::string caption;
  std::string fontName;
  int fontPointSize;
  int cx, cy;
  std::uint32_t style;
  std::vector<OwnedControl> controls;
};

// Reaches the private parts of the base classes (windows, controls, image lists). The classes
// built on them (sheet, page, dialog) keep their own parts to themselves and to their friends.
struct Access {
  static WindowCore& Core(const Window& window) { return *window.m_core; }
  static std::shared_ptr<WindowCore> CoreOf(const Control& control) {
    return control.m_core.lock();
  }
  static Control MakeControl(const Window& window, int id) { return Control(window.m_core, id); }
  static QWidget* WidgetOf(const Control& control);
  static std::shared_ptr<ImageListData> Images(const ImageList& list) { return list.m_data; }
  static void Timer(Window& window, int id) { window.OnTimer(id); }
  static bool StandardCommand(Window& window, int id) { return window.OnStandardCommand(id); }
  static void Exchange(DialogWindow& window, DataExchange& dx) { window.DoDataExchange(dx); }
  static bool InitDialog(DialogWindow& window) { return window.OnInitDialog(); }
};

// Resources.
std::shared_ptr<const OwnedTemplate> TemplateResource(int id);
QIcon IconResource(int id);
// The icon or bitmap drawn at that size (the best of its images, scaled smoothly); a null
// pixmap when it is not registered.
QPixmap IconPixmap(int id, QSize size);
QPixmap BitmapPixmap(int id);

QFont TemplateFont(const std::string& name, int pointSize);
BaseUnits FontBaseUnits(const QFont& font);

// Builds a templated window's widget inside parent (nullptr: a top-level dialog of its own),
// with its controls registered in core. A missing template gives an empty widget.
QWidget* BuildTemplateWindow(DialogWindow& window, QWidget* parent, QDialog* asDialog);
// A built window may grow past its template's size: its anchored controls follow.
void AllowGrowing(QWidget* window, WindowCore& core);
// The client size a template asks for, in pixels; an empty size when it is not registered.
QSize TemplateClientSize(int templateId);

void DispatchClicked(WindowCore& core, int id);
void DispatchChanged(WindowCore& core, int id);

// The top-level frame of sheets and dialogs: Esc and the close box come here as reject.
// The close box and Esc go to onClose first when it is set: a window that hides instead of
// closing (a program living on in the tray) answers true and stays. A reject from the program
// (a termination signal) always ends it.
class FrameDialog : public QDialog {
  Q_OBJECT
 public:
  using QDialog::QDialog;
  std::function<void()> onReject;
  std::function<bool()> onClose;
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

// A check box whose clicks go unchecked, checked, then (with three states) indeterminate, the
// order the dialog templates' three-state boxes are written for.
class CheckBoxWidget : public QCheckBox {
  Q_OBJECT
 public:
  CheckBoxWidget(const QString& text, QWidget* parent, bool triState);

 protected:
  void nextCheckState() override;

 private:
  bool m_triState;
};

class ListViewWidget : public QTreeWidget {
  Q_OBJECT
 public:
  explicit ListViewWidget(QWidget* parent) : QTreeWidget(parent) {
    setItemDelegate(new TextCellDelegate(this));
  }
  std::shared_ptr<ImageListData> images;
  bool sorted = false;
  int columns = 0;  // inserted so far (a new view has Qt's one, untitled)
  QPixmap ImageAt(int index) const;
};

class ImageLabel : public QLabel {
  Q_OBJECT
 public:
  ImageLabel(QWidget* parent, bool realSize) : QLabel(parent), m_realSize(realSize) {}
  bool ShowIcon(int iconId);
  bool ShowBitmap(int bitmapId);
  int iconId = 0;
  int bitmapId = 0;

 private:
  void Show(const QPixmap& pixmap);
  bool m_realSize;
};

class UpDownWidget : public QWidget {
  Q_OBJECT
 public:
  UpDownWidget(QWidget* parent, std::uint32_t style);
  void SetBuddy(QLineEdit* buddy, int buddyId);
  QLineEdit* Buddy() const { return m_buddy; }
  int BuddyId() const { return m_buddy ? m_buddyId : 0; }
  void SetRange(int lower, int upper);
  int Lower() const { return m_lower; }
  int Upper() const { return m_upper; }
  void SetPos(int pos);
  int Pos() const;
  void Step(int count);
  void SetPageStep(int count) { m_pageStep = count; }
  int PageStep() const { return m_pageStep; }
  // Runs when a step has changed the buddy's text: the buddy's change notification.
  std::function<void()> onBuddyChanged;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int Clamp(long long pos) const;
  void WriteBuddy();
  QToolButton* m_up;
  QToolButton* m_down;
  QPointer<QLineEdit> m_buddy;
  int m_buddyId = 0;
  std::uint32_t m_style;
  // The range before anyone sets one: upper 0, lower 100 (see UpDown in controls.h).
  int m_lower = 100;
  int m_upper = 0;
  int m_pos = 0;
  int m_pageStep = 0;  // 0: Page Up and Page Down are left to the buddy
};

// Text for a label: mnemonics stay only where a buddy takes the focus.
QString LabelText(const std::string& text, bool keepMnemonic);

// UTF-8 text as Qt's string.
QString Q(std::string_view text);
// A column's alignment as list and tree views take it: vertically centred.
Qt::Alignment QtAlignment(ColumnAlign align);
// Where list and tree view rows keep the index of their image in the view's image list.
inline constexpr int kImageRole = Qt::UserRole + 1;

}  // namespace ui::detail
