// Control handles: each operation looks its widget up by id and does nothing when it is gone.
#include "controls.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>

#include "core_p.h"

namespace ui {

namespace detail {

QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

Qt::Alignment QtAlignment(ColumnAlign align) {
  switch (align) {
    case ColumnAlign::Right: return Qt::AlignRight | Qt::AlignVCenter;
    case ColumnAlign::Center: return Qt::AlignHCenter | Qt::AlignVCenter;
    case ColumnAlign::Left: break;
  }
  return Qt::AlignLeft | Qt::AlignVCenter;
}

}  // namespace detail

namespace {

using detail::Access;
using detail::kImageRole;
using detail::Q;
using detail::QtAlignment;

template <class W>
W* As(const Control& control) {
  return qobject_cast<W*>(Access::WidgetOf(control));
}

// Row order of a sorted list: by text without regard to case, ties by the exact text.
bool SortsBefore(const QString& a, const QString& b) {
  const int folded = a.compare(b, Qt::CaseInsensitive);
  return folded != 0 ? folded < 0 : a < b;
}

void ShowImage(detail::ListViewWidget& list, QTreeWidgetItem& item) {
  item.setIcon(0, QIcon(list.ImageAt(item.data(0, kImageRole).toInt())));
}

}  // namespace

bool Control::IsValid() const { return Access::WidgetOf(*this) != nullptr; }

void Control::EnableWindow(bool enable) const {
  if (QWidget* widget = Access::WidgetOf(*this)) widget->setEnabled(enable);
}

bool Control::IsWindowEnabled() const {
  QWidget* widget = Access::WidgetOf(*this);
  return widget && widget->isEnabled();
}

void Control::ShowWindow(bool show) const {
  if (QWidget* widget = Access::WidgetOf(*this)) widget->setHidden(!show);
}

bool Control::IsShown() const {
  QWidget* widget = Access::WidgetOf(*this);
  return widget && !widget->isHidden();
}

void Control::SetWindowText(std::string_view text) const {
  QWidget* widget = Access::WidgetOf(*this);
  if (!widget) return;
  const QString qtext = Q(text);
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    edit->setText(qtext);
  } else if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setProperty("windowText", qtext);
    label->setText(detail::LabelText(std::string(text), label->buddy() != nullptr));
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    button->setText(qtext);
  } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
    group->setTitle(qtext);
  }
}

std::string Control::GetWindowText() const {
  QWidget* widget = Access::WidgetOf(*this);
  if (!widget) return {};
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text().toStdString();
  if (auto* label = qobject_cast<QLabel*>(widget))
    return label->property("windowText").toString().toStdString();
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text().toStdString();
  if (auto* group = qobject_cast<QGroupBox*>(widget)) return group->title().toStdString();
  return {};
}

void Control::SetFocus() const {
  if (QWidget* widget = Access::WidgetOf(*this)) widget->setFocus(Qt::OtherFocusReason);
}

bool Control::HasFocus() const {
  // The focus of its window, also while that window is not the active one.
  QWidget* widget = Access::WidgetOf(*this);
  return widget && (widget->hasFocus() || widget->window()->focusWidget() == widget);
}

PixelRect Control::GetWindowRect() const {
  QWidget* widget = Access::WidgetOf(*this);
  if (!widget) return {};
  const QRect rect = widget->geometry();
  return {rect.x(), rect.y(), rect.width(), rect.height()};
}

void Control::SetCheck(int state) const {
  auto* box = As<QCheckBox>(*this);
  if (!box) return;
  switch (state) {
    case 1: box->setCheckState(Qt::Checked); break;
    case 2: box->setCheckState(Qt::PartiallyChecked); break;
    default: box->setCheckState(Qt::Unchecked); break;
  }
}

int Control::GetCheck() const {
  auto* box = As<QCheckBox>(*this);
  if (!box) return 0;
  switch (box->checkState()) {
    case Qt::Checked: return 1;
    case Qt::PartiallyChecked: return 2;
    case Qt::Unchecked: break;
  }
  return 0;
}

