// Data exchange in both directions and its validation messages, focus and failure.
#include <QCheckBox>
#include <QLabel>

#include <gtest/gtest.h>

#include "support.h"
#include "testing.h"

namespace uitest {
namespace {

class ExchangeDialog : public ui::Dialog {
 public:
  ExchangeDialog() : ui::Dialog(kControlsDialogTemplate) {}
  int check = 0;
  int limit = 5;
  std::string status = "ready";

 protected:
  void DoDataExchange(ui::DataExchange& dx) override {
    ui::DdxCheck(dx, kCheckId, check);
    ui::DdxText(dx, kEditId, limit);
    ui::DdvMinMaxInt(dx, limit, 1, 99);
    ui::DdxText(dx, kStatusId, status);
  }
};

class ExchangeTest : public ::testing::Test {
 protected:
  ExchangeTest() {
    RegisterTestResources();
    EXPECT_TRUE(dialog.Create());
  }
  ~ExchangeTest() override {
    dialog.EndDialog(ui::kIdCancel);
    ui::testing::FlushDeletes();
  }
  QLineEdit* Edit() {
    return qobject_cast<QLineEdit*>(ui::testing::WidgetOf(dialog.GetDlgItem(kEditId)));
  }
  BoxRecorder boxes;
  ExchangeDialog dialog;
};

struct SaveCase {
  const char* name;
  const char* text;
  bool valid;
  int member;           // the member afterwards: a range failure keeps the number entered
  const char* message;  // when not valid
};

class IntegerSave : public ExchangeTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(IntegerSave, AcceptsOneIntegerInRangeAndOtherwiseTellsWhy) {
  const SaveCase& c = GetParam();
  Edit()->setText(QString::fromLatin1(c.text));
  EXPECT_EQ(dialog.UpdateData(true), c.valid);
  EXPECT_EQ(dialog.limit, c.member);
  if (c.valid) {
    EXPECT_TRUE(boxes.boxes.empty());
    return;
  }
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, c.message);
  EXPECT_EQ(boxes.boxes[0].icon, ui::MessageIcon::Exclamation);
  EXPECT_EQ(boxes.boxes[0].buttons, ui::MessageButtons::Ok);
  EXPECT_EQ(boxes.boxes[0].caption, ui::AppTitle());
  EXPECT_EQ(boxes.boxes[0].owner, &dialog);
  EXPECT_TRUE(dialog.GetDlgItem(kEditId).HasFocus());
  EXPECT_EQ(Edit()->selectedText(), Edit()->text());
  EXPECT_EQ(dialog.status, "ready") << "the exchange stops at the failure";
}

constexpr const char* kInteger = "Please enter an integer.";
constexpr const char* kRange = "Please enter an integer between 1 and 99.";

INSTANTIATE_TEST_SUITE_P(
    All, IntegerSave,
    ::testing::Values(SaveCase{"LowerBound", "1", true, 1, nullptr},
                      SaveCase{"UpperBound", "99", true, 99, nullptr},
                      SaveCase{"BlanksAround", "  42 ", true, 42, nullptr},
                      SaveCase{"PlusSign", "+7", true, 7, nullptr},
                      SaveCase{"Zero", "0", false, 0, kRange},
                      SaveCase{"Hundred", "100", false, 100, kRange},
                      SaveCase{"Negative", "-5", false, -5, kRange},
                      SaveCase{"Letters", "abc", false, 5, kInteger},
                      SaveCase{"Empty", "", false, 5, kInteger},
                      SaveCase{"TrailingLetters", "12abc", false, 5, kInteger},
                      SaveCase{"Hex", "0x10", false, 5, kInteger},
                      SaveCase{"Decimal", "4.5", false, 5, kInteger},
                      SaveCase{"TwoSigns", "+-5", false, 5, kInteger},
                      SaveCase{"TooLarge", "99999999999", false, 5, kInteger}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RangePrompt, FillsBothBounds) {
  EXPECT_EQ(ui::IntegerRangePrompt(2657, 7000), "Please enter an integer between 2657 and 7000.");
  EXPECT_EQ(ui::IntegerRangePrompt(-3, 0), "Please enter an integer between -3 and 0.");
}

struct CheckCase {
  int stored;
  int shown;
};
class CheckLoad : public ExchangeTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckLoad, ValuesOutsideZeroToTwoLoadAsUnchecked) {
  dialog.check = GetParam().stored;
  ASSERT_TRUE(dialog.UpdateData(false));
  EXPECT_EQ(dialog.GetDlgItem(kCheckId).GetCheck(), GetParam().shown);
  EXPECT_EQ(dialog.check, GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(All, CheckLoad,
                         ::testing::Values(CheckCase{0, 0}, CheckCase{1, 1}, CheckCase{2, 2},
                                           CheckCase{3, 0}, CheckCase{-1, 0}, CheckCase{150, 0}));

TEST_F(ExchangeTest, LoadWritesControlsAndSaveReadsThemBack) {
  dialog.check = 1;
  dialog.limit = 42;
  dialog.status = "Total Virtual Memory :  1024 KB";
  ASSERT_TRUE(dialog.UpdateData(false));
  EXPECT_EQ(Edit()->text(), "42");
  auto* label = qobject_cast<QLabel*>(ui::testing::WidgetOf(dialog.GetDlgItem(kStatusId)));
  EXPECT_EQ(label->text(), "Total Virtual Memory :  1024 KB");

  auto* box = qobject_cast<QCheckBox*>(ui::testing::WidgetOf(dialog.GetDlgItem(kCheckId)));
  Click(box);  // the test template's box has three states: 1 -> 2
  Edit()->setText("17");
  ASSERT_TRUE(dialog.UpdateData(true));
  EXPECT_EQ(dialog.check, 2);
  EXPECT_EQ(dialog.limit, 17);
  EXPECT_EQ(dialog.status, "Total Virtual Memory :  1024 KB");
}

TEST(ExchangeWithoutWindow, FailsAndTouchesNothing) {
  RegisterTestResources();
  ExchangeDialog dialog;
  dialog.limit = 1234;
  EXPECT_FALSE(dialog.UpdateData(true));
  EXPECT_FALSE(dialog.UpdateData(false));
  EXPECT_EQ(dialog.limit, 1234);
}

}  // namespace
}  // namespace uitest
