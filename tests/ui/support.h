// Shared test material: the test templates and icons, a page that logs what the framework asks
// of it, and a recorder for message boxes.
#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <QString>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "ui.h"

namespace uitest {

// Control ids of the test templates.
inline constexpr int kCheckId = 1006;
inline constexpr int kEditId = 1008;
inline constexpr int kStatusId = 1005;
inline constexpr int kButtonId = 1007;
inline constexpr int kListId = 1015;
inline constexpr int kSortedListId = 1016;
inline constexpr int kUpDownEditId = 1017;
inline constexpr int kUpDownId = 1030;
inline constexpr int kThousandsEditId = 1018;
inline constexpr int kThousandsUpDownId = 1031;
inline constexpr int kIconId = 1000;
inline constexpr int kPictureId = 1001;

// Templates: three pages with the same controls and the captions below, a dialog with them all.
inline constexpr int kFirstPageTemplate = 201;
inline constexpr int kSecondPageTemplate = 202;
inline constexpr int kThirdPageTemplate = 203;
inline constexpr int kControlsDialogTemplate = 210;
inline constexpr int kBareDialogTemplate = 211;  // no system menu, one OK button

inline constexpr int kNormalIcon = 143;
inline constexpr int kAlarmIcon = 144;
inline constexpr int kLargeIcon = 131;
inline constexpr int kLogoBitmap = 137;

// Registers the templates, icons and bitmap above (again after a test cleared them).
void RegisterTestResources();
std::vector<std::byte> PngBytes(int width, int height, unsigned rgb);

// Records every box and answers it; a test may act while a box is "open" through onBox.
class BoxRecorder {
 public:
  BoxRecorder();
  ~BoxRecorder();
  std::vector<ui::MessageBoxRequest> boxes;
  std::function<void(const ui::MessageBoxRequest&)> onBox;
  ui::MessageResult answer = ui::MessageResult::Ok;

 private:
  ui::MessageBoxHook m_previous;
};

// A page with a check box, an integer edit checked to 1..99 and a status text, which logs its
// notifications as "<name>:<event>".
class LoggingPage : public ui::PropertyPage {
 public:
  LoggingPage(int templateId, std::string name, std::vector<std::string>& log);
  int check = 1;
  int limit = 5;
  std::string status = "ready";
  int loads = 0;
  int ticks = 0;
  bool refuseApply = false;
  std::function<void(int)> onTick;

 protected:
  void DoDataExchange(ui::DataExchange& dx) override;
  bool OnInitDialog() override;
  void OnSetActive() override;
  bool OnKillActive() override;
  bool OnApply() override;
  void OnTimer(int id) override;

 private:
  std::string m_name;
  std::vector<std::string>& m_log;
};

template <class W>
W* Find(QWidget* root, const char* name) {
  return root ? root->findChild<W*>(QString::fromLatin1(name)) : nullptr;
}

// Replaces an edit's text the way a user does, by typing.
void TypeInto(QLineEdit* edit, const QString& text);
void Click(QWidget* widget);

}  // namespace uitest
