// The Sensors page's model: rows of chips and readings over the Samples, updated in place.
#include "sensorsmodel.h"

#include <QIcon>

#include <cmath>
#include <cstdio>
#include <limits>

namespace monitor {

namespace {

// Marks a bucket without a reading. NaN compares unequal even to itself, so test for it with
// std::isnan.
constexpr float kNoValue = std::numeric_limits<float>::quiet_NaN();

// How a kind of reading's figures are written: how many decimals, and whether with their sign
// (a negative rail and a positive one read apart). Its unit is the model's (UnitSymbol).
struct FigureFacts {
  int decimals;
  bool sign;
};

// With these facts a voltage of 12.096 is written "+12.096" and a fan at 1200 "1200". A type
// without a case of its own gets two decimals and no plus sign.
FigureFacts FactsOf(kernel::FeatureType type) {
  switch (type) {
    case kernel::FeatureType::Voltage: return {3, true};
    case kernel::FeatureType::Vid: return {3, false};
    case kernel::FeatureType::Fan: return {0, false};
    case kernel::FeatureType::Temperature: return {1, false};
    case kernel::FeatureType::Power: return {2, false};
    case kernel::FeatureType::Energy: return {1, false};
    case kernel::FeatureType::Current: return {3, false};
    case kernel::FeatureType::Humidity: return {1, false};
    default: return {2, false};
  }
}

// The icons are built on the first call and kept, because data() asks for a badge whenever a
// sensor cell is drawn. The 40-pixel file serves screens of double density.
const QIcon& Badge(bool alarm) {
  // The hardware page's artwork, as the build drew it for the monitor's resources.
  static const QIcon normal = [] {
    QIcon icon(QStringLiteral(":/monitor/art/icon143-20x20.png"));
    icon.addFile(QStringLiteral(":/monitor/art/icon143-40x40.png"));
    return icon;
  }();
  static const QIcon inAlarm = [] {
    QIcon icon(QStringLiteral(":/monitor/art/icon144-20x20.png"));
    icon.addFile(QStringLiteral(":/monitor/art/icon144-40x40.png"));
    return icon;
  }();
  return alarm ? inAlarm : normal;
}

// Compares position by position and exactly, so the same limits in another order count as a change
// and cost one repaint.
bool SameLimits(const std::vector<readings::LimitValue>& a,
                const std::vector<readings::LimitValue>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].role != b[i].role || a[i].value != b[i].value) return false;
  return true;
}

// The chip's row: its name and its adapter; the board's chip named for what it is, not only for
// the library that reads it.
std::string ChipTitle(const readings::Sample& sample, const readings::ChipSample& chip) {
  // A board chip with chip name X and adapter Y gets "name (X, Y)", and without an adapter "name
  // (X)". Another chip without an adapter is shown by its bare name, with no empty brackets.
  std::string adapter = chip.chip.adapter;
  if (chip.source == readings::SourceKind::Board && sample.board)
    adapter = sample.board->hardware.chipName + (adapter.empty() ? "" : ", " + adapter);
  return adapter.empty() ? chip.chip.name : chip.chip.name + " (" + adapter + ")";
}

}  // namespace

// ---- Sparkline ------------------------------------------------------------------------------

