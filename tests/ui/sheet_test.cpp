// Property sheet protocol with real widgets: lazy page windows, activation and leave, OK, Cancel
// and Apply, page selection by index, timers, the system menu.
#include <QApplication>
#include <QEventLoop>
#include <QFontInfo>
#include <QMenu>
#include <QMessageBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "support.h"
#include "testing.h"

namespace uitest {
namespace {

using Log = std::vector<std::string>;

class SheetTest : public ::testing::Test {
 protected:
  SheetTest() {
    RegisterTestResources();
    for (LoggingPage* page : {&first, &second, &third}) sheet.AddPage(*page);
  }
  ~SheetTest() override { ui::testing::FlushDeletes(); }

  QWidget* Frame() { return ui::testing::WidgetOf(sheet); }
  QPushButton* Button(const char* name) { return Find<QPushButton>(Frame(), name); }
  QTabBar* Tabs() { return Find<QTabWidget>(Frame(), "tabs")->tabBar(); }
  void ClickTab(int index) {
    QTest::mouseClick(Tabs(), Qt::LeftButton, {}, Tabs()->tabRect(index).center());
  }
  static QLineEdit* EditOf(const ui::Window& page) {
    return qobject_cast<QLineEdit*>(ui::testing::WidgetOf(page.GetDlgItem(kEditId)));
  }
  Log Since(std::size_t mark) const { return Log(log.begin() + static_cast<long>(mark), log.end()); }
  bool Logged(const std::string& entry) const {
    return std::find(log.begin(), log.end(), entry) != log.end();
  }

