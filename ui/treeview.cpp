// Tree view handles: each operation looks its widget up by id, then the row by its handle, and
// does nothing when either is gone.
#include "treeview.h"

#include <QHeaderView>
#include <QPainter>

#include "core_p.h"
#include "graph_p.h"

namespace ui {
namespace detail {
namespace {

// Columns of the tree's small graphs hold this many columns of values at most: about one per
// pixel of a cell, so a reduced series stays small whatever its length.
constexpr int kCellGraphColumns = 120;

void ShowImage(TreeViewWidget& tree, QTreeWidgetItem& item) {
  item.setIcon(0, QIcon(tree.ImageAt(item.data(0, kImageRole).toInt())));
}

}  // namespace

TreeViewWidget::TreeViewWidget(QWidget* parent) : QTreeWidget(parent) {
  setItemDelegate(new GraphCellDelegate(this));
}

QPixmap TreeViewWidget::ImageAt(int index) const {
  if (!images || index < 0 || index >= static_cast<int>(images->images.size())) return {};
  return images->images[static_cast<std::size_t>(index)];
}

QTreeWidgetItem* TreeViewWidget::Item(int handle) const {
  auto it = items.find(handle);
  return it == items.end() ? nullptr : it->second;
}

void GraphCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  const int handle = index.siblingAtColumn(0).data(kHandleRole).toInt();
  auto it = m_tree->graphs.find({handle, index.column()});
  if (it == m_tree->graphs.end()) {
    TextCellDelegate::paint(painter, option, index);
    return;
  }
  // The cell's background and selection as for any cell, then the curve inside its margins.
  QStyleOptionViewItem cell = option;
  initStyleOption(&cell, index);
  cell.text.clear();
  cell.icon = QIcon();
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : nullptr;
  if (style) style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
  PaintGraph(*painter, option.rect.adjusted(3, 3, -3, -3), it->second, false, option.palette);
}

QWidget* MakeTreeView(const OwnedControl& control, QWidget* parent, WindowCore& core) {
  auto* tree = new TreeViewWidget(parent);
  tree->setUniformRowHeights(true);
  tree->setIndentation(12);
  tree->setSelectionMode(QAbstractItemView::SingleSelection);
  tree->setAllColumnsShowFocus(true);
  tree->header()->setStretchLastSection(false);
  tree->header()->setSectionsMovable(false);
  tree->setHeaderLabels({QString()});
  if ((control.style & style::kBorder) == 0) tree->setFrameShape(QFrame::NoFrame);
  const int id = control.id;
  QObject::connect(tree, &QTreeWidget::itemActivated, tree,
                   [&core, id](QTreeWidgetItem*, int) { DispatchClicked(core, id); });
  return tree;
}

}  // namespace detail

namespace {

using detail::Access;
using detail::Q;
using detail::QtAlignment;
using detail::TreeViewWidget;

TreeViewWidget* Tree(const Control& control) {
  return qobject_cast<TreeViewWidget*>(Access::WidgetOf(control));
}

bool ValidColumn(const TreeViewWidget& tree, int column) {
  return column >= 0 && column < std::max(tree.columns, 1);
}

}  // namespace

int TreeView::InsertColumn(std::string_view title, int widthPx, ColumnAlign align) const {
  TreeViewWidget* tree = Tree(*this);
  if (!tree) return -1;
  const int column = tree->columns;
  tree->setColumnCount(column + 1);
  tree->columns = column + 1;
  tree->headerItem()->setText(column, Q(title));
  tree->headerItem()->setTextAlignment(column, QtAlignment(align));
  tree->setColumnWidth(column, std::max(widthPx, 0));
  return column;
}

int TreeView::GetColumnCount() const {
  TreeViewWidget* tree = Tree(*this);
  return tree ? tree->columns : 0;
}

void TreeView::SetImageList(const ImageList& images) const {
  TreeViewWidget* tree = Tree(*this);
  if (!tree) return;
  tree->images = Access::Images(images);
  if (tree->images) tree->setIconSize(QSize(tree->images->width, tree->images->height));
  for (auto& [handle, item] : tree->items) detail::ShowImage(*tree, *item);
}

int TreeView::InsertItem(int parent, std::string_view text, int image) const {
  TreeViewWidget* tree = Tree(*this);
  if (!tree) return 0;
  QTreeWidgetItem* parentItem = parent == kRoot ? nullptr : tree->Item(parent);
  if (parent != kRoot && !parentItem) return 0;
  auto* item = new QTreeWidgetItem;
  const int handle = tree->nextHandle++;
  item->setText(0, Q(text));
  item->setData(0, detail::kHandleRole, handle);
  item->setData(0, detail::kImageRole, image);
  const QTreeWidgetItem* header = tree->headerItem();
  for (int c = 0; c < GetColumnCount(); ++c)
    item->setTextAlignment(c, Qt::Alignment(header->textAlignment(c)));
  if (parentItem) parentItem->addChild(item);
  else tree->addTopLevelItem(item);
  tree->items.emplace(handle, item);
  detail::ShowImage(*tree, *item);
  return handle;
}

