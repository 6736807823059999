// Internal to the layer: the widgets behind Graph and TreeView, and the drawing they share.
#pragma once

#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QWidget>

#include <map>
#include <utility>
#include <vector>

#include "dialogtemplate.h"
#include "graph.h"
#include "textcells_p.h"

namespace ui::detail {

struct WindowCore;
struct OwnedControl;
struct ImageListData;

// A series reduced to at most a given number of columns across its window: each column holds
// the lowest and highest value of its samples (NaN for a column without any reading).
struct ReducedSeries {
  std::vector<float> low, high;
  int windowSeconds = 0;
  std::string unit;
  std::vector<GraphLimit> limits;
  int samples = 0;  // the values the series had
};
ReducedSeries Reduce(const GraphSeries& series, int columns);

// Draws the curve into `area`. `detailed`: with axes, figures, the limits' labels and a range
// that takes the limits in; otherwise a bare curve scaled to its values, with the limits that
// fall inside that range.
void PaintGraph(QPainter& painter, const QRect& area, const ReducedSeries& graph, bool detailed,
                const QPalette& palette);

class GraphWidget : public QWidget {
  Q_OBJECT
 public:
  explicit GraphWidget(QWidget* parent);
  GraphSeries series;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class TreeViewWidget : public QTreeWidget {
  Q_OBJECT
 public:
  explicit TreeViewWidget(QWidget* parent);
  std::shared_ptr<ImageListData> images;
  std::map<int, QTreeWidgetItem*> items;  // by handle
  int columns = 0;  // inserted so far (a new view has Qt's one, untitled)
  std::map<std::pair<int, int>, ReducedSeries> graphs;  // by (handle, column)
  int nextHandle = 1;
  QPixmap ImageAt(int index) const;
  QTreeWidgetItem* Item(int handle) const;
  // Where a cell is drawn in the viewport (empty when it is scrolled or collapsed out of view).
  QRect CellRect(QTreeWidgetItem* item, int column) const {
    return visualRect(indexFromItem(item, column));
  }
};

// Paints a tree view's graph cells.
class GraphCellDelegate : public TextCellDelegate {
  Q_OBJECT
 public:
  explicit GraphCellDelegate(TreeViewWidget* tree) : TextCellDelegate(tree), m_tree(tree) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

 private:
  TreeViewWidget* m_tree;
};

inline constexpr int kHandleRole = Qt::UserRole + 2;

QWidget* MakeGraph(const OwnedControl& control, QWidget* parent);
QWidget* MakeTreeView(const OwnedControl& control, QWidget* parent, WindowCore& core);

}  // namespace ui::detail
