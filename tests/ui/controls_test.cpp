// Controls reached by id: list views with image lists, up-downs with buddies, icon and picture
// statics, and handles that outlive their controls.
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "support.h"
#include "testing.h"

namespace uitest {
namespace {

class ControlsDialog : public ui::Dialog {
 public:
  ControlsDialog() : ui::Dialog(kControlsDialogTemplate) {
    OnChanged(kUpDownEditId, [this] { ++buddyChanges; });
    OnClicked(kButtonId, [this] { ++saves; });
  }
  int buddyChanges = 0;
  int saves = 0;
};

class ControlsTest : public ::testing::Test {
 protected:
  ControlsTest() {
    RegisterTestResources();
    EXPECT_TRUE(dialog.Create());
  }
  ~ControlsTest() override {
    dialog.EndDialog(ui::kIdCancel);
    ui::testing::FlushDeletes();
  }
  template <class W>
  W* WidgetOf(int id) {
    return qobject_cast<W*>(ui::testing::WidgetOf(dialog.GetDlgItem(id)));
  }
  ControlsDialog dialog;
};

TEST_F(ControlsTest, ListViewSelectsOneRowByIndex) {
  ui::ListView list(dialog.GetDlgItem(kListId));
  list.InsertColumn(0, "Description", 70);
  EXPECT_EQ(list.GetSelectedItem(), -1);
  for (const char* label : {"VCoreA", "+3.3V", "Battery"}) list.InsertItem(0, label);
  EXPECT_EQ(list.GetSelectedItem(), -1);
  EXPECT_TRUE(list.SelectItem(1));
  EXPECT_EQ(list.GetSelectedItem(), 1);
  EXPECT_TRUE(list.SelectItem(2));
  EXPECT_EQ(list.GetSelectedItem(), 2);
  EXPECT_FALSE(list.SelectItem(3));
  EXPECT_FALSE(list.SelectItem(-1));
  EXPECT_EQ(list.GetSelectedItem(), 2);
  list.DeleteAllItems();
  EXPECT_EQ(list.GetSelectedItem(), -1);
}

TEST_F(ControlsTest, ListViewRowsInsertedAtTheTopReadInReverse) {
  ui::ListView list(dialog.GetDlgItem(kListId));
  EXPECT_EQ(list.InsertColumn(0, "Description", 70), 0);
  EXPECT_EQ(list.InsertColumn(1, "Current", 80), 1);
  ui::ImageList images(20, 20);
  EXPECT_EQ(images.Add(kNormalIcon), 0);
  EXPECT_EQ(images.Add(kAlarmIcon), 1);
  EXPECT_EQ(images.Add(999), -1);
  list.SetImageList(images);

  const struct {
    const char* label;
    int status;
    const char* value;
  } rows[] = {{"VCoreA", 0, "+1.650 Volt"}, {"+3.3V", 1, "+3.312 Volt"}, {"Battery", 7, "+3.000 Volt"}};
  for (const auto& row : rows) {
    ASSERT_EQ(list.InsertItem(0, row.label, row.status), 0);
    EXPECT_TRUE(list.SetItemText(0, 1, row.value));
  }
  ASSERT_EQ(list.GetItemCount(), 3);
  EXPECT_EQ(list.GetItemText(0, 0), "Battery");
  EXPECT_EQ(list.GetItemText(1, 0), "+3.3V");
  EXPECT_EQ(list.GetItemText(2, 0), "VCoreA");
  EXPECT_EQ(list.GetItemText(1, 1), "+3.312 Volt");
  EXPECT_EQ(list.GetItemImage(1), 1);
  EXPECT_EQ(list.GetItemImage(2), 0);
  EXPECT_EQ(list.GetItemImage(0), -1) << "an index the image list lacks shows no image";
  EXPECT_EQ(WidgetOf<QTreeWidget>(kListId)->iconSize(), QSize(20, 20));
  EXPECT_EQ(list.GetWindowRect().width, ui::testing::WidgetOf(list)->width());
  EXPECT_EQ(list.GetColumnWidth(0), 70);
  EXPECT_EQ(list.GetColumnWidth(1), 80);

  EXPECT_EQ(list.InsertItem(99, "appended"), 3);
  EXPECT_EQ(list.InsertItem(-1, "refused"), -1);
  EXPECT_FALSE(list.SetItemText(9, 0, "no such row"));
  EXPECT_FALSE(list.SetItemText(0, 5, "no such column"));

  // A column inserted in the middle moves the texts right of it.
  EXPECT_EQ(list.InsertColumn(1, "Middle", 30), 1);
  EXPECT_EQ(list.GetColumnText(2), "Current");
  EXPECT_EQ(list.GetItemText(1, 2), "+3.312 Volt");
  EXPECT_EQ(list.GetItemText(1, 1), "");

  EXPECT_TRUE(list.DeleteAllItems());
  EXPECT_EQ(list.GetItemCount(), 0);
  EXPECT_EQ(list.GetColumnCount(), 3);
}

struct SortCase {
  const char* name;
  std::vector<const char*> inserted;
  std::vector<const char*> expected;
};
class SortedListView : public ControlsTest, public ::testing::WithParamInterface<SortCase> {};

TEST_P(SortedListView, InsertedRowsLandInAscendingTextOrder) {
  ui::ListView list(dialog.GetDlgItem(kSortedListId));
  list.InsertColumn(0, "Drive", 60);
  for (const char* text : GetParam().inserted) {
    const int row = list.InsertItem(static_cast<int>(list.GetItemCount()), text, 0);
    EXPECT_EQ(list.GetItemText(row, 0), text) << "the index given back is the row's";
  }
  std::vector<std::string> order;
  for (int row = 0; row < list.GetItemCount(); ++row) order.push_back(list.GetItemText(row, 0));
  EXPECT_EQ(order, std::vector<std::string>(GetParam().expected.begin(), GetParam().expected.end()));
}

INSTANTIATE_TEST_SUITE_P(
    All, SortedListView,
    ::testing::Values(SortCase{"Drives", {"D:\\", "C:\\", "F:\\", "E:\\"}, {"C:\\", "D:\\", "E:\\", "F:\\"}},
                      SortCase{"CaseFolded", {"b", "A", "a", "B"}, {"A", "a", "B", "b"}},
                      SortCase{"Prefixes", {"abc", "ab", "a"}, {"a", "ab", "abc"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct StepCase {
  const char* name;
  bool setRange;
  int lower, upper;
  const char* start;
  int steps;  // arrow key presses in the buddy: up for positive, down for negative
  const char* expected;
};
class UpDownSteps : public ControlsTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(UpDownSteps, ArrowKeysInTheBuddyStepWithinTheRange) {
  const StepCase& c = GetParam();
  ui::UpDown upDown(dialog.GetDlgItem(kUpDownId));
  if (c.setRange) upDown.SetRange(c.lower, c.upper);
  auto* buddy = WidgetOf<QLineEdit>(kUpDownEditId);
  buddy->setText(c.start);  // loaded as read, outside the range or not
  for (int i = 0; i < std::abs(c.steps); ++i)
    QTest::keyClick(buddy, c.steps > 0 ? Qt::Key_Up : Qt::Key_Down);
  EXPECT_EQ(buddy->text(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    All, UpDownSteps,
    ::testing::Values(StepCase{"DefaultRangeUpStaysAtZero", false, 0, 0, "0", 1, "0"},
                      StepCase{"DefaultRangeDownCountsUp", false, 0, 0, "0", -2, "2"},
                      StepCase{"TemperatureUp", true, 0, 200, "45", 1, "46"},
                      StepCase{"TemperatureStopsAtTop", true, 0, 200, "200", 3, "200"},
                      StepCase{"TemperatureStopsAtBottom", true, 0, 200, "1", -3, "0"},
                      StepCase{"FanLimitReadAsZeroStepsIntoRange", true, 2657, 7000, "0", 1, "2657"},
                      StepCase{"FanDown", true, 2657, 7000, "4500", -2, "4498"},
                      StepCase{"FanNoSeparators", true, 2657, 7000, "6998", 5, "7000"},
                      StepCase{"ReversedRange", true, 10, 0, "5", 2, "3"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControlsTest, PageKeysInTheBuddyStepByThePageStepOnceOneIsSet) {
  ui::UpDown upDown(dialog.GetDlgItem(kUpDownId));
  upDown.SetRange(2657, 7000);
  auto* buddy = WidgetOf<QLineEdit>(kUpDownEditId);
  buddy->setText("3000");
  QTest::keyClick(buddy, Qt::Key_PageUp);
  EXPECT_EQ(buddy->text(), "3000") << "no page step: the key is the edit's";
  EXPECT_EQ(upDown.GetPageStep(), 0);

  upDown.SetPageStep(100);
  EXPECT_EQ(upDown.GetPageStep(), 100);
  const int changesBefore = dialog.buddyChanges;
  for (const auto& [key, expected] : std::vector<std::pair<Qt::Key, const char*>>{
           {Qt::Key_PageUp, "3100"}, {Qt::Key_PageUp, "3200"}, {Qt::Key_PageDown, "3100"}}) {
    QTest::keyClick(buddy, key);
    EXPECT_EQ(buddy->text(), expected);
  }
  EXPECT_EQ(dialog.buddyChanges, changesBefore + 3);
  buddy->setText("6950");
  QTest::keyClick(buddy, Qt::Key_PageUp);
  EXPECT_EQ(buddy->text(), "7000");
  buddy->setText("2700");
  QTest::keyClick(buddy, Qt::Key_PageDown);
  EXPECT_EQ(buddy->text(), "2657");
}

TEST_F(ControlsTest, UpDownWritesItsBuddyAndReportsTheChange) {
  ui::UpDown plain(dialog.GetDlgItem(kUpDownId));
  ui::UpDown grouped(dialog.GetDlgItem(kThousandsUpDownId));
  EXPECT_EQ(plain.GetBuddyId(), kUpDownEditId);
  for (const ui::UpDown& upDown : {plain, grouped}) upDown.SetRange(2657, 7000);
  plain.SetPos(4500);
  grouped.SetPos(4500);
  EXPECT_EQ(WidgetOf<QLineEdit>(kUpDownEditId)->text(), "4500");
  EXPECT_EQ(WidgetOf<QLineEdit>(kThousandsEditId)->text(), "4,500");
  EXPECT_EQ(grouped.GetPos(), 4500);
  plain.SetPos(9000);
  EXPECT_EQ(plain.GetPos(), 7000);
  EXPECT_EQ(dialog.buddyChanges, 0) << "the program setting a position is no user change";

  auto* up = ui::testing::WidgetOf(dialog.GetDlgItem(kUpDownId))->findChild<QToolButton*>("up");
  auto* down = ui::testing::WidgetOf(dialog.GetDlgItem(kUpDownId))->findChild<QToolButton*>("down");
  Click(down);
  EXPECT_EQ(plain.GetPos(), 6999);
  EXPECT_EQ(dialog.buddyChanges, 1);
  Click(up);
  Click(up);  // at the top: the text stays, no change reported
  EXPECT_EQ(plain.GetPos(), 7000);
  EXPECT_EQ(dialog.buddyChanges, 2);

  // Aligned right, the up-down takes its place from the buddy's right edge.
  QWidget* buddy = ui::testing::WidgetOf(dialog.GetDlgItem(kUpDownEditId));
  QWidget* arrows = ui::testing::WidgetOf(dialog.GetDlgItem(kUpDownId));
  EXPECT_EQ(arrows->geometry().left(), buddy->geometry().right() + 1);
  EXPECT_EQ(arrows->height(), buddy->height());
}

TEST_F(ControlsTest, IconAndPictureShowTheirResources) {
  ui::StaticImage icon(dialog.GetDlgItem(kIconId));
  ui::StaticImage picture(dialog.GetDlgItem(kPictureId));
  EXPECT_EQ(icon.GetIconId(), kLargeIcon);
  EXPECT_EQ(ui::testing::WidgetOf(icon)->size(), QSize(32, 32));
  EXPECT_FALSE(icon.SetIcon(132)) << "not registered";
  EXPECT_EQ(icon.GetIconId(), kLargeIcon);
  EXPECT_TRUE(icon.SetIcon(kAlarmIcon));
  EXPECT_EQ(icon.GetIconId(), kAlarmIcon);
  EXPECT_EQ(picture.GetBitmapId(), kLogoBitmap);
  EXPECT_EQ(ui::testing::WidgetOf(picture)->size(), QSize(150, 90));
}

TEST_F(ControlsTest, ControlsByIdEnableShowClickAndText) {
  const ui::Control edit = dialog.GetDlgItem(kEditId);
  edit.EnableWindow(false);
  EXPECT_FALSE(edit.IsWindowEnabled());
  edit.ShowWindow(false);
  EXPECT_FALSE(edit.IsShown());
  edit.SetWindowText("12");
  EXPECT_EQ(edit.GetWindowText(), "12");
  Click(WidgetOf<QPushButton>(kButtonId));
  EXPECT_EQ(dialog.saves, 1);

  const ui::Control missing = dialog.GetDlgItem(4242);
  EXPECT_FALSE(missing.IsValid());
  missing.SetWindowText("ignored");
  EXPECT_EQ(missing.GetWindowText(), "");
  EXPECT_EQ(ui::ListView(edit).InsertItem(0, "not a list"), -1);
  EXPECT_EQ(ui::UpDown(edit).GetPos(), 0);
}

TEST(ControlHandles, OutliveTheirWindowSafely) {
  RegisterTestResources();
  auto dialog = std::make_unique<ControlsDialog>();
  ASSERT_TRUE(dialog->Create());
  const ui::ListView list(dialog->GetDlgItem(kListId));
  EXPECT_TRUE(list.IsValid());
  dialog->EndDialog(ui::kIdOk);
  EXPECT_FALSE(list.IsValid());
  EXPECT_EQ(list.InsertItem(0, "gone"), -1);
  dialog.reset();
  ui::testing::FlushDeletes();
  EXPECT_FALSE(list.IsValid());
  EXPECT_EQ(list.GetItemCount(), 0);
}

}  // namespace
}  // namespace uitest
