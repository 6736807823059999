// The sheet's size and its closing: a sheet grows only when one of its pages fills its tab (that
// page and its anchored controls take the room, the template pages keep their size), it opens as
// large and where it was last left, and with hide-on-close it lives on hidden until shown again,
// ended, or stopped by a termination signal.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

#include "support.h"
#include "testing.h"

namespace uitest {
namespace {

using Log = std::vector<std::string>;

constexpr int kGrowingPageTemplate = 220;
constexpr int kGrowingListId = 1040;
constexpr int kFollowingStaticId = 1041;
constexpr int kFixedButtonId = 1042;

void RegisterGrowingPage() {
  using namespace ui::style;
  static constexpr ui::ControlTemplate kControls[] = {
      {kGrowingListId, ui::ControlKind::ListView, "", kBorder | kGrowWidth | kGrowHeight, 7, 7,
       196, 100},
      {kFollowingStaticId, ui::ControlKind::Static, "A hint under the list",
       kGrowWidth | kFollowBottom, 7, 112, 196, 8},
      {kFixedButtonId, ui::ControlKind::PushButton, "Press", 0, 7, 124, 50, 14},
  };
  ui::RegisterDialogTemplate(kGrowingPageTemplate,
                             {"Growing", "MS Sans Serif", 8, 210, 150, 0, kControls});
}

class SheetSizeTest : public ::testing::Test {
 protected:
  SheetSizeTest() {
    RegisterTestResources();
    RegisterGrowingPage();
    growing.SetFillsTab();
  }
  ~SheetSizeTest() override {
    if (sheet.HasWindow()) sheet.Close();
    ui::testing::FlushDeletes();
  }
  QWidget* Frame() { return ui::testing::WidgetOf(sheet); }
  static QWidget* Widget(const ui::Window& window, int id) {
    return ui::testing::WidgetOf(window.GetDlgItem(id));
  }

