// The hardware monitor page: its row tables and the refresh that walks them.
#include "hardwarepage.h"

#include <array>

#include "alerts.h"
#include "figures.h"
#include "mbsense.h"
#include "resources/resource_ids.h"
#include "sensorworker.h"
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

// A row's presence, status and reading in that order; a row of an absent CPU reads nothing more.
template <typename Read>
RowSample ReadRow(Cpu cpu, int32_t statusIndex, Read read) {
  RowSample row;
  if (cpu != Cpu::None && !CpuPresent(cpu)) return row;
  row.present = true;
  row.status = Status(statusIndex);
  read(&row.value);
  return row;
}

}  // namespace

TopInsertedRows::TopInsertedRows(const ui::ListView& list) : m_list(list) {
  const int selected = m_list.GetSelectedItem();
  if (selected >= 0) m_selectedLabel = m_list.GetItemText(selected, 0);
}

void TopInsertedRows::Add(std::string label, int32_t image, std::string text) {
  if (m_shownAsAdded) Insert(label, image, text);
  m_added.push_back({std::move(label), image, std::move(text)});
}

void TopInsertedRows::ShowAddedSoFar() {
  if (m_shownAsAdded) return;
  m_shownAsAdded = true;
  m_list.DeleteAllItems();
  for (const Row& row : m_added) Insert(row.label, row.image, row.text);
}

void TopInsertedRows::Finish() {
  if (m_shownAsAdded) {
    SelectAgain();
    return;
  }
  // The list shows the rows bottom-up in the order they were added.
  const int count = static_cast<int>(m_added.size());
  bool sameLabels = m_list.GetItemCount() == count;
  for (int item = 0; sameLabels && item < count; ++item) {
    sameLabels = m_list.GetItemText(item, 0) == m_added[count - 1 - item].label;
  }
  if (!sameLabels) {
    ShowAddedSoFar();
    SelectAgain();
    return;
  }
  for (int item = 0; item < count; ++item) {
    const Row& row = m_added[count - 1 - item];
    if (m_list.GetItemImage(item) != row.image) m_list.SetItemImage(item, row.image);
    if (m_list.GetItemText(item, 1) != row.text) m_list.SetItemText(item, 1, row.text);
  }
}

void TopInsertedRows::SelectAgain() {
  if (!m_selectedLabel) return;
  for (int item = 0; item < m_list.GetItemCount(); ++item) {
    if (m_list.GetItemText(item, 0) == *m_selectedLabel) {
      m_list.SelectItem(item);
      return;
    }
  }
}

void TopInsertedRows::Insert(const std::string& label, int32_t image, const std::string& text) {
  const int item = m_list.InsertItem(0, label, image);
  m_list.SetItemText(item, 1, text);
}

HardwarePage::HardwarePage(MonitorState& state)
    : ui::PropertyPage(kIddHardwarePage),
      m_alarms(state.alarms),
      m_listener(state.listener),
      m_self(std::make_shared<HardwarePage*>(this)) {
  OnClicked(kIdcSettingButton, [this] { OnSettingButton(); });
}

