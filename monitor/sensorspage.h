// SensorsPage, the "Sensors" page: every chip of the machine with every reading it has (the
// board's chip through the sensor library, with the readings the hardware page has no rows for,
// and every chip of the kernel's hwmon class through libsensors) as a tree, each reading with its
// current value, its lowest and highest value since start, its limits, an alarm badge and a small
// graph of its last hour; a double-click opens the reading's graph at full size with its limits.
// When no source has a reading the page says why and what to do instead.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board_chip.h"
#include "exports.h"
#include "hwmon_model.h"
#include "hwmon_source.h"
#include "monitorstate.h"
#include "sensorworker.h"
#include "snapshot.h"
#include "ui.h"

namespace monitor {

// The page's refresh timer and the graph dialog's, and their period.
inline constexpr int kSensorsTimerId = 1;
inline constexpr int kSensorsPeriodMs = 1000;
// A graph keeps the last hour of one-second readings.
inline constexpr int kHistorySamples = 3600;

// Where the page's readings come from, as found at program start.
struct SensorSources {
  readings::Exports lib;                  // the sensor library's exports
  std::optional<readings::Hardware> board;  // absent: no monitoring hardware found
  std::string boardWhy;                   // why there is none
  std::unique_ptr<kernel::HwmonSource> kernelSource;  // null: libsensors could not start
  std::string kernelWhy;                  // why it could not, or why it found nothing
  std::vector<kernel::Chip> kernelChips;  // the first read
};

// Probes the board through `lib` and opens libsensors with the user's configuration
// (`sensorsConfig` empty: its own defaults), reading every chip once.
SensorSources OpenSensorSources(const readings::Exports& lib, const std::string& sensorsConfig);
// Whether a chip of either source has a reading to show.
bool HasAnyReading(const SensorSources& sources);
// What the page says when no source has a reading: what each source lacks and what to do.
std::string NoReadingsText(const SensorSources& sources);

// One reading's history: the last hour in a ring, and the lowest and highest since start.
class ReadingHistory {
 public:
  void Add(std::optional<double> value);
  // Oldest first; NaN where there was no reading.
  std::vector<float> Values() const;
  std::optional<double> Lowest() const { return m_lowest; }
  std::optional<double> Highest() const { return m_highest; }
  int Count() const { return m_count; }

 private:
  std::vector<float> m_ring;  // allocated at the first sample
  int m_next = 0, m_count = 0;
  std::optional<double> m_lowest, m_highest;
};

// One row of the tree: a chip's feature as the page shows it.
struct SensorRow {
  std::string chip;     // the chip's name ("coretemp-isa-0000")
  std::string feature;  // the feature's name ("temp1")
  std::string label;
  kernel::FeatureType type = kernel::FeatureType::Unknown;
  std::optional<double> value;  // the reading now, in the unit below
  std::string unit;             // "V", "RPM", "°C", ...
  std::string valueText;        // the value as shown: "+3.312 V", "open", "(read failed)"
  std::vector<ui::GraphLimit> limits;  // min, max, crit, ... as set on the chip
  std::string limitsText;       // "min 3.00 V, max 3.60 V"
  bool alarm = false;           // the chip's alarm flag, or the value past one of its limits
  bool graphed = false;         // a reading with a history (not a switch or a latch)
};
// The rows of a chip's features, in the chip's order.
std::vector<SensorRow> RowsOf(const kernel::Chip& chip);

class SensorsPage : public ui::PropertyPage {
 public:
  // `sources` as OpenSensorSources found them; the page takes them over. From then on the board
  // and the kernel chips are read on the sensor worker, never on the GUI thread.
  SensorsPage(MonitorState& state, SensorSources sources);
  // Opens its sources with `open` on the sensor worker when they are first wanted: at the
  // sheet's first watch, or when its tab is shown before that. So the window never waits for
  // libsensors' start and its first read of every chip.
  SensorsPage(MonitorState& state, std::function<SensorSources()> open);
  ~SensorsPage() override;