  Log log;
  ui::PropertySheet sheet{"Sizes"};
  LoggingPage plain{kFirstPageTemplate, "Plain", log};
  LoggingPage growing{kGrowingPageTemplate, "Growing", log};
};

TEST_F(SheetSizeTest, APageThatFillsItsTabTakesTheRoomAndTheTemplatePagesKeepTheirSize) {
  sheet.AddPage(plain);
  sheet.AddPage(growing);
  ASSERT_TRUE(sheet.Create());
  ASSERT_TRUE(sheet.SetActivePage(1));
  QCoreApplication::processEvents();
  EXPECT_TRUE(sheet.Resizable());
  EXPECT_TRUE(Frame()->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_LT(Frame()->minimumWidth(), Frame()->maximumWidth());
  EXPECT_EQ(Frame()->size(), Frame()->minimumSize()) << "it opens at its own size";

  QWidget* page = ui::testing::WidgetOf(growing);
  const QSize pageBefore = page->size();
  const QRect listBefore = Widget(growing, kGrowingListId)->geometry();
  const QRect hintBefore = Widget(growing, kFollowingStaticId)->geometry();
  const QRect buttonBefore = Widget(growing, kFixedButtonId)->geometry();
  Frame()->resize(Frame()->size() + QSize(200, 120));
  QCoreApplication::processEvents();
  EXPECT_EQ(page->size(), pageBefore + QSize(200, 120));
  EXPECT_EQ(Widget(growing, kGrowingListId)->geometry(),
            listBefore.adjusted(0, 0, 200, 120));
  EXPECT_EQ(Widget(growing, kFollowingStaticId)->geometry(),
            hintBefore.translated(0, 120).adjusted(0, 0, 200, 0));
  EXPECT_EQ(Widget(growing, kFixedButtonId)->geometry(), buttonBefore);

  // The template page stays as its template lays it out, at the top left of the larger tab.
  ASSERT_TRUE(sheet.SetActivePage(0));
  QCoreApplication::processEvents();
  QWidget* plainPage = ui::testing::WidgetOf(plain);
  EXPECT_EQ(plainPage->pos(), QPoint(0, 0));
  EXPECT_EQ(plainPage->size(), page->minimumSize()) << "both templates are 210 x 150 units";
  EXPECT_EQ(plainPage->minimumSize(), plainPage->maximumSize());
}

TEST_F(SheetSizeTest, WithoutAPageThatFillsItsTabTheSheetKeepsOneSize) {
  sheet.AddPage(plain);
  ASSERT_TRUE(sheet.Create());
  EXPECT_FALSE(sheet.Resizable());
  EXPECT_EQ(Frame()->minimumSize(), Frame()->maximumSize());
}

TEST_F(SheetSizeTest, TheSheetOpensAsLargeAndWhereItWasLeft) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string file = dir.filePath("vardmon/window.ini").toStdString();
  sheet.AddPage(plain);
  sheet.AddPage(growing);
  sheet.SetGeometryFile(file);
  ASSERT_TRUE(sheet.Create());
  const QSize own = Frame()->size();
  const QSize larger = own + QSize(150, 90);
  Frame()->resize(larger);
  Frame()->move(60, 40);
  QCoreApplication::processEvents();
  const QRect left = Frame()->geometry();
  sheet.Close();
  ASSERT_TRUE(QFile::exists(dir.filePath("vardmon/window.ini")));

  ui::PropertySheet again{"Sizes"};
  again.AddPage(plain);
  again.AddPage(growing);
  again.SetGeometryFile(file);
  // The icon makes the sheet fit its button row again as it is built: the size left still wins.
  ASSERT_TRUE(again.SetIcon(kNormalIcon));
  ASSERT_TRUE(again.Create());
  EXPECT_EQ(ui::testing::WidgetOf(again)->geometry(), left);
  again.Close();
}

TEST_F(SheetSizeTest, AGeometryFileItCannotUseIsLeftAsItIsAndTheSheetOpensAtItsOwnSize) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const struct {
    const char* name;
    QByteArray contents;
  } cases[] = {
      {"NotIni", QByteArray("\x01\x02\xff[[[garbage\n=\n", 17)},
      {"GeometryNotAGeometry", "[sheet]\ngeometry=hello\n"},
      {"TextWithoutKeys", "notes of my own\n"},
      {"Empty", ""},
  };
  for (const auto& c : cases) {
    const QString path = dir.filePath(QString("%1.ini").arg(c.name));
    {
      QFile out(path);
      ASSERT_TRUE(out.open(QIODevice::WriteOnly));
      out.write(c.contents);
    }
    ui::PropertySheet fresh{"Sizes"};
    fresh.AddPage(growing);
    fresh.SetGeometryFile(path.toStdString());
    ASSERT_TRUE(fresh.Create()) << c.name;
    QWidget* frame = ui::testing::WidgetOf(fresh);
    EXPECT_EQ(frame->size(), frame->minimumSize()) << c.name;
    fresh.Close();
    // A bad value of the sheet's own key is written over; a file that is not the sheet's is kept.
    if (std::string(c.name) == "NotIni" || std::string(c.name) == "TextWithoutKeys") {
      QFile in(path);
      ASSERT_TRUE(in.open(QIODevice::ReadOnly));
      EXPECT_EQ(in.readAll(), c.contents) << c.name << ": a file the sheet cannot use is kept";
    }
  }
}

TEST_F(SheetSizeTest, HiddenOnCloseItRunsOnUntilShownOrEnded) {
  sheet.AddPage(growing);
  sheet.SetHideOnClose(true);
  int result = -1;
  bool hiddenWhileRunning = false, timerRan = false, shownAgain = false;
  QTimer::singleShot(0, [&] {
    Frame()->close();  // the close box
    hiddenWhileRunning = sheet.IsHidden() && sheet.HasWindow() && sheet.Result() == 0;
    growing.SetTimer(7, 1000);
    timerRan = ui::testing::FireTimer(growing, 7);
    ui::testing::SysCommand(sheet, ui::kScClose);  // the menu's Close hides it too
    sheet.BringToFront();
    QTest::keyClick(Frame(), Qt::Key_Escape);  // and Esc
    hiddenWhileRunning = hiddenWhileRunning && sheet.IsHidden() && sheet.Result() == 0;
    sheet.BringToFront();
    shownAgain = !sheet.IsHidden() && Frame()->isVisible();
    sheet.ShowMinimized();
    sheet.BringToFront();
    shownAgain = shownAgain && !sheet.IsMinimized();
    ui::testing::SysCommand(sheet, ui::kScClose);
    sheet.Close();
  });
  result = sheet.DoModal();
  EXPECT_TRUE(hiddenWhileRunning);
  EXPECT_TRUE(timerRan);
  EXPECT_TRUE(shownAgain);
  EXPECT_EQ(result, ui::kIdCancel);
}

// An alert of a page of a sheet hidden to the tray shows on its own, not kept with the window.
TEST_F(SheetSizeTest, ABoxOwnedByAHiddenSheetsPageShowsOnItsOwn) {
  sheet.AddPage(growing);
  sheet.SetHideOnClose(true);
  ASSERT_TRUE(sheet.Create());
  sheet.Hide();
  ui::MessageBoxHook saved = ui::SetMessageBoxHook({});
  bool shown = false, parented = true;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    shown = box->isVisible();
    parented = box->parentWidget() != nullptr;
    box->button(QMessageBox::Ok)->click();
  });
  growing.MessageBox("A fan has stopped.", "Message", ui::MessageIcon::Exclamation);
  ui::SetMessageBoxHook(std::move(saved));
  EXPECT_TRUE(shown);
  EXPECT_FALSE(parented);
  EXPECT_TRUE(sheet.IsHidden()) << "the box does not bring the sheet back by itself";
}

// A termination signal ends a sheet hidden to the tray as it ends a shown one.
class HiddenSheetApp : public ui::Application {
 public:
  explicit HiddenSheetApp(ui::PropertyPage& page) : m_page(page) {}
  int result = 0;

 protected:
  bool InitInstance() override {
    ui::PropertySheet sheet{"Hidden"};
    sheet.AddPage(m_page);
    sheet.SetHideOnClose(true);
    QTimer::singleShot(0, [&sheet] {
      sheet.Hide();
      ::raise(SIGTERM);
    });
    result = sheet.DoModal();
    return true;
  }

 private:
  ui::PropertyPage& m_page;
};

TEST_F(SheetSizeTest, ATerminationSignalEndsASheetHiddenToTheTray) {
  char program[] = "/usr/bin/vardmon";
  char* argv[] = {program, nullptr};
  HiddenSheetApp app(growing);
  EXPECT_EQ(app.Run(1, argv), 128 + SIGTERM);
  EXPECT_EQ(app.result, ui::kIdCancel);
}

}  // namespace
}  // namespace uitest
