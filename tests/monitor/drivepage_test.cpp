// The hard drive space page with real widgets: its rows and icons, its validation, Apply.
#include "drivepage.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <fstream>

#include "memorypage.h"
#include "monitor_fixture.h"
#include "monitorsheet.h"
#include "resources/resource_ids.h"
#include "settings.h"
#include "testing.h"

namespace {

constexpr uint64_t kTb = 1ull << 40;

class DrivePageTest : public MonitorTest {
 protected:
  void Open() {
    m_sheet.AddPage(m_drivePage);
    m_sheet.AddPage(m_memoryPage);
    ASSERT_TRUE(m_sheet.Create());
    m_list = ui::ListView(m_drivePage.GetDlgItem(monitor::kIdcDriveList));
  }
  void TearDown() override {
    if (m_sheet.HasWindow()) ui::testing::SysCommand(m_sheet, ui::kScClose);
    MonitorTest::TearDown();
  }

  struct Row {
    std::string drive, total, free;
    int image;
    bool operator==(const Row&) const = default;
    friend void PrintTo(const Row& row, std::ostream* out) {
      *out << "{" << row.drive << ", " << row.total << ", " << row.free << ", " << row.image << "}";
    }
  };
  std::vector<Row> Rows() const {
    std::vector<Row> rows;
    for (int i = 0; i < m_list.GetItemCount(); ++i) {
      rows.push_back({m_list.GetItemText(i, 0), m_list.GetItemText(i, 1),
                      m_list.GetItemText(i, 2), m_list.GetItemImage(i)});
    }
    return rows;
  }
  QLineEdit* LimitEdit() const {
    return qobject_cast<QLineEdit*>(
        ui::testing::WidgetOf(m_drivePage.GetDlgItem(monitor::kIdcLimitEdit)));
  }
  QPushButton* SheetButton(const char* name) const {
    return ui::testing::WidgetOf(m_sheet)->findChild<QPushButton*>(name);
  }

