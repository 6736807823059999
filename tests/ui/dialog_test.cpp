// Modal dialogs: OK with validation, Esc and the close box, the default button, timers of other
// windows ticking while one runs.
#include <QDialog>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "support.h"
#include "testing.h"

namespace uitest {
namespace {

class LimitDialog : public ui::Dialog {
 public:
  explicit LimitDialog(int templateId = kControlsDialogTemplate) : ui::Dialog(templateId) {}
  int limit = 5;
  std::function<void()> onInit;

 protected:
  void DoDataExchange(ui::DataExchange& dx) override {
    ui::DdxText(dx, kEditId, limit);
    ui::DdvMinMaxInt(dx, limit, 1, 99);
  }
  bool OnInitDialog() override {
    ui::Dialog::OnInitDialog();
    if (onInit) onInit();
    return true;
  }
};

QLineEdit* EditOf(const ui::Window& window) {
  return qobject_cast<QLineEdit*>(ui::testing::WidgetOf(window.GetDlgItem(kEditId)));
}

class DialogTest : public ::testing::Test {
 protected:
  DialogTest() { RegisterTestResources(); }
  ~DialogTest() override { ui::testing::FlushDeletes(); }
  BoxRecorder boxes;
};

TEST_F(DialogTest, OkSavesWithValidationAndStaysOpenUntilValid) {
  LimitDialog dialog;
  QTimer::singleShot(0, [&] {
    TypeInto(EditOf(dialog), "abc");
    Click(ui::testing::WidgetOf(dialog.GetDlgItem(ui::kIdOk)));
    EXPECT_TRUE(dialog.HasWindow());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Please enter an integer.");
    TypeInto(EditOf(dialog), "7");
    QTest::keyClick(EditOf(dialog), Qt::Key_Return);  // Enter presses the default button
  });
  EXPECT_EQ(dialog.DoModal(), ui::kIdOk);
  EXPECT_EQ(dialog.limit, 7);
  EXPECT_FALSE(dialog.HasWindow());
}

TEST_F(DialogTest, EscapeCancelsWithoutSaving) {
  LimitDialog dialog;
  QTimer::singleShot(0, [&] {
    TypeInto(EditOf(dialog), "42");
    QTest::keyClick(ui::testing::WidgetOf(dialog), Qt::Key_Escape);
  });
  EXPECT_EQ(dialog.DoModal(), ui::kIdCancel);
  EXPECT_EQ(dialog.limit, 5);
}

TEST_F(DialogTest, CloseBoxOnlyWithASystemMenu) {
  LimitDialog setting(kControlsDialogTemplate);
  LimitDialog about(kBareDialogTemplate);
  ASSERT_TRUE(setting.Create());
  ASSERT_TRUE(about.Create());
  EXPECT_TRUE(ui::testing::WidgetOf(setting)->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(ui::testing::WidgetOf(about)->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(ui::testing::WidgetOf(about)->windowTitle(), "About");
  EXPECT_TRUE(ui::testing::WidgetOf(about)->isModal());
  EXPECT_EQ(about.GetDefID(), ui::kIdOk);
  about.EndDialog(ui::kIdOk);
  setting.EndDialog(ui::kIdOk);
}

TEST_F(DialogTest, EndDialogDuringInitialisationEndsTheRun) {
  LimitDialog dialog;
  dialog.onInit = [&] { dialog.EndDialog(42); };
  EXPECT_EQ(dialog.DoModal(), 42);
  EXPECT_FALSE(dialog.HasWindow());
}

TEST_F(DialogTest, MissingTemplateFailsTheRun) {
  LimitDialog dialog(9999);
  EXPECT_EQ(dialog.DoModal(), -1);
  EXPECT_FALSE(dialog.Create());
}

TEST_F(DialogTest, OtherWindowsTimersTickWhileItRuns) {
  std::vector<std::string> log;
  ui::PropertySheet sheet("Sheet");
  LoggingPage page{kFirstPageTemplate, "Page", log};
  sheet.AddPage(page);
  ASSERT_TRUE(sheet.Create());
  LimitDialog dialog;
  dialog.onInit = [&] { dialog.SetTimer(1, 1000); };
  ASSERT_TRUE(page.SetTimer(1, 10));
  page.onTick = [&](int) {
    if (page.ticks == 3) dialog.EndDialog(ui::kIdOk);
  };
  QTimer::singleShot(10000, [&] { dialog.EndDialog(-2); });
  EXPECT_EQ(dialog.DoModal(), ui::kIdOk);
  EXPECT_GE(page.ticks, 3);
  EXPECT_FALSE(dialog.HasTimer(1)) << "the dialog's own timer dies with it";
  EXPECT_TRUE(page.HasTimer(1));
}

}  // namespace
}  // namespace uitest
