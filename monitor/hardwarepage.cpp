// The hardware monitor page: its row tables and the refresh that walks them.
#include "hardwarepage.h"

#include <array>

#include "alerts.h"
#include "figures.h"
#include "mbsense.h"
#include "resources/resource_ids.h"
#include "settingdialog.h"

namespace monitor {

namespace {

// Which CPU a row belongs to; a row of a CPU that W_Get_VIDVcore does not report is skipped
// without reading its status.
enum class Cpu : int32_t { None = 0, A = 1, B = 2 };

struct VoltageRow {
  const char* label;
  Cpu cpu;
  int32_t statusIndex;
  int32_t input;
  bool negated;  // the library reports the negative rails as magnitudes
};

constexpr std::array<VoltageRow, 8> kVoltageRows{{
    {"VCoreA", Cpu::A, 1, 0, false},
    {"VCoreB", Cpu::B, 2, 1, false},
    {"+3.3V", Cpu::None, 3, 2, false},
    {"+ 5V", Cpu::None, 4, 3, false},
    {"+12V", Cpu::None, 5, 4, false},
    {"-12V", Cpu::None, 6, 5, true},
    {"- 5V", Cpu::None, 7, 6, true},
    {"Battery", Cpu::None, 8, 7, false},
}};

struct CpuRow {
  const char* label;
  Cpu cpu;
  int32_t statusIndex;
  int32_t sensor;  // temperature channel or fan number
};

constexpr std::array<CpuRow, 2> kTemperatureRows{{
    {"CPU A Temp.", Cpu::A, 14, 2},
    {"CPU B Temp.", Cpu::B, 15, 3},
}};

constexpr std::array<CpuRow, 2> kFanRows{{
    {"CPU A Fan", Cpu::A, 9, 1},
    {"CPU B Fan", Cpu::B, 10, 2},
}};

static_assert(kVoltageRows.size() == std::tuple_size_v<decltype(HardwareAlarmStates::voltage)>);
static_assert(kTemperatureRows.size() ==
              std::tuple_size_v<decltype(HardwareAlarmStates::temperature)>);
static_assert(kFanRows.size() == std::tuple_size_v<decltype(HardwareAlarmStates::fan)>);

// Wide enough for the status icon and the longest label ("CPU A Temp.") and reading
// ("-12.160 Volt") in the page's font.
constexpr int kDescriptionWidth = 110;
constexpr int kCurrentWidth = 84;

// Every library call returns through a variable the library may leave untouched, so each
// starts at 0.
bool CpuPresent(Cpu cpu) {
  int32_t vid = 0;
  W_Get_VIDVcore(static_cast<int32_t>(cpu), &vid);
  return vid != 0;
}

int32_t Status(int32_t index) {
  int32_t status = 0;
  W_Get_Status(index, &status);
  return status;
}

}  // namespace

HardwarePage::HardwarePage(MonitorState& state)
    : ui::PropertyPage(kIddHardwarePage), m_alarms(state.alarms) {
  OnClicked(kIdcSettingButton, [this] { OnSettingButton(); });
}

void HardwarePage::DoDataExchange(ui::DataExchange& dx) {
  ui::DdxControl(dx, kIdcSettingButton, m_settingButton);
  ui::DdxControl(dx, kIdcFanList, m_fanList);
  ui::DdxControl(dx, kIdcTemperatureList, m_temperatureList);
  ui::DdxControl(dx, kIdcVoltageList, m_voltageList);
}

bool HardwarePage::OnInitDialog() {
  ui::PropertyPage::OnInitDialog();
  m_images.Create(20, 20);
  m_images.Add(kIconNormal);
  m_images.Add(kIconAlarm);
  const std::array lists{&m_voltageList, &m_temperatureList, &m_fanList};
  for (const ui::ListView* list : lists) list->SetImageList(m_images);
  for (const ui::ListView* list : lists) list->InsertColumn(0, "Description", kDescriptionWidth);
  for (const ui::ListView* list : lists) list->InsertColumn(1, "Current", kCurrentWidth);
  RefreshReadings();
  SetTimer(kRefreshTimerId, kRefreshPeriodMs);
  return true;
}

void HardwarePage::OnTimer(int id) {
  if (id == kRefreshTimerId) {
    // Stopped while the refresh runs, so no tick arrives while one of its alerts is open.
    KillTimer(kRefreshTimerId);
    RefreshReadings();
    SetTimer(kRefreshTimerId, kRefreshPeriodMs);
  }
  ui::PropertyPage::OnTimer(id);
}

void HardwarePage::Alert(const char* format, const char* label) {
  MessageBox(FormatAlert(format, label), kAlertCaption,
             ui::MessageIcon::Exclamation, ui::MessageButtons::Ok);
}

int32_t HardwarePage::CheckAlarm(int32_t statusIndex, int32_t& lastStatus, const char* format,
                           const char* label) {
  const int32_t status = Status(statusIndex);
  if (status != 0 && status != lastStatus) Alert(format, label);
  lastStatus = status;
  return status;
}

void HardwarePage::RefreshReadings() {
  RefreshVoltages();
  RefreshTemperatures();
  RefreshFans();
}

// Each row is inserted at the top, so the lists read in the reverse of their tables' order. A
// row's alert comes before its insertion.
void HardwarePage::RefreshVoltages() {
  m_voltageList.DeleteAllItems();
  for (size_t row = 0; row < kVoltageRows.size(); ++row) {
    const VoltageRow& entry = kVoltageRows[row];
    if (entry.cpu != Cpu::None && !CpuPresent(entry.cpu)) continue;
    // A rail that reads 0 has no row, but its alarm still alerts.
    const int32_t status = CheckAlarm(entry.statusIndex, m_alarms.voltage[row],
                                      kVoltageAlertFormat, entry.label);
    int32_t reading = 0;
    W_Get_VINValue(entry.input, &reading);
    // Widened first: the negation of the most negative 32-bit reading does not fit 32 bits.
    const int64_t millivolts = entry.negated ? -int64_t{reading} : int64_t{reading};
    if (millivolts == 0) continue;
    const int item = m_voltageList.InsertItem(0, entry.label, status);
    m_voltageList.SetItemText(item, 1, VoltsTextFromMillivolts(millivolts));
  }
}

void HardwarePage::RefreshTemperatures() {
  m_temperatureList.DeleteAllItems();
  for (size_t row = 0; row < kTemperatureRows.size(); ++row) {
    const CpuRow& entry = kTemperatureRows[row];
    if (!CpuPresent(entry.cpu)) continue;
    const int32_t status = CheckAlarm(entry.statusIndex, m_alarms.temperature[row],
                                      kTemperatureAlertFormat, entry.label);
    const int item = m_temperatureList.InsertItem(0, entry.label, status);
    int32_t degrees = 0;
    W_Get_TempValue(entry.sensor, &degrees);
    m_temperatureList.SetItemText(item, 1, DegreesTextFromReading(degrees));
  }
}

void HardwarePage::RefreshFans() {
  m_fanList.DeleteAllItems();
  for (size_t row = 0; row < kFanRows.size(); ++row) {
    const CpuRow& entry = kFanRows[row];
    if (!CpuPresent(entry.cpu)) continue;
    const int32_t status =
        CheckAlarm(entry.statusIndex, m_alarms.fan[row], kFanAlertFormat, entry.label);
    const int item = m_fanList.InsertItem(0, entry.label, status);
    int32_t rpm = 0;
    W_Get_FanCount(entry.sensor, &rpm);
    m_fanList.SetItemText(item, 1, RpmTextFromReading(rpm));
  }
}

void HardwarePage::OnSettingButton() {
  // The page does not refresh on return: its next tick shows what Save changed.
  SettingDialog dialog;
  dialog.DoModal();
}

}  // namespace monitor