  monitor::MonitorSheet m_sheet{m_state, "Brovik (Telquist)"};
  monitor::DrivePage m_drivePage{m_state};
  monitor::MemoryPage m_memoryPage{m_state};
  ui::ListView m_list;
};

TEST_F(DrivePageTest, ListsFixedDrivesThatAnswerSortedWithSizesAndIcons) {
  AddVolume("/srv", sys::DriveKind::Fixed, SpaceOfMegabytes(10240, 5120));
  AddVolume("/", sys::DriveKind::Fixed, SpaceOfMegabytes(1099, 52));
  AddVolume("/big", sys::DriveKind::Fixed, sys::VolumeSpace{4096, 6 * kTb / 4096, kTb / 4096});
  AddVolume("/broken", sys::DriveKind::Fixed, std::nullopt);
  AddVolume("/media/stick", sys::DriveKind::Removable, SpaceOfMegabytes(100, 1));
  AddVolume("/net", sys::DriveKind::Remote, SpaceOfMegabytes(100, 1));
  AddVolume("/cdrom", sys::DriveKind::CdRom, SpaceOfMegabytes(100, 1));
  AddVolume("/run", sys::DriveKind::Ram, SpaceOfMegabytes(100, 1));
  Open();

  // "/" is low by the exact percentage (52 < 54.95 MB) though the watch would not call it so.
  EXPECT_EQ(Rows(), (std::vector<Row>{{"/", "1099.0", "52.0", 1},
                                      {"/big", "6291456.0", "1048576.0", 0},
                                      {"/srv", "10240.0", "5120.0", 0}}));
}

TEST_F(DrivePageTest, StoredValuesAreShownAsStoredOutsideTheirRanges) {
  m_registry->SetValues(kSettingsKey, std::vector<sys::RegNamedValue>{
                                          {"hdLimit", sys::RegValue::Dword(150)},
                                          {"hdcheck", sys::RegValue::Dword(7)}});
  AddVolume("/", sys::DriveKind::Fixed, SpaceOfMegabytes(1000, 1000));
  Open();
  // 150 % makes even an empty drive low; a check value past 2 shows unchecked.
  EXPECT_EQ(LimitEdit()->text().toStdString(), "150");
  EXPECT_EQ(m_drivePage.GetDlgItem(monitor::kIdcDisplayMessage).GetCheck(), 0);
  EXPECT_EQ(Rows()[0].image, 1);
}

TEST_F(DrivePageTest, BlockCountsOnTheNtPlatformGiveTheSameTrueSizes) {
  m_version.version.isNtPlatform = true;
  AddVolume("/big", sys::DriveKind::Fixed, sys::VolumeSpace{4096, 6 * kTb / 4096, kTb / 4096});
  // A filesystem with blocks smaller than a sector still shows its size.
  AddVolume("/fuse", sys::DriveKind::Fixed, sys::VolumeSpace{1, 10 << 20, 5 << 20});
  Open();
  EXPECT_EQ(Rows(), (std::vector<Row>{{"/big", "6291456.0", "1048576.0", 0},
                                      {"/fuse", "10.0", "5.0", 0}}));
}

TEST_F(DrivePageTest, ColumnsSplitTheListWidth) {
  Open();
  const int width = ui::testing::WidgetOf(m_list)->width();
  ASSERT_EQ(m_list.GetColumnCount(), 3);
  EXPECT_EQ(m_list.GetColumnText(0), "Drive");
  EXPECT_EQ(m_list.GetColumnText(1), "Total(MB)");
  EXPECT_EQ(m_list.GetColumnText(2), "Free(MB)");
  EXPECT_EQ(m_list.GetColumnWidth(0), width / 3);
  EXPECT_EQ(m_list.GetColumnWidth(1), width / 3);
  EXPECT_EQ(m_list.GetColumnWidth(2), width / 3 - 20);
}

struct InvalidCase {
  const char* name;
  const char* text;
  const char* message;
};

class DrivePageValidationTest : public DrivePageTest,
                                public ::testing::WithParamInterface<InvalidCase> {};

TEST_P(DrivePageValidationTest, LeavingWithABadLimitKeepsThePage) {
  Open();
  LimitEdit()->setText(GetParam().text);
  EXPECT_FALSE(m_sheet.SetActivePage(1));
  EXPECT_EQ(m_sheet.GetActiveIndex(), 0);
  ASSERT_EQ(m_recorder.alerts().size(), 1u);
  EXPECT_EQ(m_recorder.alerts()[0].text, GetParam().message);
  EXPECT_EQ(m_recorder.alerts()[0].icon, ui::MessageIcon::Exclamation);
  // Nothing reached the settings or the store.
  EXPECT_EQ(m_state.notifications.hdLimit, 5);
  EXPECT_FALSE(StoredDword("hdLimit"));
}

INSTANTIATE_TEST_SUITE_P(
    All, DrivePageValidationTest,
    ::testing::Values(
        InvalidCase{"Zero", "0", "Please enter an integer between 1 and 99."},
        InvalidCase{"Hundred", "100", "Please enter an integer between 1 and 99."},
        InvalidCase{"Letters", "abc", "Please enter an integer."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DrivePageTest, EditingEnablesApplyWhichStoresOnlyTheDiskValuesAndRedrawsTheIcons) {
  AddVolume("/", sys::DriveKind::Fixed, SpaceOfMegabytes(1000, 80));
  Open();
  EXPECT_EQ(LimitEdit()->text().toStdString(), "5");
  EXPECT_EQ(Rows()[0].image, 0);
  QPushButton* apply = SheetButton("apply");
  ASSERT_NE(apply, nullptr);
  EXPECT_FALSE(apply->isEnabled());

  LimitEdit()->selectAll();
  QTest::keyClicks(LimitEdit(), "10");
  EXPECT_TRUE(apply->isEnabled());
  apply->click();

  EXPECT_FALSE(apply->isEnabled());
  EXPECT_TRUE(m_recorder.alerts().empty());
  EXPECT_EQ(m_state.notifications.hdLimit, 10);
  EXPECT_EQ(StoredDword("hdLimit"), 10u);
  EXPECT_EQ(StoredDword("hdcheck"), 1u);
  EXPECT_FALSE(StoredDword("memLimit"));
  EXPECT_FALSE(StoredDword("memcheck"));
  // 80 MB free of 1000 is below the new 10 %.
  EXPECT_EQ(Rows()[0].image, 1);
}

TEST_F(DrivePageTest, TickingTheCheckBoxEnablesApplyAndOkStoresIt) {
  Open();
  auto* check = qobject_cast<QAbstractButton*>(
      ui::testing::WidgetOf(m_drivePage.GetDlgItem(monitor::kIdcDisplayMessage)));
  ASSERT_NE(check, nullptr);
  EXPECT_TRUE(check->isChecked());
  check->click();
  EXPECT_TRUE(SheetButton("apply")->isEnabled());
  SheetButton("ok")->click();
  EXPECT_EQ(m_sheet.Result(), ui::kIdOk);
  EXPECT_EQ(m_state.notifications.hdcheck, 0);
  EXPECT_EQ(StoredDword("hdcheck"), 0u);
  EXPECT_EQ(StoredDword("hdLimit"), 5u);
}

TEST_F(DrivePageTest, ASaveThatFailsSaysSoAndKeepsApplyAndTheSheet) {
  Open();
  // A hive file the store cannot understand is never written over.
  const std::string garbled = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\";
  {
    std::ofstream out(m_registry->path());
    out << garbled;
  }
  LimitEdit()->selectAll();
  QTest::keyClicks(LimitEdit(), "10");
  SheetButton("ok")->click();

  ASSERT_EQ(m_recorder.alerts().size(), 1u);
  const ui::MessageBoxRequest& box = m_recorder.alerts()[0];
  EXPECT_EQ(box.text.rfind("The settings could not be saved: " + m_registry->path(), 0), 0u)
      << box.text;
  EXPECT_NE(box.text.find("They stay in effect until the program ends."), std::string::npos);
  EXPECT_EQ(box.caption, "Brovik");
  EXPECT_EQ(box.icon, ui::MessageIcon::Exclamation);
  EXPECT_TRUE(m_sheet.HasWindow()) << "OK does not close over a failed save";
  EXPECT_TRUE(SheetButton("apply")->isEnabled());
  EXPECT_EQ(m_state.notifications.hdLimit, 10) << "in effect for this run";
}

}  // namespace
