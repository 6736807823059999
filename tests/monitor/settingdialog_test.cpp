// The threshold Setting dialog with real widgets on the simulated boards: what it shows, what
// Save writes into the monitoring chip's registers, and that Exit and Esc write nothing.
#include "settingdialog.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <map>
#include <set>

#include "mbsense.h"
#include "monitor_fixture.h"
#include "resources/resource_ids.h"
#include "testing.h"

namespace {

using monitor::kIdcFanBeepA;
using monitor::kIdcFanBeepB;
using monitor::kIdcFanEditA;
using monitor::kIdcFanEditB;
using monitor::kIdcFanSpinA;
using monitor::kIdcFanSpinB;
using monitor::kIdcTempBeepA;
using monitor::kIdcTempBeepB;
using monitor::kIdcTempEditA;
using monitor::kIdcTempEditB;
using monitor::kIdcTempSpinA;
using monitor::kIdcTempSpinB;

// A chip register: bank, register.
using RegisterId = std::pair<int, int>;
using RegisterFile = std::map<RegisterId, int>;

class SettingDialogTest : public MonitorTest {
 protected:
  void Open() { ASSERT_TRUE(m_dialog.Create()); }
  void TearDown() override {
    if (m_dialog.HasWindow()) m_dialog.EndDialog(ui::kIdCancel);
    MonitorTest::TearDown();
  }
  std::string Text(int id) const { return m_dialog.GetDlgItem(id).GetWindowText(); }
  int Check(int id) const { return m_dialog.GetDlgItem(id).GetCheck(); }
  bool Enabled(int id) const { return m_dialog.GetDlgItem(id).IsWindowEnabled(); }
  ui::UpDown Spin(int id) const { return ui::UpDown(m_dialog.GetDlgItem(id)); }
  QLineEdit* Edit(int id) const {
    return qobject_cast<QLineEdit*>(ui::testing::WidgetOf(m_dialog.GetDlgItem(id)));
  }
  // Replaces the edit's text as the user does: select all, type.
  void Type(int id, const std::string& text) {
    QLineEdit* edit = Edit(id);
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, QString::fromStdString(text));
  }
  void Click(int id) {
    auto* button = qobject_cast<QAbstractButton*>(ui::testing::WidgetOf(m_dialog.GetDlgItem(id)));
    ASSERT_NE(button, nullptr) << id;
    button->click();
  }
  // Bank 0 and the banked window 0x50-0x5F of banks 1 to 5 (the rest of a bank mirrors bank 0).
  RegisterFile Registers() {
    RegisterFile file;
    for (int reg = 0; reg < 0x80; ++reg) file[{0, reg}] = machine().ChipRegister(reg, 0);
    for (int bank = 1; bank <= 5; ++bank) {
      for (int reg = 0x50; reg < 0x60; ++reg) file[{bank, reg}] = machine().ChipRegister(reg, bank);
    }
    return file;
  }
  static std::set<RegisterId> Changed(const RegisterFile& before, const RegisterFile& after) {
    std::set<RegisterId> changed;
    for (const auto& [id, value] : before) {
      if (after.at(id) != value) changed.insert(id);
    }
    return changed;
  }

  monitor::SettingDialog m_dialog;
};

struct ShowCase {
  const char* name;
  const char* board;
  const char* tempA;
  const char* fanA;
  int tempBeepA, fanBeepA;
  bool cpuB;
  const char* tempB;
  const char* fanB;
};

class SettingDialogShowTest : public SettingDialogTest,
                              public ::testing::WithParamInterface<ShowCase> {};