bool Sparkline::Add(readings::Clock::time_point time, double value) {
  // An infinity or NaN would spoil the low and high of its bucket, and NaN would also read as an
  // empty bucket.
  if (!std::isfinite(value)) return false;
  // Buckets are numbered from the clock's epoch, not from the first value. With a span of 60
  // seconds, a value at 125 seconds falls in bucket 125 / 60 = 2.
  const long long bucket =
      std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count() /
      kBucketSpan.count();
  const float v = static_cast<float>(value);
  if (!m_newest || bucket > *m_newest) {
    // The buckets passed over since the last value stay empty: a gap in the line.
    const long long steps = m_newest ? std::min<long long>(bucket - *m_newest, kBuckets) : kBuckets;
    // The slots form a ring, and this clears those the line moves over. From bucket 5 to bucket 8
    // it clears three: 6 and 7 stay empty and 8 takes the value. The cap at kBuckets means that a
    // long pause clears the ring once, and the first value clears it whole.
    for (long long i = 0; i < steps; ++i) {
      m_newestSlot = (m_newestSlot + 1) % kBuckets;
      m_low[m_newestSlot] = m_high[m_newestSlot] = kNoValue;
    }
    m_newest = bucket;
    m_low[m_newestSlot] = m_high[m_newestSlot] = v;
    return true;
  }
  if (bucket < *m_newest) return false;  // older than the line: already drawn past
  float& low = m_low[m_newestSlot];
  float& high = m_high[m_newestSlot];
  if (std::isnan(low)) {
    low = high = v;
    return true;
  }
  // A value inside the band changes nothing that is drawn; false spares the caller a repaint.
  if (v >= low && v <= high) return false;
  low = std::min(low, v);
  high = std::max(high, v);
  return true;
}

// An empty line gives the last bucket, which keeps the result a valid index for the loops that
// start from it.
int Sparkline::First() const {
  for (int i = 0; i < kBuckets; ++i)
    if (!std::isnan(Low(i))) return i;
  return kBuckets - 1;
}

// ---- The model ------------------------------------------------------------------------------

SensorsModel::SensorsModel(QObject* parent) : QAbstractItemModel(parent) {}

// A reading's index carries the id of its chip, not the chip's row, so it still finds its chip
// after rows above have come or gone. An id no longer present gives -1.
int SensorsModel::ChipIndexOf(quintptr id) const {
  const auto it = m_chipIndex.find(id);
  return it == m_chipIndex.end() ? -1 : it->second;
}

// Must run after each change to the order or number of m_chips and before the matching end call,
// since views ask for parents during that call and would get old rows.
void SensorsModel::Reindex() {
  m_chipIndex.clear();
  for (size_t i = 0; i < m_chips.size(); ++i) m_chipIndex[m_chips[i].id] = static_cast<int>(i);
}

// Replays the reading's stored track into a new sparkline, so a row made late still shows the past
// that the history holds.
SensorsModel::ReadingRow SensorsModel::MakeReading(const readings::SampleReading& reading,
                                                   const readings::History& history) const {
  ReadingRow row;
  row.key = reading.key;
  row.label = reading.label;
  row.type = reading.type;
  row.value = reading.value;
  row.error = reading.error;
  row.limits = reading.limits;
  row.alarm = reading.alarm.active;
  row.graphed = reading.graphed;
  // The model keeps the muted set, so a row that comes after SetMuted starts with the right state.
  row.muted = m_muted.count(reading.key) != 0;
  if (const readings::History::Track* track = history.Find(reading.key)) {
    row.lowest = track->lowest;
    row.highest = track->highest;
    for (size_t i = 0; i < track->Count(); ++i)
      row.sparkline.Add(track->TimeAt(i), track->At(i));
  }
  return row;
}

// The id is left for Apply to set when the row goes into m_chips.
SensorsModel::ChipRow SensorsModel::MakeChip(const readings::Sample& sample,
                                             const readings::ChipSample& chip,
                                             const readings::History& history) const {
  ChipRow row;
  row.name = chip.chip.name;
  row.title = ChipTitle(sample, chip);
  for (const readings::SampleReading& reading : chip.readings)
    row.readings.push_back(MakeReading(reading, history));
  return row;
}

