// SensorsView, the Sensors page's tree: a plain QTreeView whose chip rows carry their title
// across every column (drawn as one cell, so the view needs no spanned rows, whose layout costs a
// pass over every row each time one is set), and where Enter on a reading activates it and is
// taken, so that it never also presses the sheet's default button; the copy keys ask for a copy.
#pragma once

#include <QTreeView>

namespace monitor {

class SensorsView : public QTreeView {
  Q_OBJECT
 public:
  explicit SensorsView(QWidget* parent = nullptr);

 signals:
  // Ctrl+C (the platform's copy keys) in the view.
  void copyRequested();

 protected:
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace monitor