TEST_P(SettingDialogShowTest, ShowsWhatTheHardwareHoldsForEachCpuPresent) {
  const ShowCase& c = GetParam();
  AttachBoard(c.board);
  Open();
  EXPECT_EQ(Text(kIdcTempEditA), c.tempA);
  EXPECT_EQ(Text(kIdcFanEditA), c.fanA);
  EXPECT_EQ(Check(kIdcTempBeepA), c.tempBeepA);
  EXPECT_EQ(Check(kIdcFanBeepA), c.fanBeepA);
  EXPECT_EQ(Text(kIdcTempEditB), c.tempB);
  EXPECT_EQ(Text(kIdcFanEditB), c.fanB);
  EXPECT_EQ(Spin(kIdcTempSpinA).GetLower(), 0);
  EXPECT_EQ(Spin(kIdcTempSpinA).GetUpper(), 200);
  EXPECT_EQ(Spin(kIdcFanSpinA).GetLower(), 2657);
  EXPECT_EQ(Spin(kIdcFanSpinA).GetUpper(), 7000);
  for (int id : {monitor::kIdcTempLabelB, monitor::kIdcTempUnitB, monitor::kIdcFanLabelB,
                 monitor::kIdcFanUnitB, kIdcTempEditB, kIdcFanEditB, kIdcTempBeepB,
                 kIdcFanBeepB}) {
    EXPECT_EQ(Enabled(id), c.cpuB) << id;
  }
  // An absent CPU's up-downs stay enabled with the range they were built with.
  EXPECT_TRUE(Enabled(kIdcTempSpinB));
  EXPECT_TRUE(Enabled(kIdcFanSpinB));
  EXPECT_EQ(Spin(kIdcFanSpinB).GetLower(), c.cpuB ? 2657 : 100);
  EXPECT_EQ(Spin(kIdcFanSpinB).GetUpper(), c.cpuB ? 7000 : 0);
  EXPECT_EQ(ui::testing::WidgetOf(m_dialog)->windowTitle().toStdString(), "Setting");
}