// Copies what differs into the row and gives the first and last column to repaint, or nothing when
// no cell changed. If Current and Highest change, the span is Current to Highest, and Lowest
// between them is repainted as well.
std::optional<std::pair<int, int>> SensorsModel::Update(ReadingRow& row,
                                                        const readings::SampleReading& now,
                                                        const readings::History& history,
                                                        readings::Clock::time_point time) {
  // An empty span: the first changed column lowers one end and raises the other, and last stays -1
  // if there is none.
  int first = kColumnCount, last = -1;
  const auto changed = [&](int column) {
    first = std::min(first, column);
    last = std::max(last, column);
  };
  if (row.label != now.label || row.alarm != now.alarm.active) {
    row.label = now.label;
    row.alarm = now.alarm.active;
    changed(kSensor);
  }
  // The type belongs to this test because it decides the decimals, the unit and the wording of the
  // figure.
  if (row.value != now.value || row.error != now.error || row.type != now.type) {
    row.value = now.value;
    row.error = now.error;
    row.type = now.type;
    changed(kCurrent);
  }
  row.graphed = now.graphed;
  // A reading without a track in the history loses its extremes, rather than keeping old ones.
  std::optional<double> lowest, highest;
  if (const readings::History::Track* track = history.Find(now.key)) {
    lowest = track->lowest;
    highest = track->highest;
  }
  if (row.lowest != lowest) {
    row.lowest = lowest;
    changed(kLowest);
  }
  if (row.highest != highest) {
    row.highest = highest;
    changed(kHighest);
  }
  // The order of the conditions matters: Add changes the sparkline, so it must run only for a
  // graphed reading with a value. Its result then tells whether the drawn line changed.
  if (now.graphed && now.value && row.sparkline.Add(time, *now.value)) changed(kLastHour);
  if (!SameLimits(row.limits, now.limits)) {
    row.limits = now.limits;
    changed(kLimits);
  }
  if (last < 0) return std::nullopt;
  return std::make_pair(first, last);
}

// Brings one chip's rows in line with the sample in three steps: drop the features that are gone,
// walk the sample's order updating or inserting, then cut what is left past its end. The begin and
// end calls enclose each change, as Qt requires for its persistent indexes.
void SensorsModel::ApplyReadings(int chipRow, ChipRow& chip, ChipRow&& fresh,
                                 const readings::ChipSample& sample,
                                 const readings::History& history,
                                 readings::Clock::time_point time) {
  const QModelIndex parent = index(chipRow, 0);
  if (chip.title != fresh.title) {
    chip.title = fresh.title;
    emit dataChanged(parent, parent, {Qt::DisplayRole});
  }
  std::set<std::string> features;
  for (const readings::SampleReading& r : sample.readings) features.insert(r.key.feature);
  // Runs backwards so that an erased row does not shift those still to be checked. Comparing
  // features is enough, because the caller has already matched the chip by name.
  for (int i = static_cast<int>(chip.readings.size()) - 1; i >= 0; --i) {
    if (features.count(chip.readings[static_cast<size_t>(i)].key.feature)) continue;
    beginRemoveRows(parent, i, i);
    chip.readings.erase(chip.readings.begin() + i);
    endRemoveRows();
  }
  for (size_t n = 0; n < sample.readings.size(); ++n) {
    const readings::SampleReading& now = sample.readings[n];
    const int row = static_cast<int>(n);
    // The rows before n already match the sample. With rows a, c and a sample of a, b, c, step 1
    // inserts b, which moves c to row 2, where the next step finds it and updates it.
    if (n < chip.readings.size() && chip.readings[n].key == now.key) {
      if (const auto columns = Update(chip.readings[n], now, history, time))
        emit dataChanged(index(row, columns->first, parent), index(row, columns->second, parent));
      continue;
    }
    beginInsertRows(parent, row, row);
    chip.readings.insert(chip.readings.begin() + row, std::move(fresh.readings[n]));
    endInsertRows();
  }
  // A reading that moved has been inserted again above: its old row is the tail.
  const int keep = static_cast<int>(sample.readings.size());
  if (static_cast<int>(chip.readings.size()) > keep) {
    beginRemoveRows(parent, keep, static_cast<int>(chip.readings.size()) - 1);
    chip.readings.resize(static_cast<size_t>(keep));
    endRemoveRows();
  }
}

