// FansModel: one row per fan output of the machine, as the hardware service's list gives it: the
// fan, its mode (firmware, fixed, curve, fail-safe), its duty and target, its speed, the
// temperature that drives it and the control or profile in force, with an alarm badge for a
// stalled fan or one at its fail-safe duty. A refresh changes only the cells whose text changed,
// so selection and scroll survive it.
#pragma once

#include <QAbstractTableModel>

#include <string>
#include <vector>

#include "fan_protocol.h"

namespace monitor {

// What a fan's row says it is doing, decided from its state in one place.
enum class FanMode { Firmware, Fixed, Curve, FailSafe };
FanMode ModeOf(const fans::FanStatus& status);
const char* FanModeName(FanMode mode);
// "STALLED", "FAIL-SAFE" or empty.
std::string AlarmOf(const fans::FanStatus& status);

class FansModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { Fan, Mode, Duty, Target, Rpm, Temperature, Control, Alarm, ColumnCount };
  // The output's id of a row.
  static constexpr int kOutputRole = Qt::UserRole + 1;
  static constexpr int kAlarmRole = Qt::UserRole + 2;

  explicit FansModel(QObject* parent = nullptr);

  void Apply(const fans::wire::ListDocument& list);
  // No list (no service): no rows.
  void Clear();
  const fans::wire::ListDocument& List() const { return m_list; }
  // The row of an output, -1 when it has none.
  int RowOf(const std::string& output) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  QString Text(const fans::FanStatus& status, int column) const;

  fans::wire::ListDocument m_list;
};

}  // namespace monitor
