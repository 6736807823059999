// The sensor library calls of the hardware page's refresh and of the Setting dialog, recorded
// through the export table the windows are given: which calls, with which indexes, in which order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hardwarepage.h"
#include "linked_exports.h"
#include "monitor_fixture.h"
#include "resources/resource_ids.h"
#include "settingdialog.h"
#include "testing.h"

namespace {

std::vector<std::string> g_calls;

void Note(const char* name, int32_t a) {
  g_calls.push_back(std::string(name) + "(" + std::to_string(a) + ")");
}
void Note(const char* name, int32_t a, int32_t b) {
  g_calls.push_back(std::string(name) + "(" + std::to_string(a) + ", " + std::to_string(b) + ")");
}

// The linked library's exports, each call noted before it is passed on.
readings::Exports RecordingExports() {
  readings::Exports e = readings::LinkedExports();
  e.W_Get_VIDVcore = [](int32_t cpu, int32_t* mv) {
    Note("VIDVcore", cpu);
    ::W_Get_VIDVcore(cpu, mv);
  };
  e.W_Get_Status = [](int32_t i, int32_t* s) { Note("Status", i); ::W_Get_Status(i, s); };
  e.W_Get_VINValue = [](int32_t i, int32_t* v) { Note("VINValue", i); ::W_Get_VINValue(i, v); };
  e.W_Get_TempValue = [](int32_t i, int32_t* v) { Note("TempValue", i); ::W_Get_TempValue(i, v); };
  e.W_Get_FanCount = [](int32_t i, int32_t* v) { Note("FanCount", i); ::W_Get_FanCount(i, v); };
  e.W_Get_Beep_Status = [](int32_t i, int32_t* v) {
    Note("GetBeep", i);
    ::W_Get_Beep_Status(i, v);
  };
  e.W_Set_Beep_Status = [](int32_t i, int32_t v) {
    Note("SetBeep", i, v);
    ::W_Set_Beep_Status(i, v);
  };
  e.W_Get_TempLimitValue = [](int32_t i, int32_t* h, int32_t* y) {
    Note("GetTempLimit", i);
    ::W_Get_TempLimitValue(i, h, y);
  };
  e.W_Set_TempLimitValue = [](int32_t i, int32_t v) {
    Note("SetTempLimit", i, v);
    ::W_Set_TempLimitValue(i, v);
  };
  e.W_Get_FanLoLimit = [](int32_t i, int32_t* v) {
    Note("GetFanLimit", i);
    ::W_Get_FanLoLimit(i, v);
  };
  e.W_Set_FanLoLimitValue = [](int32_t i, int32_t v) {
    Note("SetFanLimit", i, v);
    ::W_Set_FanLoLimitValue(i, v);
  };
  return e;
}

using Calls = std::vector<std::string>;

class ExportCallsTest : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    g_calls.clear();
  }
};

TEST_F(ExportCallsTest, AHardwarePageRefreshCallsTheLibraryRowByRowInTableOrder) {
  const struct {
    const char* board;
    Calls calls;
  } cases[] = {
      {"demo.toml",
       {"VIDVcore(1)", "Status(1)", "VINValue(0)", "VIDVcore(2)", "Status(2)", "VINValue(1)",
        "Status(3)", "VINValue(2)", "Status(4)", "VINValue(3)", "Status(5)", "VINValue(4)",
        "Status(6)", "VINValue(5)", "Status(7)", "VINValue(6)", "Status(8)", "VINValue(7)",
        "VIDVcore(1)", "Status(14)", "TempValue(2)", "VIDVcore(2)", "Status(15)", "TempValue(3)",
        "VIDVcore(1)", "Status(9)", "FanCount(1)", "VIDVcore(2)", "Status(10)", "FanCount(2)"}},
      // One CPU: the rows of CPU B cost their presence test only.
      {"winbond10.toml",
       {"VIDVcore(1)", "Status(1)", "VINValue(0)", "VIDVcore(2)", "Status(3)", "VINValue(2)",
        "Status(4)", "VINValue(3)", "Status(5)", "VINValue(4)", "Status(6)", "VINValue(5)",
        "Status(7)", "VINValue(6)", "Status(8)", "VINValue(7)", "VIDVcore(1)", "Status(14)",
        "TempValue(2)", "VIDVcore(2)", "VIDVcore(1)", "Status(9)", "FanCount(1)", "VIDVcore(2)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.board);
    AttachBoard(c.board);
    monitor::MonitorState state;
    ui::PropertySheet sheet("Brovik (Telquist)");
    monitor::HardwarePage page(state, RecordingExports());
    sheet.AddPage(page);
    g_calls.clear();
    ASSERT_TRUE(sheet.Create());
    EXPECT_EQ(g_calls, c.calls) << "the first refresh";
    g_calls.clear();
    ASSERT_TRUE(ui::testing::FireTimer(page, monitor::kRefreshTimerId));
    EXPECT_EQ(g_calls, c.calls) << "a tick";
    ui::testing::SysCommand(sheet, ui::kScClose);
    ProcessEvents();
  }
}

TEST_F(ExportCallsTest, TheSettingDialogReadsAndWritesEachPresentCpuInTurn) {
  AttachBoard("demo.toml");
  monitor::SettingDialog dialog(RecordingExports());
  ASSERT_TRUE(dialog.Create());
  const Calls load{"VIDVcore(1)", "GetTempLimit(2)", "GetFanLimit(1)",
                   "VIDVcore(2)", "GetTempLimit(3)", "GetFanLimit(2)"};
  const Calls beeps{"VIDVcore(1)", "GetBeep(13)", "GetBeep(9)",
                    "VIDVcore(2)", "GetBeep(14)", "GetBeep(10)"};
  Calls open = beeps;
  open.insert(open.end(), load.begin(), load.end());
  EXPECT_EQ(g_calls, open);

  g_calls.clear();
  ui::UpDown(dialog.GetDlgItem(monitor::kIdcTempSpinA)).Step(5);
  dialog.OnSave();
  // The values shown are written back as they stand (the demo board's 80 degrees, 3000 RPM,
  // beeps off), then what the chip holds is read back: beeps, then limits.
  Calls save{"VIDVcore(1)", "SetBeep(13, 0)", "SetBeep(9, 0)", "SetTempLimit(2, 85)",
             "SetFanLimit(1, 3000)", "VIDVcore(2)", "SetBeep(14, 0)", "SetBeep(10, 0)",
             "SetTempLimit(3, 80)", "SetFanLimit(2, 3000)"};
  save.insert(save.end(), open.begin(), open.end());
  EXPECT_EQ(g_calls, save);
  dialog.EndDialog(ui::kIdCancel);
}

}  // namespace