void SensorsModel::Apply(const readings::Sample& sample, const readings::History& history) {
  // Nearly every pass has the chips and readings of the last, in the same order: their figures
  // are updated in place, with no search.
  bool same = sample.chips.size() == m_chips.size();
  // Stops at the first difference. Counts are compared before keys, so r is a valid position in
  // both lists.
  for (size_t n = 0; same && n < m_chips.size(); ++n) {
    const ChipRow& chip = m_chips[n];
    const readings::ChipSample& now = sample.chips[n];
    same = chip.name == now.chip.name && chip.readings.size() == now.readings.size();
    for (size_t r = 0; same && r < chip.readings.size(); ++r)
      same = chip.readings[r].key == now.readings[r].key;
  }
  if (same) {
    for (size_t n = 0; n < m_chips.size(); ++n) {
      ChipRow& chip = m_chips[n];
      const QModelIndex parent = index(static_cast<int>(n), 0);
      // The title is checked apart from the name, since the adapter or the board's details may
      // change while the chip stays the same.
      if (std::string title = ChipTitle(sample, sample.chips[n]); title != chip.title) {
        chip.title = std::move(title);
        emit dataChanged(parent, parent, {Qt::DisplayRole});
      }
      for (size_t r = 0; r < chip.readings.size(); ++r)
        if (const auto columns =
                Update(chip.readings[r], sample.chips[n].readings[r], history, sample.time))
          emit dataChanged(index(static_cast<int>(r), columns->first, parent),
                           index(static_cast<int>(r), columns->second, parent));
    }
    return;
  }
  // From here on the structure differs. Chips are matched by name and handled as readings are:
  // removals from the back, then a walk in sample order, then the tail.
  std::set<std::string> names;
  for (const readings::ChipSample& chip : sample.chips) names.insert(chip.chip.name);
  for (int i = static_cast<int>(m_chips.size()) - 1; i >= 0; --i) {
    if (names.count(m_chips[static_cast<size_t>(i)].name)) continue;
    beginRemoveRows({}, i, i);
    m_chips.erase(m_chips.begin() + i);
    Reindex();
    endRemoveRows();
  }
  for (size_t n = 0; n < sample.chips.size(); ++n) {
    const readings::ChipSample& chip = sample.chips[n];
    const int row = static_cast<int>(n);
    // A chip at its place keeps its row and its id, so views can keep it expanded and selected;
    // only its readings are adjusted.
    if (n < m_chips.size() && m_chips[n].name == chip.chip.name) {
      // Only what a chip's readings need to be made afresh: a reading that came.
      ChipRow fresh;
      fresh.title = ChipTitle(sample, chip);
      for (const readings::SampleReading& reading : chip.readings) {
        const bool known = [&] {
          for (const ReadingRow& r : m_chips[n].readings)
            if (r.key == reading.key) return true;
          return false;
        }();
        fresh.readings.push_back(known ? ReadingRow{} : MakeReading(reading, history));
      }
      ApplyReadings(row, m_chips[n], std::move(fresh), chip, history, sample.time);
      continue;
    }
    beginInsertRows({}, row, row);
    // A chip that moved is made afresh from the history. With rows A, B and a sample of B, A, a
    // new B goes in front, A then matches at row 1, and the old B is left as the tail to be cut.
    ChipRow made = MakeChip(sample, chip, history);
    // Id 0 is what index() gives to chip rows themselves, so no chip may have it as its own id. A
    // new number for each insertion also keeps indexes of a removed chip from pointing into a
    // later one.
    made.id = m_nextChipId++;
    m_chips.insert(m_chips.begin() + row, std::move(made));
    Reindex();
    endInsertRows();
  }
  const int keep = static_cast<int>(sample.chips.size());
  // Whatever lies past the sample's count has already been replaced by a row further up.
  if (static_cast<int>(m_chips.size()) > keep) {
    beginRemoveRows({}, keep, static_cast<int>(m_chips.size()) - 1);
    m_chips.resize(static_cast<size_t>(keep));
    Reindex();
    endRemoveRows();
  }
}