  // Hands a read of every chip to the sensor worker; when it is done, the page shows it: rows,
  // values, lowest and highest, limits, badges, graphs. One read at a time. `valuesOnly` reads
  // the board's values alone, for the history of a page not shown yet.
  void RefreshReadings(bool valuesOnly = false);
  // The sheet's watch tick: until the page's window exists (its tab not yet shown), it drives
  // the reads, so that the history and the lowest and highest count from the program's start.
  void OnSheetWatch();

  // Opens the graph dialog of the selected reading (what a double-click does).
  void OnTreeActivated();

  // What the page shows, for the graph dialog and for tests.
  const std::vector<kernel::Chip>& Chips() const { return m_chips; }
  const ReadingHistory* History(const std::string& chip, const std::string& feature) const;
  const SensorRow* Row(const std::string& chip, const std::string& feature) const;
  ui::GraphSeries SeriesOf(const std::string& chip, const std::string& feature) const;
  ui::TreeView Tree() const { return m_tree; }
  // The tree row of a reading, 0 when it has none.
  int ItemOf(const std::string& chip, const std::string& feature) const;

 protected:
  void DoDataExchange(ui::DataExchange& dx) override;
  bool OnInitDialog() override;
  void OnTimer(int id) override;

 private:
  using Key = std::pair<std::string, std::string>;  // chip, feature
  // Orders keys and finds one by views of its names, without making strings to look it up.
  struct KeyLess {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      const int chip = std::string_view(a.first).compare(b.first);
      return chip != 0 ? chip < 0 : std::string_view(a.second) < std::string_view(b.second);
    }
  };
  struct Sample {
    std::optional<readings::Snapshot> board;
    std::vector<kernel::Chip> kernel;
  };
  void OpenSources();
  // What the tab shows first once it has a window and its sources: the rows read so far, or
  // why there are none.
  void ShowSources();
  // The read of the board and the kernel's chips, on the worker, and its apply.
  SensorRead NewRead(bool valuesOnly);
  // Hands the next tick's read to the worker ahead of it: the sheet's watch's tick while the
  // page has no window, the page's own timer's once it has.
  void ScheduleNextRead(bool valuesOnly);
  void Apply(Sample sample);
  // Adds every graphed reading of a sample to its history.
  void Record(const Sample& sample);
  ReadingHistory& HistoryOf(std::string_view chip, std::string_view feature);
  // The chips of the last sample, once there is a window to show them.
  void MakeChips();
  void MakeRows();
  void ShowRows();
  void RebuildTree();

  MonitorState& m_state;  // told of every read of the kernel's chips
  std::function<SensorSources()> m_open;
  bool m_opening = false;  // on the worker
  bool m_opened = false;
  SensorSources m_sources;
  std::shared_ptr<SensorsPage*> m_self;  // what a read in flight finds the page by
  bool m_readInFlight = false;
  NextRead m_nextRead;
  bool m_nextReadValuesOnly = false;
  std::optional<Sample> m_sample;     // the last sample, until its chips are made
  std::vector<kernel::Chip> m_chips;  // as the tree shows them
  std::vector<std::vector<SensorRow>> m_rows;  // per chip of m_chips
  std::map<Key, ReadingHistory, KeyLess> m_history;
  std::map<Key, int> m_items;  // tree rows
  std::vector<Key> m_shownKeys;  // the rows the tree was built for, in order
  ui::ImageList m_images;
  ui::TreeView m_tree;
  ui::Control m_reason;
  ui::Control m_hint;
  std::string m_usageHint;  // the hint's own text, shown once the sources are found
  bool m_anyReading = false;
};

// The graph of one reading at full size, its limits drawn, kept current while it is open.
class SensorGraphDialog : public ui::Dialog {
 public:
  SensorGraphDialog(const SensorsPage& page, std::string chip, std::string feature);
  void Refresh();

 protected:
  void DoDataExchange(ui::DataExchange& dx) override;
  bool OnInitDialog() override;
  void OnTimer(int id) override;

 private:
  const SensorsPage& m_page;
  std::string m_chip, m_feature;
  ui::Graph m_graph;
  ui::Control m_title;
};

}  // namespace monitor
