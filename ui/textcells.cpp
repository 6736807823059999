// The text-cell painter: the style's own steps for a cell of text alone (background, pen, text,
// with the same margins and alignment), the text's layout made once and drawn again after.
#include "textcells_p.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

namespace ui::detail {
namespace {

// Layouts kept per view: a reading's text takes a few dozen values; past this the cache starts
// again rather than grow with every value a figure has ever had.
constexpr qsizetype kMaxLayouts = 256;

// The styles whose view items are painted by the common style's steps, which the fast path
// repeats; another style's cells are left to it.
bool PaintsItemsTheCommonWay(const QStyle& style) {
  const QString name = style.name();
  return name.compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0 ||
         name.compare(QLatin1String("windows"), Qt::CaseInsensitive) == 0;
}

bool IsPlainTextCell(const QStyleOptionViewItem& cell) {
  using F = QStyleOptionViewItem::ViewItemFeature;
  constexpr QStyle::State kLeftToStyle = QStyle::State_HasFocus | QStyle::State_Editing;
  const bool iconOnTheLeft = !(cell.features & F::HasDecoration) ||
                             (cell.decorationPosition == QStyleOptionViewItem::Left &&
                              !cell.icon.isNull() && cell.decorationSize.isValid());
  return (cell.features & F::HasDisplay) && iconOnTheLeft &&
         !(cell.features & F::HasCheckIndicator) && !(cell.features & F::WrapText) &&
         !(cell.state & kLeftToStyle) && cell.showDecorationSelected &&
         cell.direction == Qt::LeftToRight && !cell.text.isEmpty() &&
         !cell.text.contains(QChar::LineSeparator);
}

}  // namespace

TextCellDelegate::TextCellDelegate(QObject* parent) : QStyledItemDelegate(parent) {}
TextCellDelegate::~TextCellDelegate() = default;

void TextCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  QStyleOptionViewItem cell = option;
  initStyleOption(&cell, index);
  PaintCell(painter, cell);
}

void TextCellDelegate::KeepFor(const QFont& font) const {
  if (font == m_font) return;
  m_layouts.clear();
  m_sizes.clear();
  m_font = font;
}

QSize TextCellDelegate::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  const QVariant given = index.data(Qt::SizeHintRole);
  if (given.isValid()) return given.toSize();
  QStyleOptionViewItem cell = option;
  initStyleOption(&cell, index);
  const QWidget* widget = cell.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  // Wrapped text takes its size from the cell's width; other styles may size by anything.
  if ((cell.features & QStyleOptionViewItem::WrapText) || !PaintsItemsTheCommonWay(*style) ||
      cell.decorationPosition != QStyleOptionViewItem::Left || cell.direction != Qt::LeftToRight)
    return style->sizeFromContents(QStyle::CT_ItemViewItem, &cell, QSize(), widget);
  KeepFor(cell.font);
  const SizeKey key{cell.text, static_cast<int>(cell.features), cell.decorationSize};
  if (auto found = m_sizes.constFind(key); found != m_sizes.constEnd()) return *found;
  if (m_sizes.size() >= kMaxLayouts) m_sizes.clear();
  const QSize size = style->sizeFromContents(QStyle::CT_ItemViewItem, &cell, QSize(), widget);
  m_sizes.insert(key, size);
  return size;
}

const QTextLayout* TextCellDelegate::LayoutOf(const QStyleOptionViewItem& cell, int width) const {
  KeepFor(cell.font);
  const Qt::Alignment alignment = QStyle::visualAlignment(cell.direction, cell.displayAlignment);
  const LayoutKey key{cell.text, width, static_cast<int>(alignment)};
  if (auto found = m_layouts.constFind(key); found != m_layouts.constEnd()) return found->get();
  if (m_layouts.size() >= kMaxLayouts) m_layouts.clear();
  // As the style lays out a cell's text: one line of the cell's width, no wrapping.
  auto layout = std::make_shared<QTextLayout>(cell.text, cell.font);
  QTextOption textOption;
  textOption.setWrapMode(QTextOption::ManualWrap);
  textOption.setTextDirection(cell.direction);
  textOption.setAlignment(alignment);
  layout->setTextOption(textOption);
  layout->setCacheEnabled(true);
  layout->beginLayout();
  QTextLine line = layout->createLine();
  if (line.isValid()) {
    line.setLineWidth(width);
    line.setPosition(QPointF(0, 0));
  }
  const bool oneLine = !layout->createLine().isValid();
  layout->endLayout();
  // Text wider than its cell is elided by the style: that cell is the style's to paint.
  const bool fits = line.isValid() && oneLine && line.naturalTextWidth() <= width;
  auto& kept = m_layouts[key];
  if (fits) kept = std::move(layout);
  return kept.get();
}

void TextCellDelegate::PaintCell(QPainter* painter, const QStyleOptionViewItem& cell) const {
  const QWidget* widget = cell.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  if (!IsPlainTextCell(cell) || !PaintsItemsTheCommonWay(*style)) {
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
    return;
  }
  // The icon's place, the text's margins and its line's place, as the style computes them.
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
  QRect display = cell.rect;
  QRect iconRect;
  if (cell.features & QStyleOptionViewItem::HasDecoration) {
    const int iconMargin =
        style->pixelMetric(QStyle::PM_FocusFrameHMargin, &cell, widget) + 1;
    const QRect decoration(cell.rect.x(), cell.rect.y(),
                           cell.decorationSize.width() + 2 * iconMargin, cell.rect.height());
    iconRect = QStyle::alignedRect(cell.direction, cell.decorationAlignment,
                                   cell.decorationSize, decoration);
    display.setLeft(decoration.right() + 1);
  }
  const QRect textRect = display.adjusted(margin, 0, -margin, 0);
  const QTextLayout* layout = LayoutOf(cell, textRect.width());
  if (!layout) {
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
    return;
  }
  const QRect lineRect =
      QStyle::alignedRect(Qt::LayoutDirectionAuto, cell.displayAlignment,
                          layout->boundingRect().size().toSize(), textRect);

  painter->save();
  painter->setClipRect(cell.rect);
  style->drawPrimitive(QStyle::PE_PanelItemViewItem, &cell, painter, widget);
  if (iconRect.isValid()) {
    QIcon::Mode mode = QIcon::Normal;
    if (!(cell.state & QStyle::State_Enabled))
      mode = QIcon::Disabled;
    else if (cell.state & QStyle::State_Selected)
      mode = QIcon::Selected;
    cell.icon.paint(painter, iconRect, cell.decorationAlignment, mode,
                    (cell.state & QStyle::State_Open) ? QIcon::On : QIcon::Off);
  }
  QPalette::ColorGroup group =
      (cell.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
  if (group == QPalette::Normal && !(cell.state & QStyle::State_Active)) group = QPalette::Inactive;
  painter->setPen(cell.palette.color(
      group, (cell.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
  layout->draw(painter, QPointF(textRect.x(), lineRect.top()));
  painter->restore();
}

}  // namespace ui::detail
