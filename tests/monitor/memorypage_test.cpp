// The memory resource page with real widgets: its four lines, its two icons, Apply.
#include "memorypage.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "drivepage.h"
#include "hardwarepage.h"
#include "monitor_fixture.h"
#include "monitorsheet.h"
#include "resources/resource_ids.h"
#include "settings.h"
#include "testing.h"

namespace {

constexpr uint64_t kMb = 1ull << 20;
constexpr uint64_t kGb = 1ull << 30;

class MemoryPageTest : public MonitorTest {
 protected:
  // The three-tab sheet opened on the memory page; the drive page's window is never built.
  void Open() {
    AttachBoard("demo.toml");
    m_sheet.AddPage(m_hardwarePage);
    m_sheet.AddPage(m_drivePage);
    m_sheet.AddPage(m_memoryPage);
    ASSERT_TRUE(m_sheet.Create());
    ASSERT_TRUE(m_sheet.SetActivePage(kMemoryPage));
  }
  void TearDown() override {
    if (m_sheet.HasWindow()) ui::testing::SysCommand(m_sheet, ui::kScClose);
    MonitorTest::TearDown();
  }
  std::string Text(int id) const { return m_memoryPage.GetDlgItem(id).GetWindowText(); }
  int Icon(int id) const { return ui::StaticImage(m_memoryPage.GetDlgItem(id)).GetIconId(); }
  QLineEdit* LimitEdit() const {
    return qobject_cast<QLineEdit*>(
        ui::testing::WidgetOf(m_memoryPage.GetDlgItem(monitor::kIdcLimitEdit)));
  }

  static constexpr int kMemoryPage = 2;
  monitor::MonitorSheet m_sheet{m_state, "Brovik (Telquist)"};
  monitor::HardwarePage m_hardwarePage{m_state};
  monitor::DrivePage m_drivePage{m_state};
  monitor::MemoryPage m_memoryPage{m_state};
};

TEST_F(MemoryPageTest, ShowsTheFourFiguresInKilobytesAndJudgesEachKindOnItsOwn) {
  // 2 % of physical memory available at the default 5 %: physical low, virtual not.
  SetMemory(512 * kMb, 512 * kMb / 50, 1536 * kMb, 1024 * kMb);
  Open();
  EXPECT_EQ(Text(monitor::kIdcTotalVirtual), "Total Virtual Memory :  1572864 KB");
  EXPECT_EQ(Text(monitor::kIdcAvailableVirtual), "Available Virtual Memory :  1048576 KB");
  EXPECT_EQ(Text(monitor::kIdcTotalPhysical), "Total Physical Memory :  524288 KB");
  EXPECT_EQ(Text(monitor::kIdcAvailablePhysical), "Available Physical Memory :  10485 KB");
  EXPECT_EQ(Icon(monitor::kIdcPhysicalIcon), monitor::kIconMemoryLow);
  EXPECT_EQ(Icon(monitor::kIdcVirtualIcon), monitor::kIconMemoryNormal);
}

TEST_F(MemoryPageTest, FiguresBeyondFourGigabytesPrintInFull) {
  SetMemory(64 * kGb, 48 * kGb, 96 * kGb, 80 * kGb);
  Open();
  EXPECT_EQ(Text(monitor::kIdcTotalPhysical), "Total Physical Memory :  67108864 KB");
  EXPECT_EQ(Text(monitor::kIdcTotalVirtual), "Total Virtual Memory :  100663296 KB");
}

TEST_F(MemoryPageTest, FiguresRefreshOnActivationOnly) {
  SetMemory(kGb, kGb / 2, 2 * kGb, kGb);
  Open();
  SetMemory(kGb, kGb / 4, 2 * kGb, kGb);
  ui::testing::FireTimer(m_sheet, monitor::kWatchTimerId);
  EXPECT_EQ(Text(monitor::kIdcAvailablePhysical), "Available Physical Memory :  524288 KB");
  m_sheet.SetActivePage(0);
  m_sheet.SetActivePage(kMemoryPage);
  EXPECT_EQ(Text(monitor::kIdcAvailablePhysical), "Available Physical Memory :  262144 KB");
}

TEST_F(MemoryPageTest, ApplyWithANewLimitStoresOnlyTheMemoryValuesAndRedrawsBothIcons) {
  // 8 % available of each: normal at 5 %, low at 10 %.
  SetMemory(kGb, kGb * 8 / 100, 2 * kGb, 2 * kGb * 8 / 100);
  Open();
  EXPECT_EQ(Icon(monitor::kIdcPhysicalIcon), monitor::kIconMemoryNormal);
  EXPECT_EQ(Icon(monitor::kIdcVirtualIcon), monitor::kIconMemoryNormal);
  QPushButton* apply = ui::testing::WidgetOf(m_sheet)->findChild<QPushButton*>("apply");
  LimitEdit()->selectAll();
  QTest::keyClicks(LimitEdit(), "10");
  EXPECT_TRUE(apply->isEnabled());
  apply->click();
  EXPECT_FALSE(apply->isEnabled());
  EXPECT_EQ(Icon(monitor::kIdcPhysicalIcon), monitor::kIconMemoryLow);
  EXPECT_EQ(Icon(monitor::kIdcVirtualIcon), monitor::kIconMemoryLow);
  EXPECT_EQ(m_state.notifications.memLimit, 10);
  EXPECT_EQ(StoredDword("memLimit"), 10u);
  EXPECT_EQ(StoredDword("memcheck"), 1u);
  EXPECT_FALSE(m_drivePage.HasWindow());
  EXPECT_FALSE(StoredDword("hdLimit"));
  EXPECT_FALSE(StoredDword("hdcheck"));
}

TEST_F(MemoryPageTest, BadLimitKeepsThePage) {
  Open();
  for (const char* text : {"100", "x1"}) {
    m_recorder.Clear();
    LimitEdit()->setText(text);
    EXPECT_FALSE(m_sheet.SetActivePage(0));
    EXPECT_EQ(m_sheet.GetActiveIndex(), kMemoryPage);
    ASSERT_EQ(m_recorder.alerts().size(), 1u) << text;
    EXPECT_EQ(m_recorder.alerts()[0].text, std::string(text) == "100"
                                                ? "Please enter an integer between 1 and 99."
                                                : "Please enter an integer.");
  }
}

}  // namespace
