// The Sensors page's tree view: chip rows as headings, Enter kept to the view.
#include "sensorsview.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>

namespace monitor {

SensorsView::SensorsView(QWidget* parent) : QTreeView(parent) {
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setContextMenuPolicy(Qt::CustomContextMenu);
  // The chip rows' titles start at the first column's place.
  header()->setSectionsMovable(false);
}

void SensorsView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
  if (index.parent().isValid()) {
    QTreeView::drawRow(painter, option, index);
    return;
  }
  // A chip: its expand arrow, then its title across the row.
  const int left = columnViewportPosition(0);
  const QRect branch(left, option.rect.top(), indentation(), option.rect.height());
  drawBranches(painter, branch, index);
  QStyleOptionViewItem item = option;
  const int right = std::max(viewport()->width(), header()->length() - header()->offset());
  item.rect = QRect(branch.right() + 1, option.rect.top(), right - branch.right() - 1,
                    option.rect.height());
  item.index = index;
  item.text = index.data(Qt::DisplayRole).toString();
  item.features |= QStyleOptionViewItem::HasDisplay;
  item.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
  item.viewItemPosition = QStyleOptionViewItem::OnlyOne;
  item.font.setBold(true);
  item.fontMetrics = QFontMetrics(item.font);
  if (selectionModel() && selectionModel()->isRowSelected(index.row(), index.parent()))
    item.state |= QStyle::State_Selected;
  else
    item.state &= ~QStyle::State_Selected;
  if (currentIndex().row() == index.row() && currentIndex().parent() == index.parent() &&
      hasFocus())
    item.state |= QStyle::State_HasFocus;
  else
    item.state &= ~QStyle::State_HasFocus;
  style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &item, painter, this);
  style()->drawControl(QStyle::CE_ItemViewItem, &item, painter, this);
}

void SensorsView::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && currentIndex().isValid()) {
    // QTreeView activates and lets the key go on to the window, where a dialog's default button
    // would take it too: here it ends with the activation.
    emit activated(currentIndex());
    event->accept();
    return;
  }
  if (event->matches(QKeySequence::Copy)) {
    emit copyRequested();
    event->accept();
    return;
  }
  QTreeView::keyPressEvent(event);
}

}  // namespace monitor