// Chip rows are left out, as their titles hold no figures. A chip without readings is skipped
// because its last row would be -1.
void SensorsModel::AllFiguresChanged() {
  for (size_t c = 0; c < m_chips.size(); ++c) {
    const QModelIndex parent = index(static_cast<int>(c), 0);
    const int rows = static_cast<int>(m_chips[c].readings.size());
    if (rows > 0) emit dataChanged(index(0, 0, parent), index(rows - 1, kColumnCount - 1, parent));
  }
}

// Rows keep their values in degrees Celsius and are converted when shown, so a change of unit
// needs a repaint but no new data.
void SensorsModel::SetTemperatureUnit(TemperatureUnit unit) {
  if (unit == m_unit) return;
  m_unit = unit;
  AllFiguresChanged();
}

// Replaces the whole set, then signals just the cells whose state differs. No roles are named in
// the signal, so both the badge and the tooltip are refreshed.
void SensorsModel::SetMuted(const std::set<readings::ReadingKey>& muted) {
  m_muted = muted;
  for (size_t c = 0; c < m_chips.size(); ++c) {
    const QModelIndex parent = index(static_cast<int>(c), 0);
    for (size_t r = 0; r < m_chips[c].readings.size(); ++r) {
      ReadingRow& row = m_chips[c].readings[r];
      const bool now = m_muted.count(row.key) != 0;
      if (now == row.muted) continue;
      row.muted = now;
      const QModelIndex cell = index(static_cast<int>(r), kSensor, parent);
      emit dataChanged(cell, cell);
    }
  }
}

// Null for a chip row, an index of another model such as a proxy, or a chip or row that is gone.
// The pointer leads into the row vector, so it must not be kept across an Apply.
const SensorsModel::ReadingRow* SensorsModel::ReadingAt(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != this || index.internalId() == 0) return nullptr;
  const int chip = ChipIndexOf(index.internalId());
  if (chip < 0) return nullptr;
  const std::vector<ReadingRow>& rows = m_chips[static_cast<size_t>(chip)].readings;
  if (index.row() < 0 || index.row() >= static_cast<int>(rows.size())) return nullptr;
  return &rows[static_cast<size_t>(index.row())];
}

// The result belongs to this model; a view over a proxy has to map it first. A key that is not
// shown gives an invalid index.
QModelIndex SensorsModel::IndexOf(const readings::ReadingKey& key, int column) const {
  for (size_t c = 0; c < m_chips.size(); ++c) {
    if (m_chips[c].name != key.chip) continue;
    for (size_t r = 0; r < m_chips[c].readings.size(); ++r)
      if (m_chips[c].readings[r].key.feature == key.feature)
        return createIndex(static_cast<int>(r), column, m_chips[c].id);
  }
  return {};
}

// For example, 40 degrees Celsius becomes 40 * 9 / 5 + 32 = 104 when Fahrenheit is chosen; other
// types pass through unchanged.
double SensorsModel::Shown(kernel::FeatureType type, double value) const {
  return type == kernel::FeatureType::Temperature ? TemperatureIn(m_unit, value) : value;
}

QString SensorsModel::UnitOf(kernel::FeatureType type) const {
  if (type == kernel::FeatureType::Temperature) return QString::fromUtf8(TemperatureSymbol(m_unit));
  return QString::fromUtf8(readings::UnitSymbol(type));
}

// The plus sign needs both the type and the caller to want it; a minus is written either way. A
// temperature of 40 in Fahrenheit gives "104.0" and the unit after a space, and a type without a
// unit gets no trailing space.
QString SensorsModel::FigureText(const ReadingRow& row, double value, bool sign) const {
  const FigureFacts facts = FactsOf(row.type);
  char text[64];
  std::snprintf(text, sizeof text, facts.sign && sign ? "%+.*f" : "%.*f", facts.decimals,
                Shown(row.type, value));
  const QString unit = UnitOf(row.type);
  return unit.isEmpty() ? QString::fromLatin1(text) : QString::fromLatin1(text) + ' ' + unit;
}