bool ImageList::Create(int width, int height) {
  if (width <= 0 || height <= 0) return false;
  m_data = std::make_shared<detail::ImageListData>();
  m_data->width = width;
  m_data->height = height;
  return true;
}

int ImageList::Add(int iconId) {
  if (!m_data) return -1;
  QPixmap pixmap = detail::IconPixmap(iconId, QSize(m_data->width, m_data->height));
  if (pixmap.isNull()) return -1;
  m_data->images.push_back(std::move(pixmap));
  return static_cast<int>(m_data->images.size()) - 1;
}

int ImageList::GetImageCount() const {
  return m_data ? static_cast<int>(m_data->images.size()) : 0;
}
int ImageList::Width() const { return m_data ? m_data->width : 0; }
int ImageList::Height() const { return m_data ? m_data->height : 0; }

int ListView::InsertColumn(int index, std::string_view title, int widthPx,
                           ColumnAlign align) const {
  auto* list = As<detail::ListViewWidget>(*this);
  if (!list || index < 0) return -1;
  QTreeWidgetItem* header = list->headerItem();
  const int count = list->columns;
  const int column = std::min(index, count);
  list->setColumnCount(count + 1);
  list->columns = count + 1;
  // Shift the titles and the rows' texts right of the new column.
  for (int c = count; c > column; --c) {
    header->setText(c, header->text(c - 1));
    header->setTextAlignment(c, Qt::Alignment(header->textAlignment(c - 1)));
    list->setColumnWidth(c, list->columnWidth(c - 1));
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
      QTreeWidgetItem* item = list->topLevelItem(row);
      item->setText(c, item->text(c - 1));
      item->setTextAlignment(c, Qt::Alignment(item->textAlignment(c - 1)));
    }
  }
  header->setText(column, Q(title));
  header->setTextAlignment(column, QtAlignment(align));
  list->setColumnWidth(column, std::max(widthPx, 0));
  for (int row = 0; row < list->topLevelItemCount(); ++row) {
    QTreeWidgetItem* item = list->topLevelItem(row);
    if (column > 0) item->setText(column, QString());
    item->setTextAlignment(column, QtAlignment(align));
  }
  return column;
}

int ListView::GetColumnCount() const {
  auto* list = As<detail::ListViewWidget>(*this);
  return list ? list->columns : 0;
}

int ListView::GetColumnWidth(int column) const {
  auto* list = As<detail::ListViewWidget>(*this);
  if (!list || column < 0 || column >= GetColumnCount()) return 0;
  return list->columnWidth(column);
}

std::string ListView::GetColumnText(int column) const {
  auto* list = As<detail::ListViewWidget>(*this);
  if (!list || column < 0 || column >= GetColumnCount()) return {};
  return list->headerItem()->text(column).toStdString();
}

void ListView::SetImageList(const ImageList& images) const {
  auto* list = As<detail::ListViewWidget>(*this);
  if (!list) return;
  list->images = Access::Images(images);
  if (list->images) list->setIconSize(QSize(list->images->width, list->images->height));
  for (int row = 0; row < list->topLevelItemCount(); ++row) ShowImage(*list, *list->topLevelItem(row));
}

int ListView::InsertItem(int index, std::string_view text, int image) const {
  auto* list = As<detail::ListViewWidget>(*this);
  if (!list || index < 0) return -1;
  const QString qtext = Q(text);
  const int count = list->topLevelItemCount();
  int row = std::min(index, count);
  if (list->sorted) {
    row = 0;
    while (row < count && !SortsBefore(qtext, list->topLevelItem(row)->text(0))) ++row;
  }
  auto* item = new QTreeWidgetItem;
  item->setText(0, qtext);
  item->setData(0, kImageRole, image);
  const QTreeWidgetItem* header = list->headerItem();
  for (int c = 0; c < GetColumnCount(); ++c)
    item->setTextAlignment(c, Qt::Alignment(header->textAlignment(c)));
  list->insertTopLevelItem(row, item);
  ShowImage(*list, *item);
  return row;
}

bool ListView::SetItemText(int item, int subItem, std::string_view text) const {
  auto* list = As<detail::ListViewWidget>(*this);
  if (!list || item < 0 || item >= list->topLevelItemCount()) return false;
  if (subItem < 0 || (subItem > 0 && subItem >= GetColumnCount())) return false;
  list->topLevelItem(item)->setText(subItem, Q(text));
  return true;
}

