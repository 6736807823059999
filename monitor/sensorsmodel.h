// SensorsModel, the Sensors page's item model over the machine's Samples: each chip a top-level
// row, each of its readings a row under it, in the Sample's order. A new Sample changes in place
// the cells whose figures changed and reports only those (dataChanged per row, over the columns
// that changed), so a view keeps its selection, scroll position, expansion and sort; chips and
// readings that come or go are inserted and removed as rows. The model presents what the Sample
// decided (value, limits, alarm) and what the History keeps (lowest, highest, the last hour); it
// decides none of it.
#pragma once

#include <QAbstractItemModel>
#include <QSortFilterProxyModel>

#include <array>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "reading_history.h"
#include "machine_sample.h"
#include "sensorpreferences.h"

namespace monitor {

// The last hour of a reading at the resolution of a cell: one bucket each 20 seconds, each with
// the lowest and highest value read in it (NaN where nothing was read). A new value touches the
// newest bucket only.
class Sparkline {
 public:
  static constexpr int kBuckets = 180;
  static constexpr std::chrono::seconds kBucketSpan{20};

  // Takes a value read at `time`; true when the line changed (a new bucket, or a bucket's low
  // or high moved). NaN (nothing read) changes nothing: the bucket stays as it is.
  bool Add(readings::Clock::time_point time, double value);
  // From the oldest bucket (index 0) to the newest.
  float Low(int i) const { return m_low[Slot(i)]; }
  float High(int i) const { return m_high[Slot(i)]; }
  bool Empty() const { return !m_newest; }
  // The oldest bucket with a value: a line younger than an hour is drawn across the whole cell.
  int First() const;

 private:
  int Slot(int i) const { return static_cast<int>((m_newestSlot + 1 + i) % kBuckets); }
  std::array<float, kBuckets> m_low{}, m_high{};
  std::optional<long long> m_newest;  // the newest bucket's number, since the clock's epoch
  int m_newestSlot = 0;
};

class SensorsModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  enum Column { kSensor, kCurrent, kLowest, kHighest, kLastHour, kLimits, kColumnCount };
  enum Role {
    kAlarmRole = Qt::UserRole + 1,  // bool: the reading is in alarm
    kMutedRole,                     // bool: the user muted its alerts
    kSortRole,                      // what the column sorts by: a number, or the text
    kFilterRole,                    // the words a filter matches: label, feature, chip
    kChipRole,                      // the chip's name (QString), on every row
    kFeatureRole,                   // the feature's name; empty on a chip's row
  };

  struct ReadingRow {
    readings::ReadingKey key;
    std::string label;
    kernel::FeatureType type = kernel::FeatureType::Unknown;
    std::optional<double> value;  // in the chip's unit (°C for temperatures)
    std::string error;
    std::vector<readings::LimitValue> limits;
    bool alarm = false;
    bool graphed = false;
    std::optional<double> lowest, highest;
    bool muted = false;
    Sparkline sparkline;
  };
  struct ChipRow {
    quintptr id = 0;    // stable while the chip is shown: its readings' rows point to it
    std::string name;   // "coretemp-isa-0000"
    std::string title;  // with its adapter: "coretemp-isa-0000 (ISA adapter)"
    std::vector<ReadingRow> readings;
  };

  explicit SensorsModel(QObject* parent = nullptr);

  // Shows a pass: `history` has already taken it in.
  void Apply(const readings::Sample& sample, const readings::History& history);
  void SetTemperatureUnit(TemperatureUnit unit);
  TemperatureUnit Temperature() const { return m_unit; }
  void SetMuted(const std::set<readings::ReadingKey>& muted);

  const std::vector<ChipRow>& Chips() const { return m_chips; }
  // The reading of a row of this model; nullptr for a chip's row or an invalid index.
  const ReadingRow* ReadingAt(const QModelIndex& index) const;
  QModelIndex IndexOf(const readings::ReadingKey& key, int column = kSensor) const;

  // Texts as the cells show them, in the unit chosen.
  QString ValueText(const ReadingRow& row) const;
  // "38.0 °C", "+3.312 V"; `sign`: a rail's value with its sign (a limit is written without).
  QString FigureText(const ReadingRow& row, double value, bool sign = true) const;
  QString LimitsText(const ReadingRow& row) const;                // "min 10.0 °C, max 60.0 °C"
  // The unit's symbol of a reading in the unit chosen ("V", "RPM", "°F").
  QString UnitOf(kernel::FeatureType type) const;
  // A value of the chip's unit in the unit shown (°C to °F where chosen).
  double Shown(kernel::FeatureType type, double value) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& index) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  ChipRow MakeChip(const readings::Sample& sample, const readings::ChipSample& chip,
                   const readings::History& history) const;
  ReadingRow MakeReading(const readings::SampleReading& reading,
                         const readings::History& history) const;
  // Takes the new figures of a reading; the first and last column that changed, if any.
  std::optional<std::pair<int, int>> Update(ReadingRow& row, const readings::SampleReading& now,
                                            const readings::History& history,
                                            readings::Clock::time_point time);
  void ApplyReadings(int chipRow, ChipRow& chip, ChipRow&& fresh,
                     const readings::ChipSample& sample, const readings::History& history,
                     readings::Clock::time_point time);
  void AllFiguresChanged();

  int ChipIndexOf(quintptr id) const;
  void Reindex();

  std::vector<ChipRow> m_chips;
  std::unordered_map<quintptr, int> m_chipIndex;  // by ChipRow::id
  quintptr m_nextChipId = 1;
  std::set<readings::ReadingKey> m_muted;
  TemperatureUnit m_unit = TemperatureUnit::Celsius;
};

// Sorting and filtering over the model, for the view: readings sort within their chip by the
// column's kSortRole (numbers as numbers); chips keep the Sample's order whichever way the column
// sorts. The filter matches a reading's label, feature or chip name, in any case, and keeps a
// chip with a reading that matches; a chip that matches by its own name keeps all its readings.
class SensorsFilterModel : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  explicit SensorsFilterModel(QObject* parent = nullptr);
  void SetFilterText(const QString& text);

 protected:
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};

}  // namespace monitor