  Log log;
  BoxRecorder boxes;
  ui::PropertySheet sheet{"Test Sheet"};
  LoggingPage first{kFirstPageTemplate, "First", log};
  LoggingPage second{kSecondPageTemplate, "Second", log};
  LoggingPage third{kThirdPageTemplate, "Third", log};
};

TEST_F(SheetTest, OpensWithOnlyTheFirstPageWindowAndNoHelpButton) {
  ASSERT_TRUE(sheet.Create());
  EXPECT_EQ(log, (Log{"First:init", "First:active"}));
  EXPECT_EQ(first.loads, 1) << "the first activation must not load again after OnInitDialog";
  EXPECT_TRUE(first.HasWindow());
  EXPECT_FALSE(second.HasWindow());
  EXPECT_FALSE(third.HasWindow());
  EXPECT_EQ(EditOf(first)->text(), "5");

  ASSERT_EQ(Tabs()->count(), 3);
  EXPECT_EQ(Tabs()->tabText(0), "First");
  EXPECT_EQ(Tabs()->tabText(2), "Third");
  EXPECT_EQ(Frame()->windowTitle(), "Test Sheet");

  QStringList buttons;
  for (auto* button : Frame()->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
    buttons << button->objectName();
  EXPECT_EQ(buttons, (QStringList{"menuButton", "ok", "cancel", "apply"}));
  EXPECT_LT(Button("ok")->x(), Button("cancel")->x());
  EXPECT_LT(Button("cancel")->x(), Button("apply")->x());
  EXPECT_FALSE(Button("apply")->isEnabled()) << "loading the controls is no change";
  EXPECT_TRUE(Button("ok")->isDefault());
}

struct StartCase {
  const char* name;
  int startPage;
  int expected;
};
class SheetStartPage : public ::testing::TestWithParam<StartCase> {};

TEST_P(SheetStartPage, OpensOnTheStartPageOrTheFirst) {
  RegisterTestResources();
  Log log;
  BoxRecorder boxes;
  ui::PropertySheet sheet("Start", GetParam().startPage);
  LoggingPage a{kFirstPageTemplate, "A", log}, b{kSecondPageTemplate, "B", log},
      c{kThirdPageTemplate, "C", log};
  for (LoggingPage* page : {&a, &b, &c}) sheet.AddPage(*page);
  ASSERT_TRUE(sheet.Create());
  EXPECT_EQ(sheet.GetActiveIndex(), GetParam().expected);
  EXPECT_EQ(log.size(), 2u) << "only the start page is created and activated";
}

INSTANTIATE_TEST_SUITE_P(All, SheetStartPage,
                         ::testing::Values(StartCase{"First", 0, 0}, StartCase{"Last", 2, 2},
                                           StartCase{"PastTheEnd", 7, 0},
                                           StartCase{"Negative", -1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SheetTest, ApplyIsEnabledByAChangeAndDisabledAfterApplying) {
  ASSERT_TRUE(sheet.Create());
  TypeInto(EditOf(first), "42");
  EXPECT_TRUE(first.IsModified());
  EXPECT_TRUE(Button("apply")->isEnabled());

  const std::size_t mark = log.size();
  Click(Button("apply"));
  EXPECT_EQ(Since(mark), (Log{"First:leave", "First:apply", "First:active"}));
  EXPECT_EQ(first.limit, 42);
  EXPECT_FALSE(first.IsModified());
  EXPECT_FALSE(Button("apply")->isEnabled());
  EXPECT_TRUE(sheet.HasWindow());

  Click(ui::testing::WidgetOf(first.GetDlgItem(kCheckId)));
  EXPECT_TRUE(Button("apply")->isEnabled()) << "a click on the check box is a change too";
  first.SetModified(false);
  EXPECT_FALSE(Button("apply")->isEnabled());
}

TEST_F(SheetTest, FailedLeaveKeepsTheTabAndStopsOk) {
  ASSERT_TRUE(sheet.Create());
  TypeInto(EditOf(first), "abc");
  ClickTab(1);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "Please enter an integer.");
  EXPECT_EQ(boxes.boxes[0].owner, &first);
  EXPECT_EQ(sheet.GetActiveIndex(), 0);
  EXPECT_EQ(Tabs()->currentIndex(), 0);
  EXPECT_FALSE(second.HasWindow());
  EXPECT_TRUE(first.GetDlgItem(kEditId).HasFocus());
  EXPECT_EQ(EditOf(first)->selectedText(), "abc");

  Click(Button("ok"));
  EXPECT_EQ(boxes.boxes.size(), 2u);
  EXPECT_TRUE(sheet.HasWindow());
  EXPECT_FALSE(Logged("First:apply"));

  TypeInto(EditOf(first), "7");
  Click(Button("ok"));
  EXPECT_EQ(sheet.Result(), ui::kIdOk);
  EXPECT_EQ(first.limit, 7);
}

TEST_F(SheetTest, OkAppliesOnlyPagesWhoseWindowExistsThenCloses) {
  ASSERT_TRUE(sheet.Create());
  ClickTab(2);
  const std::size_t mark = log.size();
  Click(Button("ok"));
  EXPECT_EQ(Since(mark), (Log{"Third:leave", "First:apply", "Third:apply"}));
  EXPECT_EQ(sheet.Result(), ui::kIdOk);
  EXPECT_FALSE(sheet.HasWindow());
  EXPECT_FALSE(first.HasWindow());
  EXPECT_FALSE(third.HasWindow());
}

TEST_F(SheetTest, PageRefusingApplyKeepsTheSheetOpen) {
  ASSERT_TRUE(sheet.Create());
  ClickTab(1);
  second.refuseApply = true;
  Click(Button("ok"));
  EXPECT_TRUE(sheet.HasWindow());
  EXPECT_EQ(sheet.Result(), 0);
  EXPECT_TRUE(Logged("Second:apply"));
}

TEST_F(SheetTest, ActivationReloadsTheControlsOnEveryVisitButTheFirst) {
  ASSERT_TRUE(sheet.Create());
  ClickTab(1);
  EXPECT_TRUE(second.HasWindow());
  EXPECT_EQ(second.loads, 1);
  first.limit = 42;  // the program changes the member while the page is not shown
  const std::size_t mark = log.size();
  ClickTab(0);
  EXPECT_EQ(Since(mark), (Log{"Second:leave", "First:active"}));
  EXPECT_EQ(EditOf(first)->text(), "42");
  EXPECT_EQ(first.loads, 2);

  // Selecting the current page again runs its leave and activation once more.
  EXPECT_TRUE(sheet.SetActivePage(0));
  EXPECT_EQ(Since(mark), (Log{"Second:leave", "First:active", "First:leave", "First:active"}));
}

class SheetMissingIndex : public SheetTest, public ::testing::WithParamInterface<int> {};

TEST_P(SheetMissingIndex, ChangesNothing) {
  ASSERT_TRUE(sheet.Create());
  TypeInto(EditOf(first), "abc");  // a leave would show a box
  const Log before = log;
  EXPECT_FALSE(sheet.SetActivePage(GetParam()));
  EXPECT_EQ(log, before);
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(sheet.GetActiveIndex(), 0);
  EXPECT_EQ(Tabs()->currentIndex(), 0);
}

INSTANTIATE_TEST_SUITE_P(All, SheetMissingIndex, ::testing::Values(-1, 3, 42));

struct CloseCase {
  const char* name;
  std::function<void(ui::PropertySheet&, QWidget* frame)> close;
};
class SheetClose : public SheetTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(SheetClose, ClosesWithoutLeaveOrApply) {
  ASSERT_TRUE(sheet.Create());
  TypeInto(EditOf(first), "42");
  const std::size_t mark = log.size();
  GetParam().close(sheet, Frame());
  EXPECT_EQ(sheet.Result(), ui::kIdCancel);
  EXPECT_FALSE(sheet.HasWindow());
  EXPECT_TRUE(Since(mark).empty());
  EXPECT_EQ(first.limit, 5);
}

INSTANTIATE_TEST_SUITE_P(
    All, SheetClose,
    ::testing::Values(
        CloseCase{"CancelButton",
                  [](ui::PropertySheet&, QWidget* f) { Click(Find<QPushButton>(f, "cancel")); }},
        CloseCase{"EscapeKey",
                  [](ui::PropertySheet&, QWidget* f) { QTest::keyClick(f, Qt::Key_Escape); }},
        CloseCase{"CloseBox", [](ui::PropertySheet&, QWidget* f) { f->close(); }},
        CloseCase{"CloseCommand",
                  [](ui::PropertySheet& s, QWidget*) { ui::testing::SysCommand(s, ui::kScClose); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SheetTest, TimersRunPerWindowAndDieWithIt) {
  EXPECT_FALSE(sheet.SetTimer(1, 1000)) << "no window yet";
  ASSERT_TRUE(sheet.Create());
  EXPECT_TRUE(sheet.SetTimer(1, 1000));
  EXPECT_TRUE(first.SetTimer(1, 1000));
  EXPECT_FALSE(second.SetTimer(1, 1000)) << "its tab was never shown";
  EXPECT_TRUE(ui::testing::FireTimer(first, 1));
  EXPECT_EQ(first.ticks, 1);
  EXPECT_TRUE(first.KillTimer(1));
  EXPECT_FALSE(first.KillTimer(1)) << "already stopped";
  EXPECT_FALSE(ui::testing::FireTimer(first, 1));
  // Stopping and starting an id again, as a page does at every tick, keeps one timer object.
  const auto timersOfFirst = [&] {
    return ui::testing::WidgetOf(first)->findChildren<QTimer*>(Qt::FindDirectChildrenOnly).size();
  };
  const auto before = timersOfFirst();
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(first.SetTimer(1, 1000));
    EXPECT_TRUE(first.KillTimer(1));
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(timersOfFirst(), before);
  EXPECT_TRUE(first.SetTimer(1, 1000));

  Click(Button("ok"));
  EXPECT_FALSE(sheet.HasTimer(1));
  EXPECT_FALSE(first.HasTimer(1));
  EXPECT_FALSE(ui::testing::FireTimer(first, 1));
  EXPECT_EQ(first.ticks, 1);
}

TEST_F(SheetTest, PageTimerTicksWhileTheSheetsBoxRunsItsLoop) {
  ASSERT_TRUE(sheet.Create());
  ASSERT_TRUE(first.SetTimer(1, 10));
  bool timedOut = false;
  boxes.onBox = [&](const ui::MessageBoxRequest&) {
    // The box's nested loop: only the page's own ticks end it.
    QEventLoop nested;
    first.onTick = [&](int) {
      if (first.ticks >= 3) nested.quit();
    };
    QTimer::singleShot(10000, &nested, [&] {
      timedOut = true;
      nested.quit();
    });
    nested.exec();
  };
  sheet.MessageBox("watch alert", "Message", ui::MessageIcon::Exclamation);
  EXPECT_FALSE(timedOut);
  EXPECT_GE(first.ticks, 3);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].owner, &sheet);
}

TEST_F(SheetTest, RealBoxIsModalPlainTextOverItsOwnerWhileTimersTick) {
  ASSERT_TRUE(sheet.Create());
  ui::MessageBoxHook saved = ui::SetMessageBoxHook({});
  QString text, title, parentName;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  ASSERT_TRUE(first.SetTimer(1, 10));
  first.onTick = [&](int) {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || first.ticks < 2) return;
    text = box->text();
    title = box->windowTitle();
    icon = box->icon();
    parentName = box->parentWidget() ? box->parentWidget()->objectName() : QString();
    box->button(QMessageBox::Ok)->click();
  };
  QTimer::singleShot(10000, Frame(), [] {
    if (QWidget* box = QApplication::activeModalWidget()) box->close();
  });
  const ui::MessageResult result =
      first.MessageBox("The <C:\\> hard drive is out of space.", "Message",
                       ui::MessageIcon::Exclamation);
  ui::SetMessageBoxHook(std::move(saved));
  EXPECT_EQ(result, ui::MessageResult::Ok);
  EXPECT_EQ(text, "The <C:\\> hard drive is out of space.");
  EXPECT_EQ(title, "Message");
  EXPECT_EQ(icon, QMessageBox::Warning);
  EXPECT_EQ(parentName, "propertySheet");
}

class InitSheet : public ui::PropertySheet {
 public:
  InitSheet(bool callBase, Log& log) : PropertySheet("Init"), m_callBase(callBase), m_log(log) {}
  bool pageWindowDuringInit = true;

 protected:
  bool OnInitDialog() override {
    m_log.push_back("sheet:init");
    pageWindowDuringInit = GetPage(0)->HasWindow();
    SetTimer(1, 1000);
    return m_callBase ? PropertySheet::OnInitDialog() : true;
  }

 private:
  bool m_callBase;
  Log& m_log;
};

class SheetInit : public ::testing::TestWithParam<bool> {};

TEST_P(SheetInit, RunsBeforeAnyPageWindowExists) {
  RegisterTestResources();
  Log log;
  BoxRecorder boxes;
  InitSheet sheet(GetParam(), log);
  LoggingPage page{kFirstPageTemplate, "First", log};
  sheet.AddPage(page);
  ASSERT_TRUE(sheet.Create());
  EXPECT_FALSE(sheet.pageWindowDuringInit);
  EXPECT_TRUE(sheet.HasTimer(1));
  EXPECT_EQ(log, (Log{"sheet:init", "First:init", "First:active"}));
}

INSTANTIATE_TEST_SUITE_P(All, SheetInit, ::testing::Bool());

class MenuSheet : public ui::PropertySheet {
 public:
  MenuSheet() : PropertySheet("Menu") {}
  std::vector<int> commands;

 protected:
  void OnSysCommand(int id) override {
    commands.push_back(id);
    PropertySheet::OnSysCommand(id);
  }
};

TEST(SheetSystemMenu, CommandsReachOnSysCommandFromAKeyboardReachableButton) {
  RegisterTestResources();
  Log log;
  MenuSheet sheet;
  LoggingPage page{kFirstPageTemplate, "First", log};
  sheet.AddPage(page);
  sheet.AddSystemMenuCommand(0x10, "&About Brovik...");
  sheet.AddSystemMenuCommand(0x20, "");
  ASSERT_TRUE(sheet.Create());
  QWidget* frame = ui::testing::WidgetOf(sheet);
  auto* button = Find<QPushButton>(frame, "menuButton");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), "&Menu");
  EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus);
  QMenu* menu = button->menu();
  ASSERT_NE(menu, nullptr);
  QStringList texts;
  for (QAction* action : menu->actions()) texts << action->text();
  EXPECT_EQ(texts, (QStringList{"Mi&nimize", "&Close", "", "&About Brovik..."}));