bool ListView::SetItemImage(int item, int image) const {
  auto* list = As<detail::ListViewWidget>(*this);
  if (!list || item < 0 || item >= list->topLevelItemCount()) return false;
  QTreeWidgetItem* row = list->topLevelItem(item);
  row->setData(0, kImageRole, image);
  ShowImage(*list, *row);
  return true;
}

bool ListView::DeleteAllItems() const {
  auto* list = As<detail::ListViewWidget>(*this);
  if (!list) return false;
  list->clear();
  return true;
}

int ListView::GetItemCount() const {
  auto* list = As<detail::ListViewWidget>(*this);
  return list ? list->topLevelItemCount() : 0;
}

std::string ListView::GetItemText(int item, int subItem) const {
  auto* list = As<detail::ListViewWidget>(*this);
  if (!list || item < 0 || item >= list->topLevelItemCount() || subItem < 0) return {};
  return list->topLevelItem(item)->text(subItem).toStdString();
}

int ListView::GetItemImage(int item) const {
  auto* list = As<detail::ListViewWidget>(*this);
  if (!list || item < 0 || item >= list->topLevelItemCount()) return -1;
  const int image = list->topLevelItem(item)->data(0, kImageRole).toInt();
  return list->ImageAt(image).isNull() ? -1 : image;
}

int ListView::GetSelectedItem() const {
  auto* list = As<detail::ListViewWidget>(*this);
  if (!list) return -1;
  const QList<QTreeWidgetItem*> selected = list->selectedItems();
  return selected.isEmpty() ? -1 : list->indexOfTopLevelItem(selected.front());
}

bool ListView::SelectItem(int item) const {
  auto* list = As<detail::ListViewWidget>(*this);
  if (!list || item < 0 || item >= list->topLevelItemCount()) return false;
  list->setCurrentItem(list->topLevelItem(item));
  return true;
}

void UpDown::SetRange(int lower, int upper) const {
  if (auto* upDown = As<detail::UpDownWidget>(*this)) upDown->SetRange(lower, upper);
}
int UpDown::GetLower() const {
  auto* upDown = As<detail::UpDownWidget>(*this);
  return upDown ? upDown->Lower() : 0;
}
int UpDown::GetUpper() const {
  auto* upDown = As<detail::UpDownWidget>(*this);
  return upDown ? upDown->Upper() : 0;
}
void UpDown::SetPos(int pos) const {
  if (auto* upDown = As<detail::UpDownWidget>(*this)) upDown->SetPos(pos);
}
int UpDown::GetPos() const {
  auto* upDown = As<detail::UpDownWidget>(*this);
  return upDown ? upDown->Pos() : 0;
}
void UpDown::Step(int count) const {
  if (auto* upDown = As<detail::UpDownWidget>(*this)) upDown->Step(count);
}
void UpDown::SetPageStep(int count) const {
  if (auto* upDown = As<detail::UpDownWidget>(*this)) upDown->SetPageStep(std::max(count, 0));
}
int UpDown::GetPageStep() const {
  auto* upDown = As<detail::UpDownWidget>(*this);
  return upDown ? upDown->PageStep() : 0;
}
int UpDown::GetBuddyId() const {
  auto* upDown = As<detail::UpDownWidget>(*this);
  return upDown ? upDown->BuddyId() : 0;
}

bool StaticImage::SetIcon(int iconId) const {
  auto* label = As<detail::ImageLabel>(*this);
  return label && label->ShowIcon(iconId);
}
bool StaticImage::SetBitmap(int bitmapId) const {
  auto* label = As<detail::ImageLabel>(*this);
  return label && label->ShowBitmap(bitmapId);
}
int StaticImage::GetIconId() const {
  auto* label = As<detail::ImageLabel>(*this);
  return label ? label->iconId : 0;
}
int StaticImage::GetBitmapId() const {
  auto* label = As<detail::ImageLabel>(*this);
  return label ? label->bitmapId : 0;
}

}  // namespace ui
