// SensorsDelegate, how the Sensors page's cells are drawn where text alone would not do: the
// "Last hour" cell as a small line of the reading's last hour (each minute's lowest to highest),
// and the alarm badge of a reading whose alerts the user muted, greyed.
#pragma once

#include <QStyledItemDelegate>

namespace monitor {

class SensorsModel;

class SensorsDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  SensorsDelegate(const SensorsModel& model, QObject* parent);
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

 private:
  const SensorsModel& m_model;
};

}  // namespace monitor