QString SensorsModel::ValueText(const ReadingRow& row) const {
  // The error matters only when there is no value, and it separates a failed read from a sensor
  // that gave nothing.
  if (!row.value) return row.error.empty() ? QStringLiteral("(no reading)")
                                           : QStringLiteral("(read failed)");
  switch (row.type) {
    case kernel::FeatureType::Intrusion:
      return *row.value != 0 ? QStringLiteral("opened") : QStringLiteral("closed");
    case kernel::FeatureType::BeepEnable:
      return *row.value != 0 ? QStringLiteral("beeps on") : QStringLiteral("beeps off");
    default: return FigureText(row, *row.value);
  }
}

QString SensorsModel::LimitsText(const ReadingRow& row) const {
  QString text;
  for (const readings::LimitValue& limit : row.limits) {
    // This is the library's FactsOf for limit roles, not the one above for figures, hence the
    // qualified name.
    const readings::LimitRoleFacts& facts = readings::FactsOf(limit.role);
    // A hysteresis is where an alarm clears, not a limit of its own.
    if (facts.bound == readings::Bound::Hysteresis) continue;
    if (!text.isEmpty()) text += QStringLiteral(", ");
    text += QString::fromLatin1(facts.name) + ' ' + FigureText(row, limit.value, false);
  }
  return text;
}

// Two levels: a chip's index has internal id 0, and a reading's has the id of its chip. The other
// methods tell the levels apart by this id, so indexes must be created this way.
QModelIndex SensorsModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || column >= kColumnCount) return {};
  if (!parent.isValid())
    return row < static_cast<int>(m_chips.size()) ? createIndex(row, column, quintptr(0))
                                                   : QModelIndex();
  // A reading has no children, so a parent with a nonzero id is refused.
  if (parent.internalId() != 0 || parent.row() >= static_cast<int>(m_chips.size())) return {};
  const ChipRow& chip = m_chips[static_cast<size_t>(parent.row())];
  if (row >= static_cast<int>(chip.readings.size())) return {};
  return createIndex(row, column, chip.id);
}

// Column 0 is used for the parent whatever the child's column, to agree with rowCount, which gives
// children to that column alone.
QModelIndex SensorsModel::parent(const QModelIndex& index) const {
  if (!index.isValid() || index.internalId() == 0) return {};
  const int chip = ChipIndexOf(index.internalId());
  return chip < 0 ? QModelIndex() : createIndex(chip, 0, quintptr(0));
}

int SensorsModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return static_cast<int>(m_chips.size());
  if (parent.internalId() != 0 || parent.column() != 0) return 0;
  if (parent.row() >= static_cast<int>(m_chips.size())) return 0;
  return static_cast<int>(m_chips[static_cast<size_t>(parent.row())].readings.size());
}

int SensorsModel::columnCount(const QModelIndex&) const { return kColumnCount; }