HardwarePage::~HardwarePage() {
  m_self.reset();
  // Constructing a page touches no library, nor its worker: only a page that started a read
  // waits for it.
  if (m_readInFlight) SensorWorker::Instance().WaitIdle();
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

HardwareSample ReadHardwareSample() {
  HardwareSample sample;
  for (size_t row = 0; row < kVoltageRows.size(); ++row) {
    const VoltageRow& entry = kVoltageRows[row];
    sample.voltage[row] = ReadRow(entry.cpu, entry.statusIndex,
                                  [&](int32_t* value) { W_Get_VINValue(entry.input, value); });
  }
  for (size_t row = 0; row < kTemperatureRows.size(); ++row) {
    const CpuRow& entry = kTemperatureRows[row];
    sample.temperature[row] = ReadRow(entry.cpu, entry.statusIndex,
                                      [&](int32_t* value) { W_Get_TempValue(entry.sensor, value); });
  }
  for (size_t row = 0; row < kFanRows.size(); ++row) {
    const CpuRow& entry = kFanRows[row];
    sample.fan[row] = ReadRow(entry.cpu, entry.statusIndex,
                              [&](int32_t* value) { W_Get_FanCount(entry.sensor, value); });
  }
  return sample;
}

void HardwarePage::OnTimer(int id) {
  if (id == kRefreshTimerId) {
    // Stopped until the read has been applied, so that no tick arrives while a read is in
    // flight or one of its alerts is open.
    KillTimer(kRefreshTimerId);
    if (!m_readInFlight) StartRead();
  }
  ui::PropertyPage::OnTimer(id);
}

void HardwarePage::StartRead() {
  m_readInFlight = true;
  auto sample = std::make_shared<HardwareSample>();
  SensorWorker::Instance().Post([sample] { *sample = ReadHardwareSample(); },
                                [self = std::weak_ptr<HardwarePage*>(m_self), sample] {
                                  const std::shared_ptr<HardwarePage*> page = self.lock();
                                  if (!page) return;
                                  HardwarePage& owner = **page;
                                  owner.m_readInFlight = false;
                                  // The sheet may have closed while the read ran.
                                  if (!owner.HasWindow()) return;
                                  owner.ApplySample(*sample);
                                  owner.SetTimer(kRefreshTimerId, kRefreshPeriodMs);
                                });
}

void HardwarePage::Alert(const char* format, const char* label) {
  const std::string text = FormatAlert(format, label);
  if (m_listener) m_listener->AlertShown(text);
  MessageBox(text, kAlertCaption, ui::MessageIcon::Exclamation, ui::MessageButtons::Ok);
}

void HardwarePage::ReportInAlarm(AlarmSource source, std::vector<std::string> figures) {
  if (m_listener) m_listener->InAlarm(source, std::move(figures));
}

void HardwarePage::CheckAlarm(int32_t status, int32_t& lastStatus, const char* format,
                              const char* label, TopInsertedRows& rows) {
  if (status != 0 && status != lastStatus) {
    // While the box is open the list holds only the rows before this one.
    rows.ShowAddedSoFar();
    Alert(format, label);
  }
  lastStatus = status;
}

void HardwarePage::RefreshReadings() {
  HardwareSample sample;
  SensorWorker::Instance().Run([&sample] { sample = ReadHardwareSample(); });
  ApplySample(sample);
}

void HardwarePage::ApplySample(const HardwareSample& sample) {
  ApplyVoltages(sample);
  ApplyTemperatures(sample);
  ApplyFans(sample);
}

// Each row goes in at the top, so the lists read in the reverse of their tables' order. A row's
// alert comes before its row.
void HardwarePage::ApplyVoltages(const HardwareSample& sample) {
  TopInsertedRows rows(m_voltageList);
  std::vector<std::string> inAlarm;
  for (size_t row = 0; row < kVoltageRows.size(); ++row) {
    const VoltageRow& entry = kVoltageRows[row];
    const RowSample& read = sample.voltage[row];
    if (!read.present) continue;
    // A rail that reads 0 has no row, but its alarm still alerts.
    CheckAlarm(read.status, m_alarms.voltage[row], kVoltageAlertFormat, entry.label, rows);
    // Widened first: the negation of the most negative 32-bit reading does not fit 32 bits.
    const int64_t millivolts = entry.negated ? -int64_t{read.value} : int64_t{read.value};
    if (read.status != 0) {
      inAlarm.push_back(std::string(entry.label) + ": " + VoltsTextFromMillivolts(millivolts));
    }
    if (millivolts == 0) continue;
    rows.Add(entry.label, read.status, VoltsTextFromMillivolts(millivolts));
  }
  rows.Finish();
  ReportInAlarm(AlarmSource::Voltages, std::move(inAlarm));
}

void HardwarePage::ApplyTemperatures(const HardwareSample& sample) {
  TopInsertedRows rows(m_temperatureList);
  std::vector<std::string> inAlarm;
  for (size_t row = 0; row < kTemperatureRows.size(); ++row) {
    const CpuRow& entry = kTemperatureRows[row];
    const RowSample& read = sample.temperature[row];
    if (!read.present) continue;
    CheckAlarm(read.status, m_alarms.temperature[row], kTemperatureAlertFormat, entry.label,
               rows);
    rows.Add(entry.label, read.status, DegreesTextFromReading(read.value));
    if (read.status != 0) {
      inAlarm.push_back(std::string(entry.label) + ": " + DegreesTextFromReading(read.value));
    }
  }
  rows.Finish();
  ReportInAlarm(AlarmSource::Temperatures, std::move(inAlarm));
}

void HardwarePage::ApplyFans(const HardwareSample& sample) {
  TopInsertedRows rows(m_fanList);
  std::vector<std::string> inAlarm;
  for (size_t row = 0; row < kFanRows.size(); ++row) {
    const CpuRow& entry = kFanRows[row];
    const RowSample& read = sample.fan[row];
    if (!read.present) continue;
    CheckAlarm(read.status, m_alarms.fan[row], kFanAlertFormat, entry.label, rows);
    rows.Add(entry.label, read.status, RpmTextFromReading(read.value));
    if (read.status != 0) {
      inAlarm.push_back(std::string(entry.label) + ": " + RpmTextFromReading(read.value));
    }
  }
  rows.Finish();
  ReportInAlarm(AlarmSource::Fans, std::move(inAlarm));
}

void HardwarePage::OnSettingButton() {
  // The page does not refresh on return: its next tick shows what Save changed.
  SettingDialog dialog;
  dialog.DoModal();
}

}  // namespace monitor
