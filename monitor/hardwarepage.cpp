// The hardware monitor page: the refresh that walks the readings table's rows of the page.
#include "hardwarepage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "alerts.h"
#include "figures.h"
#include "resources/resource_ids.h"
#include "sensorlibrary.h"
#include "sensorpreferences.h"
#include "sensorworker.h"
#include "settingdialog.h"
#include "snapshot.h"

namespace monitor {

namespace {

using readings::Kind;

// The page's alert for a row of each of its lists; %s is the row's label.
const char* AlertFormat(Kind kind) {
  switch (kind) {
    case Kind::Voltage: return kVoltageAlertFormat;
    case Kind::Temperature: return kTemperatureAlertFormat;
    default: return kFanAlertFormat;
  }
}

std::string ReadingText(const readings::Row& row, int32_t raw) {
  switch (row.kind) {
    case Kind::Voltage: return VoltsTextFromMillivolts(readings::SignedRaw(row, raw));
    case Kind::Temperature:
      // The page's own text, unless the user has the window show Fahrenheit.
      if (SensorPreferences::Instance().Temperature() == TemperatureUnit::Fahrenheit) {
        const double celsius = static_cast<double>(static_cast<uint32_t>(raw) & 0xFFu);
        return std::to_string(static_cast<long>(std::lround(
                   TemperatureIn(TemperatureUnit::Fahrenheit, celsius)))) +
               " degree F";
      }
      return DegreesTextFromReading(raw);
    default: return RpmTextFromReading(raw);
  }
}

// A row's presence, status and reading in that order; a row of an absent CPU reads nothing more.
RowSample ReadRow(const readings::Exports& library, const readings::Row& row) {
  RowSample sample;
  sample.row = &row;
  if (!readings::CpuPresent(library, row.cpu)) return sample;
  sample.present = true;
  sample.status = readings::ReadAlarm(library, row);
  // A value the library leaves untouched shows as 0.
  sample.value = readings::ReadRaw(library, row).value_or(0);
  return sample;
}

std::vector<RowSample> ReadList(const readings::Exports& library, Kind kind) {
  std::vector<RowSample> samples;
  for (const readings::Row* row : readings::HardwarePageRows(kind)) {
    samples.push_back(ReadRow(library, *row));
  }
  return samples;
}

// Wide enough for the status icon and the longest label (a CPU temperature's) and reading
// ("-12.160 Volt") in the page's font.
constexpr int kDescriptionWidth = 110;
constexpr int kCurrentWidth = 84;

}  // namespace

TopInsertedRows::TopInsertedRows(const ui::ListView& list, std::vector<Row>& shown)
    : m_list(list), m_shown(shown) {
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
  if (m_shownAsAdded || !ShowsSameLabels()) {
    ShowAddedSoFar();
    SelectAgain();
    m_shown = std::move(m_added);
    return;
  }
  // The list shows the rows bottom-up in the order they were added.
  const int count = static_cast<int>(m_added.size());
  for (int item = 0; item < count; ++item) {
    const Row& row = m_added[count - 1 - item];
    const Row& shown = m_shown[count - 1 - item];
    if (shown.image != row.image) m_list.SetItemImage(item, row.image);
    if (shown.text != row.text) m_list.SetItemText(item, 1, row.text);
  }
  m_shown = std::move(m_added);
}

bool TopInsertedRows::ShowsSameLabels() const {
  return m_list.GetItemCount() == static_cast<int>(m_added.size()) &&
         m_shown.size() == m_added.size() &&
         std::equal(m_added.begin(), m_added.end(), m_shown.begin(),
                    [](const Row& a, const Row& b) { return a.label == b.label; });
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

HardwareSample ReadHardwareSample(const readings::Exports& library) {
  HardwareSample sample;
  sample.voltage = ReadList(library, Kind::Voltage);
  sample.temperature = ReadList(library, Kind::Temperature);
  sample.fan = ReadList(library, Kind::Fan);
  return sample;
}

HardwarePage::HardwarePage(MonitorState& state)
    : ui::PropertyPage(kIddHardwarePage),
      m_lastAlarm(state.lastAlarm),
      m_listener(state.listener),
      m_library(SensorLibrary()),
      m_self(std::make_shared<HardwarePage*>(this)) {
  OnClicked(kIdcSettingButton, [this] { OnSettingButton(); });
}

HardwarePage::~HardwarePage() {
  m_self.reset();
  // Constructing a page touches no library, nor its worker: only a page that started a read
  // waits for it.
  m_nextRead.Cancel();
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
  ScheduleNextRead();
  return true;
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

SensorRead HardwarePage::NewRead() {
  auto sample = std::make_shared<HardwareSample>();
  return {[sample, library = m_library] { *sample = ReadHardwareSample(library); },
          [self = std::weak_ptr<HardwarePage*>(m_self), sample] {
            const std::shared_ptr<HardwarePage*> page = self.lock();
            if (!page) return;
            HardwarePage& owner = **page;
            owner.m_readInFlight = false;
            // The sheet may have closed while the read ran.
            if (!owner.HasWindow()) return;
            owner.ApplySample(*sample);
            owner.ScheduleNextRead();
          }};
}

void HardwarePage::StartRead() {
  m_readInFlight = true;
  if (m_nextRead.Release()) return;  // may have applied at once
  SensorWorker::Instance().Post(NewRead());
}

void HardwarePage::ScheduleNextRead() {
  m_nextRead.HandIn(std::chrono::milliseconds(kRefreshPeriodMs), NewRead());
  SetTimer(kRefreshTimerId, SensorWorker::MsToNextTick(kRefreshPeriodMs));
}

void HardwarePage::Alert(const char* format, const char* label) {
  const std::string text = FormatAlert(format, label);
  if (m_listener) m_listener->AlertShown(text);
  MessageBox(text, kAlertCaption, ui::MessageIcon::Exclamation, ui::MessageButtons::Ok);
}

void HardwarePage::CheckAlarm(const readings::Row& row, int32_t status, TopInsertedRows& rows) {
  int32_t& lastStatus = m_lastAlarm[row.id];
  if (status != 0 && status != lastStatus) {
    // While the box is open the list holds only the rows before this one.
    rows.ShowAddedSoFar();
    Alert(AlertFormat(row.kind), row.label);
  }
  lastStatus = status;
}

void HardwarePage::RefreshReadings() {
  HardwareSample sample;
  SensorWorker::Instance().Run([&sample, this] { sample = ReadHardwareSample(m_library); });
  ApplySample(sample);
}

void HardwarePage::ApplySample(const HardwareSample& sample) {
  ApplyList(sample.voltage, m_voltageList, m_shownVoltages, AlarmSource::Voltages);
  ApplyList(sample.temperature, m_temperatureList, m_shownTemperatures, AlarmSource::Temperatures);
  ApplyList(sample.fan, m_fanList, m_shownFans, AlarmSource::Fans);
}

// Each row goes in at the top, so a list reads in the reverse of the table's order. A row of an
// absent CPU was not read; a row's alert comes before its row; a rail that reads 0 has no row,
// but its alarm still alerts.
void HardwarePage::ApplyList(const std::vector<RowSample>& samples, const ui::ListView& list,
                             std::vector<TopInsertedRows::Row>& shown, AlarmSource source) {
  TopInsertedRows rows(list, shown);
  std::vector<std::string> inAlarm;
  for (const RowSample& read : samples) {
    if (!read.present) continue;
    const readings::Row& row = *read.row;
    CheckAlarm(row, read.status, rows);
    if (read.status != 0) {
      inAlarm.push_back(std::string(row.label) + ": " + ReadingText(row, read.value));
    }
    if (!readings::HasRow(row, true, read.value)) continue;
    rows.Add(row.label, read.status, ReadingText(row, read.value));
  }
  rows.Finish();
  // The figures in alarm go to the listener (the tray icon, when it is on) after each pass.
  if (m_listener) m_listener->InAlarm(source, std::move(inAlarm));
}

void HardwarePage::OnSettingButton() {
  // The page does not refresh on return: its next tick shows what Save changed.
  SettingDialog dialog;
  dialog.DoModal();
}

}  // namespace monitor
