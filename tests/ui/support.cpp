// Shared test material: templates, artwork, the logging page and the box recorder.
#include "support.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

namespace uitest {
namespace {

using ui::ControlKind;
using ui::ControlTemplate;
using namespace ui::style;

constexpr ControlTemplate kPageControls[] = {
    {ui::kIdStatic, ControlKind::GroupBox, "Notification", 0, 7, 7, 196, 40},
    {kCheckId, ControlKind::CheckBox, "Display Message", 0, 14, 18, 80, 10},
    {ui::kIdStatic, ControlKind::Static, "Free Space Less than ", 0, 14, 32, 70, 8},
    {kEditId, ControlKind::Edit, "", kBorder | kAutoHScroll, 86, 30, 30, 12},
    {ui::kIdStatic, ControlKind::Static, "%", 0, 120, 32, 10, 8},
    {kStatusId, ControlKind::Static, "", 0, 7, 52, 196, 8},
    {kListId, ControlKind::ListView, "", kBorder, 7, 64, 196, 58},
    {kButtonId, ControlKind::PushButton, "Press", 0, 7, 128, 50, 14},
};

constexpr ControlTemplate kDialogControls[] = {
    {kCheckId, ControlKind::CheckBox, "Beep Status", kTriState, 7, 7, 60, 10},
    {kEditId, ControlKind::Edit, "", kBorder, 70, 6, 40, 12},
    {kStatusId, ControlKind::Static, "", 0, 115, 8, 80, 8},
    {kListId, ControlKind::ListView, "", kBorder, 7, 24, 90, 60},
    {kSortedListId, ControlKind::ListView, "", kBorder | kSortAscending, 103, 24, 90, 60},
    {kUpDownEditId, ControlKind::Edit, "", kReadOnly | kBorder, 7, 90, 40, 12},
    {kUpDownId, ControlKind::UpDown, "",
     kAutoBuddy | kSetBuddyInt | kNoThousands | kArrowKeys | kAlignRight, 47, 90, 11, 12},
    {kThousandsEditId, ControlKind::Edit, "", kBorder, 70, 90, 40, 12},
    {kThousandsUpDownId, ControlKind::UpDown, "", kAutoBuddy | kSetBuddyInt | kAlignRight, 110, 90,
     11, 12},
    {kIconId, ControlKind::Icon, "", 0, 130, 88, 20, 20, kLargeIcon},
    {kPictureId, ControlKind::Picture, "", 0, 160, 88, 20, 20, kLogoBitmap},
    {ui::kIdOk, ControlKind::DefPushButton, "Exit", 0, 140, 112, 50, 14},
    {kButtonId, ControlKind::PushButton, "Save", 0, 84, 112, 50, 14},
};

constexpr ControlTemplate kBareControls[] = {
    {kPictureId, ControlKind::Picture, "", 0, 0, 0, 100, 60, kLogoBitmap},
    {ui::kIdOk, ControlKind::DefPushButton, "OK", 0, 70, 64, 50, 14},
};

}  // namespace

std::vector<std::byte> PngBytes(int width, int height, unsigned rgb) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(QColor::fromRgb(rgb));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  const auto* data = reinterpret_cast<const std::byte*>(bytes.constData());
  return std::vector<std::byte>(data, data + bytes.size());
}

void RegisterTestResources() {
  const ui::DialogTemplate page{"First", "MS Sans Serif", 8, 210, 150, 0, kPageControls};
  ui::RegisterDialogTemplate(kFirstPageTemplate, page);
  ui::DialogTemplate second = page;
  second.caption = "Second";
  second.fontName = "Arial";
  second.fontPointSize = 9;
  ui::RegisterDialogTemplate(kSecondPageTemplate, second);
  ui::DialogTemplate third = page;
  third.caption = "Third";
  ui::RegisterDialogTemplate(kThirdPageTemplate, third);
  ui::RegisterDialogTemplate(kControlsDialogTemplate,
                             {"Setting", "Times New Roman", 8, 200, 132,
                              ui::dialogstyle::kSystemMenu, kDialogControls});
  ui::RegisterDialogTemplate(kBareDialogTemplate,
                             {"About", "MS Sans Serif", 8, 124, 82, 0, kBareControls});
  ui::RegisterIconData(kNormalIcon, PngBytes(32, 32, 0x00A000));
  ui::RegisterIconData(kAlarmIcon, PngBytes(32, 32, 0xC00000));
  ui::RegisterIconData(kLargeIcon, PngBytes(48, 48, 0x0000C0));
  ui::RegisterIconData(128, PngBytes(32, 32, 0x808000));
  ui::RegisterBitmapData(kLogoBitmap, PngBytes(150, 90, 0x204060));
}

BoxRecorder::BoxRecorder() {
  m_previous = ui::SetMessageBoxHook([this](const ui::MessageBoxRequest& request) {
    boxes.push_back(request);
    if (onBox) onBox(request);
    return answer;
  });
}

BoxRecorder::~BoxRecorder() { ui::SetMessageBoxHook(std::move(m_previous)); }

LoggingPage::LoggingPage(int templateId, std::string name, std::vector<std::string>& log)
    : ui::PropertyPage(templateId), m_name(std::move(name)), m_log(log) {
  OnChanged(kEditId, [this] { SetModified(); });
  OnClicked(kCheckId, [this] { SetModified(); });
}

void LoggingPage::DoDataExchange(ui::DataExchange& dx) {
  if (!dx.IsSaving()) ++loads;
  ui::DdxCheck(dx, kCheckId, check);
  ui::DdxText(dx, kEditId, limit);
  ui::DdvMinMaxInt(dx, limit, 1, 99);
  ui::DdxText(dx, kStatusId, status);
}

bool LoggingPage::OnInitDialog() {
  m_log.push_back(m_name + ":init");
  return ui::PropertyPage::OnInitDialog();
}

void LoggingPage::OnSetActive() {
  m_log.push_back(m_name + ":active");
  ui::PropertyPage::OnSetActive();
}

bool LoggingPage::OnKillActive() {
  const bool ok = ui::PropertyPage::OnKillActive();
  m_log.push_back(m_name + (ok ? ":leave" : ":leave-refused"));
  return ok;
}

bool LoggingPage::OnApply() {
  m_log.push_back(m_name + ":apply");
  return !refuseApply;
}

void LoggingPage::OnTimer(int id) {
  ++ticks;
  if (onTick) onTick(id);
}

void TypeInto(QLineEdit* edit, const QString& text) {
  edit->setFocus();
  edit->selectAll();
  if (text.isEmpty()) {
    QTest::keyClick(edit, Qt::Key_Delete);
  } else {
    QTest::keyClicks(edit, text);
  }
}

void Click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }

}  // namespace uitest