  // Enter on the focused button opens the menu (and does not press OK).
  QWidget* popup = nullptr;
  QTimer::singleShot(0, [&] {
    popup = QApplication::activePopupWidget();
    if (popup) popup->close();
  });
  button->setFocus();
  QTest::keyClick(button, Qt::Key_Return);
  EXPECT_EQ(popup, menu);
  EXPECT_TRUE(sheet.HasWindow());

  menu->actions().back()->trigger();
  EXPECT_EQ(sheet.commands, (std::vector<int>{0x10}));
  EXPECT_TRUE(sheet.HasWindow());
  menu->actions().front()->trigger();
  EXPECT_TRUE(sheet.IsMinimized());
  ui::testing::FlushDeletes();
}

TEST_F(SheetTest, PageDefaultIdCanNameTheSheetsApplyButton) {
  ASSERT_TRUE(sheet.Create());
  TypeInto(EditOf(first), "42");
  first.SetDefID(ui::kIdApplyNow);
  EXPECT_EQ(first.GetDefID(), ui::kIdApplyNow);
  EXPECT_TRUE(Button("apply")->isDefault());
  EXPECT_FALSE(Button("ok")->isDefault());
  Click(Button("apply"));
  EXPECT_TRUE(Button("ok")->isDefault()) << "a disabled default button would swallow Enter";
}

TEST_F(SheetTest, IconAndMinimiseButton) {
  EXPECT_TRUE(sheet.SetIcon(128));
  EXPECT_FALSE(sheet.SetIcon(999));
  ASSERT_TRUE(sheet.Create());
  EXPECT_FALSE(Frame()->windowIcon().isNull());
  EXPECT_TRUE(Frame()->windowFlags() & Qt::WindowMinimizeButtonHint);
  sheet.ShowMinimized();
  EXPECT_TRUE(sheet.IsMinimized());
  sheet.BringToFront();
  EXPECT_FALSE(sheet.IsMinimized());
  EXPECT_TRUE(Frame()->isVisible());
}

TEST_F(SheetTest, TabsAndButtonsDrawInThePagesFamilyAtTheFramesOwnSize) {
  ASSERT_TRUE(sheet.Create());
  const QString pageFamily = QFontInfo(ui::testing::WidgetOf(first)->font()).family();
  EXPECT_EQ(QFontInfo(Tabs()->font()).family(), pageFamily);
  EXPECT_EQ(QFontInfo(Button("ok")->font()).family(), pageFamily);
  EXPECT_EQ(Tabs()->font().pointSizeF(), QApplication::font().pointSizeF());
}

TEST_F(SheetTest, AWindowIconTheThemeLacksIsTheWindowsOwnArtwork) {
  ui::SetDesktopIdentity("org.example.sheettest", "org.example.no-such-icon");
  EXPECT_EQ(QGuiApplication::desktopFileName(), "org.example.sheettest");
  ASSERT_TRUE(sheet.SetIcon(128));
  ASSERT_TRUE(sheet.Create());
  EXPECT_FALSE(Frame()->windowIcon().isNull());
  EXPECT_FALSE(Frame()->windowIcon().availableSizes().isEmpty());
  ui::SetDesktopIdentity("", "");
}

TEST_F(SheetTest, TheWindowHasOneSizeSoNoDesktopOffersToMaximiseIt) {
  // The icon on the menu button makes the button row taller than without.
  ASSERT_TRUE(sheet.SetIcon(128));
  ASSERT_TRUE(sheet.Create());
  QCoreApplication::processEvents();
  EXPECT_FALSE(Frame()->windowFlags() & Qt::WindowMaximizeButtonHint);
  // A window manager offers Maximise whenever the minimum and maximum sizes differ.
  EXPECT_EQ(Frame()->minimumSize(), Frame()->maximumSize());
  EXPECT_EQ(Frame()->size(), Frame()->maximumSize());
  // Every page still fits after it has been shown.
  for (int page = 0; page < sheet.GetPageCount(); ++page) {
    ASSERT_TRUE(sheet.SetActivePage(page));
    QCoreApplication::processEvents();
    EXPECT_EQ(Frame()->minimumSize(), Frame()->maximumSize()) << "page " << page;
  }
}

TEST_F(SheetTest, DoModalRunsUntilClosedAndCanRunAgain) {
  for (int run = 0; run < 2; ++run) {
    QTimer::singleShot(0, [this] { Click(Button("ok")); });
    EXPECT_EQ(sheet.DoModal(), ui::kIdOk);
    EXPECT_FALSE(first.HasWindow());
  }
  EXPECT_EQ(std::count(log.begin(), log.end(), "First:init"), 2);
  ui::PropertySheet empty("Empty");
  EXPECT_EQ(empty.DoModal(), -1);
}

TEST_F(SheetTest, PageDestroyedEarlyLeavesTheSheet) {
  auto extra = std::make_unique<LoggingPage>(kSecondPageTemplate, "Extra", log);
  sheet.AddPage(*extra);
  ASSERT_TRUE(sheet.Create());
  ASSERT_TRUE(sheet.SetActivePage(3));
  extra.reset();
  EXPECT_EQ(sheet.GetPageCount(), 3);
  EXPECT_EQ(Tabs()->count(), 3);
  EXPECT_EQ(sheet.GetActiveIndex(), 2);
  Click(Button("ok"));
  EXPECT_EQ(sheet.Result(), ui::kIdOk);
}

}  // namespace
}  // namespace uitest
