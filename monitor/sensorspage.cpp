// The Sensors page: its sources, the rows it makes of their chips, their histories, the tree
// and the graph dialog.
#include "sensorspage.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "resources/resource_ids.h"
#include "sensorworker.h"

namespace monitor {

namespace {

// Tree columns and their widths in pixels: the label and the graph get the room, the figures
// just theirs; the limits, last, show in full in the graph dialog.
enum Column { kLabelColumn, kCurrentColumn, kLowestColumn, kHighestColumn, kGraphColumn,
              kLimitsColumn };
constexpr int kColumnWidths[] = {134, 72, 54, 54, 64, 110};
constexpr const char* kColumnTitles[] = {"Sensor", "Current", "Lowest", "Highest", "Last hour",
                                         "Limits"};
// Images of the tree: the hardware page's two badges.
constexpr int kImageNormal = 0;
constexpr int kImageAlarm = 1;

struct UnitFacts {
  const char* unit;
  int decimals;
};

UnitFacts UnitOf(kernel::FeatureType type) {
  switch (type) {
    case kernel::FeatureType::Voltage: return {"V", 3};
    case kernel::FeatureType::Vid: return {"V", 3};
    case kernel::FeatureType::Fan: return {"RPM", 0};
    case kernel::FeatureType::Temperature: return {"\u00B0C", 1};
    case kernel::FeatureType::Power: return {"W", 2};
    case kernel::FeatureType::Energy: return {"J", 1};
    case kernel::FeatureType::Current: return {"A", 3};
    case kernel::FeatureType::Humidity: return {"%RH", 1};
    default: return {"", 2};
  }
}

std::string Figure(double value, int decimals, bool sign) {
  char text[64];
  std::snprintf(text, sizeof text, sign ? "%+.*f" : "%.*f", decimals, value);
  return text;
}

std::string WithUnit(const std::string& figure, const std::string& unit) {
  return unit.empty() ? figure : figure + " " + unit;
}

// The limits a feature may carry, in the order they are written, with whether crossing one is
// critical. Hysteresis values are not limits of their own and are left out.
struct LimitRole {
  const char* role;
  bool critical;
  bool below;  // the reading is in alarm below it, not above
};
constexpr LimitRole kLimitRoles[] = {
    {"lcrit", true, true}, {"min", false, true},  {"max", false, false},
    {"crit", true, false}, {"emergency", true, false}, {"cap", false, false},
};

bool IsAlarmRole(const std::string& role) {
  return role == "alarm" || role == "fault" ||
         (role.size() > 6 && role.compare(role.size() - 6, 6, "_alarm") == 0);
}

// The feature's reading: its input, or for a feature that is its own value (a VID, the beep
// switch) that value, or for a chassis latch whether it is set.
std::optional<double> ValueOf(const kernel::Feature& f) {
  if (f.type == kernel::FeatureType::Intrusion) return f.Value("alarm");
  if (const kernel::Subfeature* s = f.Find("input")) return s->value;
  if (const kernel::Subfeature* s = f.Find("")) return s->value;
  if (const kernel::Subfeature* s = f.Find("average")) return s->value;
  return std::nullopt;
}

// Whether a feature's readings have a history: not a switch or a latch.
bool IsGraphed(kernel::FeatureType type) {
  return type != kernel::FeatureType::Intrusion && type != kernel::FeatureType::BeepEnable;
}

std::string ReadError(const kernel::Feature& f) {
  for (const char* role : {"input", "", "alarm"})
    if (const kernel::Subfeature* s = f.Find(role); s && !s->value) return "(read failed)";
  return "(no reading)";
}

}  // namespace

// ---- Sources --------------------------------------------------------------------------------

SensorSources OpenSensorSources(const readings::Exports& lib, const std::string& sensorsConfig) {
  SensorSources sources;
  sources.lib = lib;
  readings::Hardware hw = readings::ProbeHardware(lib);
  if (hw.chipKind != 0) {
    sources.board = hw;
  } else if (std::getenv("PYXDRV_SIM") != nullptr && *std::getenv("PYXDRV_SIM") != '\0') {
    sources.boardWhy = std::string("the simulated board ") + std::getenv("PYXDRV_SIM") +
                       " has no monitoring chip the sensor library knows";
  } else if (geteuid() != 0) {
    sources.boardWhy =
        "the sensor library found no monitoring chip: the program runs without root, so it may "
        "read the chip's ports only through the hardware service, which is not running";
  } else {
    sources.boardWhy = "the sensor library found no monitoring chip it knows on this board";
  }
  std::string error;
  sources.kernelSource = kernel::HwmonSource::Open(sensorsConfig, &error);
  if (!sources.kernelSource) {
    sources.kernelWhy = "libsensors could not start: " + error;
  } else {
    sources.kernelChips = sources.kernelSource->Read();
    if (sources.kernelChips.empty())
      sources.kernelWhy = "the kernel shows no hardware-monitoring chip under /sys/class/hwmon";
    else
      sources.kernelWhy = "the kernel's hardware-monitoring chips have no reading";
  }
  return sources;
}

bool HasAnyReading(const SensorSources& sources) {
  if (sources.board) return true;
  for (const kernel::Chip& chip : sources.kernelChips)
    if (!chip.features.empty()) return true;
  return false;
}

std::string NoReadingsText(const SensorSources& sources) {
  std::string text = "No sensor readings on this machine.\n\n";
  text += "The motherboard's chip: " + sources.boardWhy + ".\n";
  text += "To read it, start the hardware service:  systemctl enable --now mbsensed\n\n";
  text += "The kernel's sensors: " + sources.kernelWhy + ".\n";
  text += "To read them, load the kernel driver of the machine's sensor chip: sensors-detect "
          "(from lm-sensors) names it, then  modprobe DRIVER  (coretemp, k10temp, nct6775, "
          "it87, ...).";
  return text;
}

// ---- Rows and histories ---------------------------------------------------------------------

void ReadingHistory::Add(std::optional<double> value) {
  if (m_ring.empty()) m_ring.assign(kHistorySamples, std::numeric_limits<float>::quiet_NaN());
  m_ring[static_cast<size_t>(m_next)] =
      value && std::isfinite(*value) ? static_cast<float>(*value)
                                     : std::numeric_limits<float>::quiet_NaN();
  m_next = (m_next + 1) % kHistorySamples;
  m_count = std::min(m_count + 1, kHistorySamples);
  if (!value || !std::isfinite(*value)) return;
  m_lowest = m_lowest ? std::min(*m_lowest, *value) : *value;
  m_highest = m_highest ? std::max(*m_highest, *value) : *value;
}

std::vector<float> ReadingHistory::Values() const {
  std::vector<float> values;
  values.reserve(static_cast<size_t>(m_count));
  const int first = (m_next - m_count + kHistorySamples) % kHistorySamples;
  for (int i = 0; i < m_count; ++i)
    values.push_back(m_ring[static_cast<size_t>((first + i) % kHistorySamples)]);
  return values;
}

std::vector<SensorRow> RowsOf(const kernel::Chip& chip) {
  std::vector<SensorRow> rows;
  for (const kernel::Feature& f : chip.features) {
    SensorRow row;
    row.chip = chip.name;
    row.feature = f.name;
    row.label = f.label.empty() ? f.name : f.label;
    row.type = f.type;
    const UnitFacts unit = UnitOf(f.type);
    row.unit = unit.unit;
    row.value = ValueOf(f);
    // The chip's own alarm flags decide where it has them (a driver knows its hysteresis and
    // the inputs it leaves unused); a feature without any is judged against its limits.
    bool hasAlarmFlag = false;
    for (const kernel::Subfeature& s : f.subfeatures) {
      if (!IsAlarmRole(s.role)) continue;
      hasAlarmFlag = true;
      if (s.value && *s.value != 0) row.alarm = true;
    }
    switch (f.type) {
      case kernel::FeatureType::Intrusion:
        row.valueText = !row.value ? ReadError(f) : *row.value != 0 ? "opened" : "closed";
        row.alarm = row.value && *row.value != 0;
        break;
      case kernel::FeatureType::BeepEnable:
        row.valueText = !row.value ? ReadError(f) : *row.value != 0 ? "beeps on" : "beeps off";
        row.alarm = false;
        break;
      default:
        row.graphed = IsGraphed(f.type);
        row.valueText =
            row.value ? WithUnit(Figure(*row.value, unit.decimals,
                                        f.type == kernel::FeatureType::Voltage),
                                 row.unit)
                      : ReadError(f);
        for (const LimitRole& limit : kLimitRoles) {
          const std::optional<double> v = f.Value(limit.role);
          if (!v) continue;
          row.limits.push_back({limit.role, *v, limit.critical});
          if (!row.limitsText.empty()) row.limitsText += ", ";
          row.limitsText += std::string(limit.role) + " " + Figure(*v, unit.decimals, false);
          if (!hasAlarmFlag && row.value && (limit.below ? *row.value < *v : *row.value > *v))
            row.alarm = true;
        }
        break;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// ---- The page -------------------------------------------------------------------------------

SensorsPage::SensorsPage(MonitorState& state, SensorSources sources)
    : SensorsPage(state, std::function<SensorSources()>()) {
  m_sources = std::move(sources);
  m_anyReading = HasAnyReading(m_sources);
  m_opened = true;
}

SensorsPage::SensorsPage(MonitorState& state, std::function<SensorSources()> open)
    : ui::PropertyPage(kIddSensorsPage), m_state(state), m_open(std::move(open)),
      m_self(std::make_shared<SensorsPage*>(this)) {
  OnClicked(kIdcSensorTree, [this] { OnTreeActivated(); });
}

SensorsPage::~SensorsPage() {
  m_self.reset();
  // A read in flight uses the kernel source the page owns: it ends before the source does.
  // Sources being opened end with the apply that would have handed them over.
  m_nextRead.Cancel();
  if (m_readInFlight || m_opening) SensorWorker::Instance().WaitIdle();
}

void SensorsPage::OpenSources() {
  if (m_opened || m_opening || !m_open) return;
  m_opening = true;
  auto sources = std::make_shared<SensorSources>();
  SensorWorker::Instance().Post(
      [sources, open = m_open] { *sources = open(); },
      [self = std::weak_ptr<SensorsPage*>(m_self), sources] {
        const std::shared_ptr<SensorsPage*> page = self.lock();
        if (!page) return;
        SensorsPage& owner = **page;
        owner.m_opening = false;
        owner.m_opened = true;
        owner.m_sources = std::move(*sources);
        owner.m_anyReading = HasAnyReading(owner.m_sources);
        // Wanted by the tab being shown, or else by the sheet's watch, for the history.
        if (owner.HasWindow())
          owner.ShowSources();
        else
          owner.RefreshReadings(true);
      });
}

void SensorsPage::DoDataExchange(ui::DataExchange& dx) {
  ui::DdxControl(dx, kIdcSensorTree, m_tree);
  ui::DdxControl(dx, kIdcSensorsReason, m_reason);
  ui::DdxControl(dx, kIdcSensorsHint, m_hint);
}

bool SensorsPage::OnInitDialog() {
  ui::PropertyPage::OnInitDialog();
  m_images.Create(20, 20);
  m_images.Add(kIconNormal);
  m_images.Add(kIconAlarm);
  m_tree.SetImageList(m_images);
  for (size_t c = 0; c < std::size(kColumnTitles); ++c) {
    const bool figure = c >= kCurrentColumn && c <= kHighestColumn;
    m_tree.InsertColumn(kColumnTitles[c], kColumnWidths[c],
                        figure ? ui::ColumnAlign::Right : ui::ColumnAlign::Left);
  }
  m_usageHint = m_hint.GetWindowText();
  if (!m_opened) {
    // The rows follow once the worker has found the sources.
    m_hint.SetWindowText("Looking for the machine's sensors...");
    OpenSources();
    return true;
  }
  ShowSources();
  return true;
}

void SensorsPage::ShowSources() {
  // With the kernel's chips alone, the line under them says why the board's own is not there.
  m_hint.SetWindowText(m_anyReading && !m_sources.board
                           ? "No motherboard chip: " + m_sources.boardWhy + "."
                           : m_usageHint);
  if (!m_anyReading) {
    m_tree.ShowWindow(false);
    m_hint.ShowWindow(false);
    m_reason.SetWindowText(NoReadingsText(m_sources));
    m_reason.ShowWindow(true);
    return;
  }
  if (m_chips.empty() && !m_sample && !m_readInFlight) {
    // Nothing read yet: the kernel's chips as read at start show at once, the board's follow
    // with the first read.
    Apply(Sample{std::nullopt, m_sources.kernelChips});
  } else {
    ShowRows();  // what the sheet's watch has read so far
  }
  RefreshReadings();
}

void SensorsPage::OnTimer(int id) {
  if (id == kSensorsTimerId) {
    // Stopped until the read has been applied, so reads never pile up behind a slow one.
    KillTimer(kSensorsTimerId);
    RefreshReadings();
  }
  ui::PropertyPage::OnTimer(id);
}

void SensorsPage::RefreshReadings(bool valuesOnly) {
  if (!m_anyReading || m_readInFlight) return;
  m_readInFlight = true;
  if (m_nextReadValuesOnly && !valuesOnly) {
    // The page has just been shown: the values read ahead for the sheet's next watch give way
    // to the full read. Values alone touch no status register, so nothing read is lost.
    m_nextRead.Cancel();
  }
  if (m_nextRead.Release()) return;  // the read handed in ahead for this tick
  SensorWorker::Instance().Post(NewRead(valuesOnly));
}

SensorRead SensorsPage::NewRead(bool valuesOnly) {
  auto sample = std::make_shared<Sample>();
  return {[sample, valuesOnly, lib = m_sources.lib, board = m_sources.board,
           source = m_sources.kernelSource.get()] {
            if (board) {
              sample->board.emplace();
              sample->board->hardware = *board;
              sample->board->readings = valuesOnly ? readings::ReadSensorValues(lib, *board)
                                                   : readings::ReadSensors(lib, *board);
            }
            if (source) sample->kernel = source->Read();
          },
          [self = std::weak_ptr<SensorsPage*>(m_self), sample, valuesOnly] {
            const std::shared_ptr<SensorsPage*> page = self.lock();
            if (!page) return;
            SensorsPage& owner = **page;
            owner.m_readInFlight = false;
            owner.Apply(std::move(*sample));
            // Without a window (not shown yet, or the sheet closed while the read ran) the
            // sheet's watch asks for the next read, if anything does. A page shown while a read
            // for its history ran wants its limits and alarms at once.
            if (!owner.HasWindow()) {
              owner.ScheduleNextRead(true);
            } else if (valuesOnly) {
              owner.RefreshReadings();
            } else {
              owner.ScheduleNextRead(false);
              owner.SetTimer(kSensorsTimerId, SensorWorker::MsToNextTick(kSensorsPeriodMs));
            }
          }};
}

void SensorsPage::ScheduleNextRead(bool valuesOnly) {
  m_nextRead.HandIn(std::chrono::milliseconds(kSensorsPeriodMs), NewRead(valuesOnly));
  m_nextReadValuesOnly = valuesOnly;
}

void SensorsPage::OnSheetWatch() {
  // Until the tab is shown only the history is kept: the board's values, not its limits,
  // alarms and beep switches (a third of the library calls, and of the port accesses).
  if (HasWindow()) return;
  if (m_opened)
    RefreshReadings(true);
  else
    OpenSources();  // its first read follows
}

void SensorsPage::Apply(Sample sample) {
  Record(sample);
  if (m_state.kernelChipsRead) m_state.kernelChipsRead(sample.kernel);
  m_rows.clear();
  // The chips and the rows' texts are made when there is a window to show them: until its tab
  // is shown the page keeps the history and the last sample alone.
  m_sample = std::move(sample);
  if (HasWindow()) ShowRows();
}

void SensorsPage::Record(const Sample& sample) {
  if (sample.board && kernel::BoardChipShown(sample.board->hardware, sample.kernel)) {
    for (const readings::Reading& r : sample.board->readings)
      if (IsGraphed(kernel::BoardFeatureType(r.kind)))
        HistoryOf(kernel::kBoardChipName, kernel::BoardFeatureName(r)).Add(r.value);
  }
  for (const kernel::Chip& chip : sample.kernel)
    for (const kernel::Feature& f : chip.features)
      if (IsGraphed(f.type)) HistoryOf(chip.name, f.name).Add(ValueOf(f));
}

ReadingHistory& SensorsPage::HistoryOf(std::string_view chip, std::string_view feature) {
  const std::pair<std::string_view, std::string_view> key{chip, feature};
  auto it = m_history.find(key);
  if (it == m_history.end())
    it = m_history.emplace(Key{std::string(chip), std::string(feature)}, ReadingHistory{}).first;
  return it->second;
}

void SensorsPage::MakeChips() {
  if (!m_sample) return;
  Sample sample = std::move(*m_sample);
  m_sample.reset();
  if (sample.board) {
    m_chips = kernel::AllChips(&*sample.board, std::move(sample.kernel), nullptr);
    // The board's chip named for what it is, not only for the library that reads it.
    for (kernel::Chip& chip : m_chips)
      if (chip.prefix == "mbsense")
        chip.adapter = sample.board->hardware.chipName + ", " + chip.adapter;
  } else {
    m_chips = std::move(sample.kernel);
  }
  m_rows.clear();
}

void SensorsPage::MakeRows() {
  m_rows.clear();
  for (const kernel::Chip& chip : m_chips) m_rows.push_back(RowsOf(chip));
}

void SensorsPage::RebuildTree() {
  m_tree.DeleteAllItems();
  m_items.clear();
  m_shownKeys.clear();
  for (size_t c = 0; c < m_chips.size(); ++c) {
    const kernel::Chip& chip = m_chips[c];
    std::string title = chip.name;
    if (!chip.adapter.empty()) title += " (" + chip.adapter + ")";
    const int chipItem = m_tree.InsertItem(ui::TreeView::kRoot, title);
    m_tree.SetItemSpansColumns(chipItem);
    for (const SensorRow& row : m_rows[c]) {
      const int item = m_tree.InsertItem(chipItem, row.label, kImageNormal);
      m_items[{row.chip, row.feature}] = item;
      m_shownKeys.push_back({row.chip, row.feature});
    }
    m_tree.Expand(chipItem);
  }
}

void SensorsPage::ShowRows() {
  MakeChips();
  if (m_rows.size() != m_chips.size()) MakeRows();
  std::vector<Key> keys;
  for (const std::vector<SensorRow>& rows : m_rows)
    for (const SensorRow& row : rows) keys.push_back({row.chip, row.feature});
  // A chip that comes or goes (a driver loaded, a drive plugged in) builds the tree afresh;
  // otherwise the rows are updated in place and keep their selection and scroll position.
  if (keys != m_shownKeys) RebuildTree();
  for (const std::vector<SensorRow>& rows : m_rows) {
    for (const SensorRow& row : rows) {
      const Key key{row.chip, row.feature};
      const int item = m_items[key];
      m_tree.SetItemImage(item, row.alarm ? kImageAlarm : kImageNormal);
      m_tree.SetItemText(item, kCurrentColumn, row.valueText);
      m_tree.SetItemText(item, kLimitsColumn, row.limitsText);
      if (!row.graphed) continue;
      const ReadingHistory& history = m_history[key];
      const int decimals = UnitOf(row.type).decimals;
      const bool sign = row.type == kernel::FeatureType::Voltage;
      m_tree.SetItemText(item, kLowestColumn,
                         history.Lowest() ? Figure(*history.Lowest(), decimals, sign) : "");
      m_tree.SetItemText(item, kHighestColumn,
                         history.Highest() ? Figure(*history.Highest(), decimals, sign) : "");
      m_tree.SetItemGraph(item, kGraphColumn, SeriesOf(row.chip, row.feature));
    }
  }
}

const ReadingHistory* SensorsPage::History(const std::string& chip,
                                           const std::string& feature) const {
  auto it = m_history.find({chip, feature});
  return it == m_history.end() ? nullptr : &it->second;
}

const SensorRow* SensorsPage::Row(const std::string& chip, const std::string& feature) const {
  for (const std::vector<SensorRow>& rows : m_rows)
    for (const SensorRow& row : rows)
      if (row.chip == chip && row.feature == feature) return &row;
  return nullptr;
}

int SensorsPage::ItemOf(const std::string& chip, const std::string& feature) const {
  auto it = m_items.find({chip, feature});
  return it == m_items.end() ? 0 : it->second;
}

ui::GraphSeries SensorsPage::SeriesOf(const std::string& chip, const std::string& feature) const {
  ui::GraphSeries series;
  series.secondsPerSample = kSensorsPeriodMs / 1000;
  if (const ReadingHistory* history = History(chip, feature)) series.values = history->Values();
  if (const SensorRow* row = Row(chip, feature)) {
    series.unit = row->unit;
    series.limits = row->limits;
  }
  return series;
}

void SensorsPage::OnTreeActivated() {
  const int item = m_tree.GetSelectedItem();
  for (const auto& [key, shown] : m_items) {
    if (shown != item) continue;
    const SensorRow* row = Row(key.first, key.second);
    if (!row || !row->graphed) return;
    SensorGraphDialog dialog(*this, key.first, key.second);
    dialog.DoModal();
    return;
  }
}

// ---- The graph dialog -----------------------------------------------------------------------

SensorGraphDialog::SensorGraphDialog(const SensorsPage& page, std::string chip,
                                     std::string feature)
    : ui::Dialog(kIddSensorGraph), m_page(page), m_chip(std::move(chip)),
      m_feature(std::move(feature)) {}

void SensorGraphDialog::DoDataExchange(ui::DataExchange& dx) {
  ui::DdxControl(dx, kIdcSensorGraph, m_graph);
  ui::DdxControl(dx, kIdcSensorGraphTitle, m_title);
}

bool SensorGraphDialog::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  Refresh();
  SetTimer(kSensorsTimerId, kSensorsPeriodMs);
  return true;
}

void SensorGraphDialog::OnTimer(int id) {
  // The page refreshes on its own timer; the dialog shows what it has read.
  if (id == kSensorsTimerId) Refresh();
  ui::Dialog::OnTimer(id);
}

void SensorGraphDialog::Refresh() {
  m_graph.SetSeries(m_page.SeriesOf(m_chip, m_feature));
  const SensorRow* row = m_page.Row(m_chip, m_feature);
  if (!row) {
    m_title.SetWindowText(m_chip + " " + m_feature + ": no longer read");
    return;
  }
  std::string title = row->label + " (" + m_chip + ", " + m_feature + "): " + row->valueText;
  if (const ReadingHistory* history = m_page.History(m_chip, m_feature);
      history && history->Lowest()) {
    const int decimals = UnitOf(row->type).decimals;
    title += ", lowest " + WithUnit(Figure(*history->Lowest(), decimals, false), row->unit) +
             ", highest " + WithUnit(Figure(*history->Highest(), decimals, false), row->unit);
  }
  if (!row->limitsText.empty()) title += "\nLimits: " + WithUnit(row->limitsText, row->unit);
  m_title.SetWindowText(title);
}

}  // namespace monitor