QVariant SensorsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  // Chip rows answer a few roles and show text in the first column only; reading rows are handled
  // below.
  if (index.internalId() == 0) {
    if (index.row() >= static_cast<int>(m_chips.size())) return {};
    const ChipRow& chip = m_chips[static_cast<size_t>(index.row())];
    switch (role) {
      case Qt::DisplayRole: return index.column() == kSensor ? QString::fromStdString(chip.title)
                                                             : QVariant();
      case kChipRole: return QString::fromStdString(chip.name);
      case kFilterRole: return QString::fromStdString(chip.title);
      case kSortRole: return index.row();
      default: return {};
    }
  }
  const ReadingRow* row = ReadingAt(index);
  if (!row) return {};
  // A reading that is not graphed shows blanks for its extremes, even if the history has them.
  const auto figure = [&](const std::optional<double>& v) {
    return v && row->graphed ? FigureText(*row, *v) : QString();
  };
  // A missing value counts as minus infinity, so it sorts below real figures. Converting to
  // Fahrenheit keeps the order, so either unit sorts alike.
  const auto number = [&](const std::optional<double>& v) {
    return v ? Shown(row->type, *v) : -std::numeric_limits<double>::infinity();
  };
  switch (role) {
    case Qt::DisplayRole:
      // The Last hour column falls to the default and has no text, since SensorsDelegate draws its
      // line there.
      switch (index.column()) {
        case kSensor: return QString::fromStdString(row->label);
        case kCurrent: return ValueText(*row);
        case kLowest: return figure(row->lowest);
        case kHighest: return figure(row->highest);
        case kLimits: return LimitsText(*row);
        default: return {};
      }
    case Qt::DecorationRole:
      return index.column() == kSensor ? QVariant(Badge(row->alarm)) : QVariant();
    case Qt::TextAlignmentRole:
      // Relies on the figure columns Current to Highest standing next to each other; headerData
      // uses the same range.
      return index.column() >= kCurrent && index.column() <= kHighest
                 ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                 : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ToolTipRole:
      if (index.column() == kSensor) {
        QString tip = QString::fromStdString(row->label + " (" + row->key.chip + ", " +
                                             row->key.feature + ")");
        if (row->alarm) tip += QStringLiteral("\nIn alarm");
        if (row->muted) tip += QStringLiteral("\nAlerts muted");
        return tip;
      }
      return index.column() == kLimits ? QVariant(LimitsText(*row)) : QVariant();
    case kAlarmRole: return row->alarm;
    case kMutedRole: return row->muted;
    case kChipRole: return QString::fromStdString(row->key.chip);
    case kFeatureRole: return QString::fromStdString(row->key.feature);
    // Joins label, feature and chip, so typing "temp1" or part of a chip's name finds a reading
    // whose label has neither.
    case kFilterRole:
      return QString::fromStdString(row->label + ' ' + row->key.feature + ' ' + row->key.chip);
    case kSortRole:
      switch (index.column()) {
        case kSensor: return QString::fromStdString(row->label);
        // Last hour has no single figure of its own, so it sorts by the current value.
        case kCurrent:
        case kLastHour: return number(row->value);
        case kLowest: return number(row->lowest);
        case kHighest: return number(row->highest);
        default: return LimitsText(*row);
      }
    default: return {};
  }
}

QVariant SensorsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  static const char* const kTitles[] = {"Sensor", "Current", "Lowest", "Highest", "Last hour",
                                        "Limits"};
  // The range check guards the lookup in kTitles, whose order and length must follow the column
  // constants.
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) return {};
  if (role == Qt::DisplayRole) return QString::fromLatin1(kTitles[section]);
  if (role == Qt::TextAlignmentRole && section >= kCurrent && section <= kHighest)
    return QVariant(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

Qt::ItemFlags SensorsModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// ---- Sorting and filtering ------------------------------------------------------------------

SensorsFilterModel::SensorsFilterModel(QObject* parent) : QSortFilterProxyModel(parent) {
  // Sorting by displayed text would put "10.0" before "9.0"; the sort role gives numbers instead.
  setSortRole(SensorsModel::kSortRole);
  setFilterRole(SensorsModel::kFilterRole);
  setSortCaseSensitivity(Qt::CaseInsensitive);
  setFilterCaseSensitivity(Qt::CaseInsensitive);
  // Keeps a chip visible when one of its readings matches, as a reading cannot be shown without
  // its parent. The setting after it works the other way: a chip whose title matches brings along
  // its readings.
  setRecursiveFilteringEnabled(true);
  setAutoAcceptChildRows(true);
}

void SensorsFilterModel::SetFilterText(const QString& text) {
  // Taken literally, so brackets and dots in chip names need no escaping. An empty text lets
  // everything through.
  setFilterFixedString(text.trimmed());
}

// For a descending sort the proxy asks with the sides exchanged, so the chip comparison is turned
// round to cancel that. Chips 0 and 1 then stay in this order either way, while their readings do
// change direction.
bool SensorsFilterModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  if (!left.parent().isValid()) {
    // Chips stay in the Sample's order: the board's first, then the kernel's.
    return sortOrder() == Qt::AscendingOrder ? left.row() < right.row()
                                             : left.row() > right.row();
  }
  return QSortFilterProxyModel::lessThan(left, right);
}

}  // namespace monitor