bool TreeView::SetItemText(int item, int column, std::string_view text) const {
  TreeViewWidget* tree = Tree(*this);
  QTreeWidgetItem* row = tree ? tree->Item(item) : nullptr;
  if (!row || !ValidColumn(*tree, column)) return false;
  row->setText(column, Q(text));
  return true;
}

std::string TreeView::GetItemText(int item, int column) const {
  TreeViewWidget* tree = Tree(*this);
  QTreeWidgetItem* row = tree ? tree->Item(item) : nullptr;
  if (!row || !ValidColumn(*tree, column)) return {};
  return row->text(column).toStdString();
}

bool TreeView::SetItemImage(int item, int image) const {
  TreeViewWidget* tree = Tree(*this);
  QTreeWidgetItem* row = tree ? tree->Item(item) : nullptr;
  if (!row) return false;
  if (row->data(0, detail::kImageRole).toInt() == image) return true;
  row->setData(0, detail::kImageRole, image);
  detail::ShowImage(*tree, *row);
  return true;
}

int TreeView::GetItemImage(int item) const {
  TreeViewWidget* tree = Tree(*this);
  QTreeWidgetItem* row = tree ? tree->Item(item) : nullptr;
  if (!row) return -1;
  const int image = row->data(0, detail::kImageRole).toInt();
  return tree->ImageAt(image).isNull() ? -1 : image;
}

bool TreeView::SetItemGraph(int item, int column, const GraphSeries& series) const {
  TreeViewWidget* tree = Tree(*this);
  QTreeWidgetItem* row = tree ? tree->Item(item) : nullptr;
  if (!row || column < 1 || !ValidColumn(*tree, column)) return false;
  tree->graphs[{item, column}] = detail::Reduce(series, detail::kCellGraphColumns);
  // Only the cell is drawn again (not the row's text), and only when it is on screen.
  const QRect cell = tree->CellRect(row, column);
  if (cell.isValid()) tree->viewport()->update(cell);
  return true;
}

int TreeView::GetItemGraphSamples(int item, int column) const {
  TreeViewWidget* tree = Tree(*this);
  if (!tree) return -1;
  auto it = tree->graphs.find({item, column});
  return it == tree->graphs.end() ? -1 : it->second.samples;
}

bool TreeView::SetItemSpansColumns(int item) const {
  TreeViewWidget* tree = Tree(*this);
  QTreeWidgetItem* row = tree ? tree->Item(item) : nullptr;
  if (!row) return false;
  row->setFirstColumnSpanned(true);
  return true;
}

bool TreeView::Expand(int item) const {
  TreeViewWidget* tree = Tree(*this);
  QTreeWidgetItem* row = tree ? tree->Item(item) : nullptr;
  if (!row) return false;
  row->setExpanded(true);
  return true;
}

bool TreeView::IsExpanded(int item) const {
  TreeViewWidget* tree = Tree(*this);
  QTreeWidgetItem* row = tree ? tree->Item(item) : nullptr;
  return row && row->isExpanded();
}

int TreeView::GetChildCount(int parent) const {
  TreeViewWidget* tree = Tree(*this);
  if (!tree) return 0;
  if (parent == kRoot) return tree->topLevelItemCount();
  QTreeWidgetItem* row = tree->Item(parent);
  return row ? row->childCount() : 0;
}

int TreeView::GetChild(int parent, int index) const {
  TreeViewWidget* tree = Tree(*this);
  if (!tree || index < 0) return 0;
  QTreeWidgetItem* row = nullptr;
  if (parent == kRoot) {
    row = tree->topLevelItem(index);
  } else if (QTreeWidgetItem* up = tree->Item(parent)) {
    row = up->child(index);
  }
  return row ? row->data(0, detail::kHandleRole).toInt() : 0;
}

bool TreeView::DeleteAllItems() const {
  TreeViewWidget* tree = Tree(*this);
  if (!tree) return false;
  tree->clear();
  tree->items.clear();
  tree->graphs.clear();
  return true;
}

int TreeView::GetSelectedItem() const {
  TreeViewWidget* tree = Tree(*this);
  if (!tree) return 0;
  const QList<QTreeWidgetItem*> selected = tree->selectedItems();
  return selected.isEmpty() ? 0 : selected.front()->data(0, detail::kHandleRole).toInt();
}

bool TreeView::SelectItem(int item) const {
  TreeViewWidget* tree = Tree(*this);
  QTreeWidgetItem* row = tree ? tree->Item(item) : nullptr;
  if (!row) return false;
  tree->setCurrentItem(row);
  return true;
}

bool TreeView::ActivateItem(int item) const {
  TreeViewWidget* tree = Tree(*this);
  QTreeWidgetItem* row = tree ? tree->Item(item) : nullptr;
  if (!row) return false;
  tree->setCurrentItem(row);
  emit tree->itemActivated(row, 0);
  return true;
}

}  // namespace ui