INSTANTIATE_TEST_SUITE_P(
    All, SettingDialogShowTest,
    ::testing::Values(
        ShowCase{"WinbondTwoCpus", "demo.toml", "80", "3000", 0, 0, true, "80", "3000"},
        ShowCase{"WinbondOneCpu", "winbond10.toml", "93", "3000", 0, 0, false, "0", "0"},
        // The ITE fan beep lives in the fan limit register: on while a limit is set.
        ShowCase{"Ite", "ite.toml", "80", "3013", 0, 1, false, "0", "0"},
        ShowCase{"Bios", "bios.toml", "80", "2000", 0, 0, false, "0", "0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingDialogTest, SaveOnWinbondWritesTheRegistersAndShowsWhatTheyHold) {
  AttachBoard("demo.toml");
  Open();
  Spin(kIdcTempSpinA).Step(5);
  Spin(kIdcFanSpinA).SetPos(4000);
  Click(kIdcTempBeepA);
  Spin(kIdcTempSpinB).Step(-10);
  EXPECT_EQ(Text(kIdcTempEditA), "85");
  EXPECT_EQ(Text(kIdcFanEditA), "4000");
  Click(monitor::kIdcSaveButton);

  // CPU A: temperature 2 in bank 1, the high limit and one degree below it the hysteresis.
  EXPECT_EQ(machine().ChipRegister(0x55, 1), 85);
  EXPECT_EQ(machine().ChipRegister(0x53, 1), 84);
  // CPU B: temperature 3 in bank 2.
  EXPECT_EQ(machine().ChipRegister(0x55, 2), 70);
  EXPECT_EQ(machine().ChipRegister(0x53, 2), 69);
  // Fan 1 keeps a count, 1350000 / (4000 RPM x divisor 2) = 168; read back that is 4017 RPM.
  EXPECT_EQ(machine().ChipRegister(0x3B), 168);
  EXPECT_EQ(Text(kIdcFanEditA), "4017");
  EXPECT_EQ(Text(kIdcFanEditB), "3000");
  EXPECT_EQ(Text(kIdcTempEditA), "85");
  // The CPU A temperature beep on this processor: bit 5 of 0x57, with the master enable.
  EXPECT_EQ(machine().ChipRegister(0x57) & 0xA0, 0xA0);
  EXPECT_EQ(machine().ChipRegister(0x56) & 0xC0, 0x00);
  EXPECT_TRUE(m_recorder.alerts().empty());
  EXPECT_TRUE(m_dialog.HasWindow());
  EXPECT_EQ(Text(monitor::kIdcSaveStatus),
            "Saved. The chip holds the values shown; it did not keep all of them as entered.");
}

TEST_F(SettingDialogTest, SaveOnIteWritesThresholdFanLimitAndBeeps) {
  AttachBoard("ite.toml");
  Open();
  Spin(kIdcTempSpinA).Step(5);
  Spin(kIdcFanSpinA).SetPos(4000);
  Click(kIdcTempBeepA);
  Click(monitor::kIdcSaveButton);
  EXPECT_EQ(machine().ChipRegister(0x44), 85);
  EXPECT_EQ(machine().ChipRegister(0x45), 84);
  // The fan beep, still on, put 0xFE into the limit register; the limit write then replaced
  // it: 1350000 / (4000 x divisor 4) = 84, which reads back as 4017 RPM.
  EXPECT_EQ(machine().ChipRegister(0x10), 84);
  EXPECT_EQ(Text(kIdcFanEditA), "4017");
  EXPECT_EQ(machine().ChipRegister(0x5C) & 0x04, 0x04);

  // The fan beep off leaves 0xFF, which no limit write replaces: the edit shows what the
  // hardware now reports, outside the arrows' range.
  Click(kIdcFanBeepA);
  Spin(kIdcFanSpinA).SetPos(5000);
  Click(monitor::kIdcSaveButton);
  EXPECT_EQ(machine().ChipRegister(0x10), 0xFF);
  int32_t heldRpm = -2;
  W_Get_FanLoLimit(1, &heldRpm);
  EXPECT_EQ(Text(kIdcFanEditA), std::to_string(heldRpm));
  EXPECT_NE(Text(kIdcFanEditA), "5000");
}

TEST_F(SettingDialogTest, SaveOnTheBiosRoadKeepsTheBoardsOwnLimits) {
  AttachBoard("bios.toml");
  Open();
  const RegisterFile before = Registers();
  Spin(kIdcTempSpinA).Step(5);
  Spin(kIdcFanSpinA).SetPos(4000);
  Click(monitor::kIdcSaveButton);
  // The BIOS keeps its limits itself; the dialog shows them as it reads them back.
  EXPECT_EQ(Text(kIdcTempEditA), "80");
  EXPECT_EQ(Text(kIdcFanEditA), "2000");
  EXPECT_TRUE(Changed(before, Registers()).empty());
  EXPECT_EQ(Text(monitor::kIdcSaveStatus),
            "Saved. The chip holds the values shown; it did not keep all of them as entered.");
}

// Through the hardware service a user outside its group may read but not change: each change
// is refused, leaves the hardware as it was, and the service's reason is in a message box.
namespace refused {
bool gRefused = false;
void Refuse(int32_t, int32_t) { gRefused = true; }
int32_t Reason(char* text, int32_t size) {
  static const std::string kReason =
      "mbsensed refused W_Set_Beep_Status: it changes the hardware; only root and the members of "
      "group mbsense may do that";
  if (!gRefused) return 0;
  if (text != nullptr && size > 0) {
    const size_t n = std::min(kReason.size(), static_cast<size_t>(size - 1));
    kReason.copy(text, n);
    text[n] = '\0';
  }
  return static_cast<int32_t>(kReason.size());
}
}  // namespace refused

TEST_F(SettingDialogTest, AChangeTheServiceRefusesIsNamedInAMessageBox) {
  AttachBoard("demo.toml");
  readings::Exports library = readings::LinkedExports();
  library.W_Set_Beep_Status = &refused::Refuse;
  library.W_Set_TempLimitValue = &refused::Refuse;
  library.W_Set_FanLoLimitValue = &refused::Refuse;
  library.MBS_Get_LastRefusal = &refused::Reason;
  refused::gRefused = false;
  monitor::SettingDialog dialog(library);
  ASSERT_TRUE(dialog.Create());
  const RegisterFile before = Registers();
  auto* save = qobject_cast<QAbstractButton*>(
      ui::testing::WidgetOf(dialog.GetDlgItem(monitor::kIdcSaveButton)));
  ASSERT_NE(save, nullptr);
  save->click();
  EXPECT_TRUE(Changed(before, Registers()).empty());
  ASSERT_EQ(m_recorder.alerts().size(), 1u);
  EXPECT_EQ(m_recorder.alerts()[0].text,
            "The settings were not saved: mbsensed refused W_Set_Beep_Status: it changes the "
            "hardware; only root and the members of group mbsense may do that");
  EXPECT_EQ(m_recorder.alerts()[0].caption, "Brovik");
  EXPECT_EQ(dialog.GetDlgItem(monitor::kIdcSaveStatus).GetWindowText(),
            "Not saved: the hardware service refused the change.");
  dialog.EndDialog(ui::kIdCancel);
  refused::gRefused = false;
}

TEST_F(SettingDialogTest, TypedAndPagedValuesAreSavedAndTheStatusSaysTheChipKeptThem) {
  AttachBoard("demo.toml");
  Open();
  EXPECT_EQ(Text(monitor::kIdcSaveStatus), "");
  Type(kIdcTempEditA, "75");
  QTest::keyClick(Edit(kIdcTempEditB), Qt::Key_PageUp);
  EXPECT_EQ(Text(kIdcTempEditB), "90");
  QTest::keyClick(Edit(kIdcFanEditA), Qt::Key_PageDown);
  QTest::keyClick(Edit(kIdcFanEditA), Qt::Key_PageDown);
  EXPECT_EQ(Text(kIdcFanEditA), "2800");
  QTest::keyClick(Edit(kIdcFanEditA), Qt::Key_PageUp);
  QTest::keyClick(Edit(kIdcFanEditA), Qt::Key_PageUp);
  EXPECT_EQ(Text(kIdcFanEditA), "3000");
  Click(monitor::kIdcSaveButton);
  EXPECT_EQ(machine().ChipRegister(0x55, 1), 75);
  EXPECT_EQ(machine().ChipRegister(0x55, 2), 90);
  EXPECT_EQ(Text(kIdcTempEditA), "75");
  EXPECT_EQ(Text(monitor::kIdcSaveStatus), "Saved. The chip holds the values shown.");
  EXPECT_TRUE(m_recorder.alerts().empty());
}

TEST_F(SettingDialogTest, ATypedValueOutsideItsRangeOrNoNumberIsNamedAndNothingIsWritten) {
  AttachBoard("demo.toml");
  Open();
  const RegisterFile before = Registers();
  const struct {
    int edit;
    const char* typed;
    const char* message;
  } cases[] = {
      {kIdcFanEditA, "9000", "Please enter an integer between 2657 and 7000."},
      {kIdcFanEditB, "100", "Please enter an integer between 2657 and 7000."},
      {kIdcTempEditA, "201", "Please enter an integer between 0 and 200."},
      {kIdcTempEditB, "8O", "Please enter an integer."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::string shown = Text(c.edit);
    Type(c.edit, c.typed);
    m_recorder.Clear();
    Click(monitor::kIdcSaveButton);
    ASSERT_EQ(m_recorder.alerts().size(), 1u);
    EXPECT_EQ(m_recorder.alerts()[0].text, c.message);
    EXPECT_TRUE(Changed(before, Registers()).empty());
    EXPECT_EQ(Text(monitor::kIdcSaveStatus), "");
    EXPECT_TRUE(m_dialog.GetDlgItem(c.edit).HasFocus());
    Type(c.edit, shown);
  }
  // Exit closes over a value that could not be saved, and writes nothing.
  Type(kIdcFanEditA, "abc");
  m_recorder.Clear();
  Click(ui::kIdOk);
  EXPECT_TRUE(m_recorder.alerts().empty());
  EXPECT_EQ(m_dialog.Result(), ui::kIdOk);
  EXPECT_TRUE(Changed(before, Registers()).empty());
}

TEST_F(SettingDialogTest, SaveWithOneCpuWritesNothingForCpuB) {
  AttachBoard("winbond10.toml");
  Open();
  const RegisterFile before = Registers();
  Spin(kIdcTempSpinB).Step(3);
  Spin(kIdcFanSpinB).Step(3);
  Click(monitor::kIdcSaveButton);
  // CPU A's values are written as they stand; nothing else changes.
  const std::set<RegisterId> allowed{{0, 0x3B}, {0, 0x4E}, {0, 0x56}, {0, 0x57},
                                     {1, 0x53}, {1, 0x54}, {1, 0x55}, {1, 0x56}};
  for (const RegisterId& id : Changed(before, Registers())) {
    EXPECT_TRUE(allowed.count(id)) << "bank " << id.first << " register " << id.second;
  }
  EXPECT_EQ(Text(kIdcTempEditB), "0");
  EXPECT_EQ(Text(kIdcFanEditB), "0");
}

struct CloseCase {
  const char* name;
  bool escape;
};

class SettingDialogCloseTest : public SettingDialogTest,
                               public ::testing::WithParamInterface<CloseCase> {};

TEST_P(SettingDialogCloseTest, ClosingWithoutSaveWritesNothing) {
  AttachBoard("demo.toml");
  Open();
  const RegisterFile before = Registers();
  Spin(kIdcTempSpinA).Step(7);
  Spin(kIdcFanSpinB).SetPos(6000);
  Click(kIdcTempBeepA);
  Click(kIdcFanBeepB);
  if (GetParam().escape) {
    QMetaObject::invokeMethod(ui::testing::WidgetOf(m_dialog), "reject");
  } else {
    Click(ui::kIdOk);
  }
  ProcessEvents();
  EXPECT_FALSE(m_dialog.HasWindow());
  EXPECT_EQ(m_dialog.Result(), GetParam().escape ? ui::kIdCancel : ui::kIdOk);
  EXPECT_TRUE(Changed(before, Registers()).empty());
}

INSTANTIATE_TEST_SUITE_P(All, SettingDialogCloseTest,
                         ::testing::Values(CloseCase{"Exit", false}, CloseCase{"Escape", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
