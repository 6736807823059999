// The Sensors page's sparkline and muted badge.
#include "sensorsdelegate.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <vector>

#include "sensorsmodel.h"

namespace monitor {

namespace {

// The index of the model itself behind any proxies over it.
QModelIndex SourceIndex(QModelIndex index) {
  // The views hand over indexes of the proxy, which ReadingAt refuses because their model is not
  // the SensorsModel; each turn of the loop peels off one proxy.
  while (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(index.model()))
    index = proxy->mapToSource(index);
  return index;
}

void PaintSparkline(QPainter& painter, const QRect& area, const Sparkline& line,
                    const QColor& colour) {
  // Since the first value, at most the last hour, across the cell.
  const int first = line.First();
  // Starting from opposite infinities leaves low above high when no bucket holds a value, and the
  // test after the loop then draws nothing.
  float low = INFINITY, high = -INFINITY;
  for (int i = first; i < Sparkline::kBuckets; ++i) {
    if (std::isnan(line.Low(i))) continue;
    low = std::min(low, line.Low(i));
    high = std::max(high, line.High(i));
  }
  if (!(low <= high)) return;
  // A flat line has no range to divide by. With all values at 40 the base is 39.5 and the range 1,
  // so (40 - 39.5) / 1 puts the line at half height.
  const double range = high > low ? high - low : 1.0;
  const double base = high > low ? low : low - 0.5;
  const auto y = [&](float v) {
    // Painter coordinates grow downwards, so the value is taken off the bottom. In an area 16 high
    // the lowest value lands on the bottom row and the highest 15 above it, on the top row.
    return area.bottom() - (v - base) / range * (area.height() - 1);
  };
  const int buckets = Sparkline::kBuckets - first;
  const double step = buckets > 1 ? static_cast<double>(area.width() - 1) / (buckets - 1) : 0;
  // Each stretch of buckets with readings: the band from each bucket's lowest to its highest,
  // and the line through their middles.
  QPainterPath band, middle;
  // Outlines one stretch: along the highs from left to right, then back along the lows. Both
  // vectors hold one point per bucket, and clearing them starts the next stretch, so the gap is
  // not bridged.
  const auto flush = [&](std::vector<QPointF>& highs, std::vector<QPointF>& lows) {
    if (highs.empty()) return;
    band.moveTo(highs.front());
    for (const QPointF& p : highs) band.lineTo(p);
    for (auto it = lows.rbegin(); it != lows.rend(); ++it) band.lineTo(*it);
    band.closeSubpath();
    middle.moveTo((highs.front() + lows.front()) / 2);
    for (size_t i = 1; i < highs.size(); ++i) middle.lineTo((highs[i] + lows[i]) / 2);
    highs.clear();
    lows.clear();
  };
  std::vector<QPointF> highs, lows;
  for (int i = first; i < Sparkline::kBuckets; ++i) {
    if (std::isnan(line.Low(i))) {
      flush(highs, lows);  // a stretch without a reading is a gap
      continue;
    }
    // A lone bucket has no width to spread over and sits at the right edge, where the newest value
    // goes.
    const double x = buckets > 1 ? area.left() + (i - first) * step : area.right();
    highs.emplace_back(x, y(line.High(i)));
    lows.emplace_back(x, y(line.Low(i)));
  }
  flush(highs, lows);
  painter.setRenderHint(QPainter::Antialiasing, true);
  QColor fill = colour;
  fill.setAlpha(90);
  painter.fillPath(band, fill);
  painter.setPen(QPen(colour, 1.2));
  painter.drawPath(middle);
}

}  // namespace

// The model is held by reference and must outlive the delegate.
SensorsDelegate::SensorsDelegate(const SensorsModel& model, QObject* parent)
    : QStyledItemDelegate(parent), m_model(model) {}

void SensorsDelegate::initStyleOption(QStyleOptionViewItem* option,
                                      const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  if (index.column() == SensorsModel::kSensor &&
      index.data(SensorsModel::kMutedRole).toBool() && !option->icon.isNull()) {
    // Muted: the badge still says whether the reading is in alarm, greyed.
    const QSize size = option->decorationSize;
    QIcon muted;
    muted.addPixmap(option->icon.pixmap(size, QIcon::Disabled));
    option->icon = muted;
  }
}

void SensorsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
  if (index.column() != SensorsModel::kLastHour) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  // The style draws the cell's background and selection first, so that the line ends up on top of
  // them.
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  const QWidget* widget = opt.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
  const SensorsModel::ReadingRow* row = m_model.ReadingAt(SourceIndex(index));
  if (!row || !row->graphed || row->sparkline.Empty()) return;
  // Selection wins over alarm: a selected row uses the highlighted text colour, which stands out
  // against the selection.
  const QColor colour = opt.state & QStyle::State_Selected
                            ? opt.palette.color(QPalette::HighlightedText)
                            : row->alarm ? QColor(0xd0, 0x20, 0x20)
                                         : opt.palette.color(QPalette::Highlight);
  // The painter is shared with the view's other cells, and the sparkline changes its pen and
  // antialiasing.
  painter->save();
  PaintSparkline(*painter, opt.rect.adjusted(3, 2, -3, -2), row->sparkline, colour);
  painter->restore();
}

}  // namespace monitor
