// History graphs: reducing a series to the columns of its drawing, and drawing it.
#include "graph.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core_p.h"
#include "graph_p.h"

namespace ui {
namespace detail {
namespace {

constexpr float kNoValue = std::numeric_limits<float>::quiet_NaN();

QColor CurveColour(const QPalette& palette) {
  // The highlight colour reads as "data" on every palette, light or dark.
  return palette.color(QPalette::Highlight);
}

QColor LimitColour(bool critical) { return critical ? QColor(0xC6, 0x28, 0x28) : QColor(0xE0, 0x8A, 0x00); }

// Figures for an axis whose values span `span`: enough decimals to tell its steps apart.
QString Figure(double value, double span) {
  const int decimals = span < 0.5 ? 3 : span < 5 ? 2 : span < 50 ? 1 : 0;
  return QString::number(value, 'f', decimals);
}

// Rounded to the unit it is best read in.
QString Duration(int seconds) {
  if (seconds >= 7200) return QStringLiteral("%1 h").arg((seconds + 1800) / 3600);
  if (seconds >= 120) return QStringLiteral("%1 min").arg((seconds + 30) / 60);
  return QStringLiteral("%1 s").arg(seconds);
}

}  // namespace

ReducedSeries Reduce(const GraphSeries& series, int columns) {
  ReducedSeries out;
  out.unit = series.unit;
  out.limits = series.limits;
  const int count = static_cast<int>(series.values.size());
  out.samples = count;
  const int window = std::max(series.windowSamples, count);
  out.windowSeconds = window * std::max(series.secondsPerSample, 1);
  if (window == 0 || columns <= 0) return out;
  const int used = std::min(columns, window);
  out.low.assign(static_cast<size_t>(used), kNoValue);
  out.high.assign(static_cast<size_t>(used), kNoValue);
  const int offset = window - count;  // the window's samples before the first value
  for (int i = 0; i < count; ++i) {
    const float v = series.values[static_cast<size_t>(i)];
    if (std::isnan(v)) continue;
    const auto column = static_cast<size_t>(static_cast<int64_t>(offset + i) * used / window);
    float& low = out.low[column];
    float& high = out.high[column];
    low = std::isnan(low) ? v : std::min(low, v);
    high = std::isnan(high) ? v : std::max(high, v);
  }
  return out;
}

void PaintGraph(QPainter& painter, const QRect& area, const ReducedSeries& graph, bool detailed,
                const QPalette& palette) {
  if (area.width() < 4 || area.height() < 4) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  double lo = std::numeric_limits<double>::infinity();
  double hi = -lo;
  for (size_t i = 0; i < graph.low.size(); ++i) {
    if (std::isnan(graph.low[i])) continue;
    lo = std::min(lo, double{graph.low[i]});
    hi = std::max(hi, double{graph.high[i]});
  }
  const bool hasData = lo <= hi;
  if (detailed) {
    for (const GraphLimit& limit : graph.limits) {
      if (!std::isfinite(limit.value)) continue;
      lo = std::min(lo, limit.value);
      hi = std::max(hi, limit.value);
    }
  }
  const QFontMetrics metrics(painter.font());
  QRect plot = area;
  if (detailed) plot = area.adjusted(metrics.horizontalAdvance(QStringLiteral("-00000.0 RPM")) + 6,
                                     metrics.height() / 2 + 2, -metrics.horizontalAdvance(QStringLiteral("crit")) - 10,
                                     -metrics.height() - 6);
  if (detailed) {
    painter.fillRect(plot, palette.color(QPalette::Base));
    painter.setPen(palette.color(QPalette::Mid));
    painter.drawRect(plot.adjusted(0, 0, -1, -1));
  }
  if (!(lo <= hi)) {
    if (detailed) {
      painter.setPen(palette.color(QPalette::Text));
      painter.drawText(plot, Qt::AlignCenter, QObject::tr("No readings yet"));
    }
    painter.restore();
    return;
  }
  // A flat curve sits in the middle of a small range rather than on an edge.
  double span = hi - lo;
  if (span <= 0) {
    const double pad = std::max(std::fabs(hi) * 0.02, 0.01);
    lo -= pad;
    hi += pad;
  } else {
    lo -= span * 0.08;
    hi += span * 0.08;
  }
  span = hi - lo;
  const auto yOf = [&](double v) {
    return plot.bottom() - (v - lo) / span * (plot.height() - 1);
  };
  const int columns = static_cast<int>(graph.low.size());
  const auto xOf = [&](int column) {
    return plot.left() + (column + 0.5) * (plot.width() - 1) / std::max(columns, 1);
  };

  if (detailed) {
    painter.setPen(QPen(palette.color(QPalette::Midlight), 1, Qt::DotLine));
    for (int step = 1; step < 4; ++step) {
      const double y = plot.top() + step * plot.height() / 4.0;
      painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
    painter.setPen(palette.color(QPalette::WindowText));
    const QString unit = graph.unit.empty() ? QString() : " " + QString::fromStdString(graph.unit);
    for (int step = 0; step <= 4; ++step) {
      const double value = hi - step * span / 4;
      const double y = plot.top() + step * plot.height() / 4.0;
      const QRect label(area.left(), static_cast<int>(y) - metrics.height() / 2,
                        plot.left() - area.left() - 4, metrics.height());
      painter.drawText(label, Qt::AlignRight | Qt::AlignVCenter, Figure(value, span) + unit);
    }
    const QRect times(plot.left(), plot.bottom() + 3, plot.width(), metrics.height());
    painter.drawText(times, Qt::AlignLeft | Qt::AlignTop, "-" + Duration(graph.windowSeconds));
    painter.drawText(times, Qt::AlignHCenter | Qt::AlignTop, "-" + Duration(graph.windowSeconds / 2));
    painter.drawText(times, Qt::AlignRight | Qt::AlignTop, QObject::tr("now"));
  }

  for (const GraphLimit& limit : graph.limits) {
    if (!std::isfinite(limit.value) || limit.value < lo || limit.value > hi) continue;
    const double y = yOf(limit.value);
    painter.setPen(QPen(LimitColour(limit.critical), detailed ? 1.5 : 1, Qt::DashLine));
    painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    if (detailed) {
      painter.drawText(QRect(plot.right() + 4, static_cast<int>(y) - metrics.height() / 2,
                             area.right() - plot.right() - 4, metrics.height()),
                       Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(limit.label));
    }
  }

  if (hasData) {
    QPen pen(CurveColour(palette), detailed ? 2 : 1.4);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    QPainterPath path;
    bool drawing = false;
    for (int c = 0; c < columns; ++c) {
      const float low = graph.low[static_cast<size_t>(c)];
      if (std::isnan(low)) {
        drawing = false;  // a gap where there was no reading
        continue;
      }
      const float high = graph.high[static_cast<size_t>(c)];
      const QPointF top(xOf(c), yOf(high)), bottom(xOf(c), yOf(low));
      if (drawing) path.lineTo(top);
      else path.moveTo(top);
      if (high != low) path.lineTo(bottom);
      drawing = true;
    }
    if (path.elementCount() == 1) {
      // A single reading: a dot, since a path of one point draws nothing.
      painter.drawPoint(path.elementAt(0));
    }
    painter.drawPath(path);
  }
  painter.restore();
}

GraphWidget::GraphWidget(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(false);
}

void GraphWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PaintGraph(painter, rect(), Reduce(series, width()), true, palette());
}

QWidget* MakeGraph(const OwnedControl&, QWidget* parent) { return new GraphWidget(parent); }

}  // namespace detail

void Graph::SetSeries(GraphSeries series) const {
  auto* widget = qobject_cast<detail::GraphWidget*>(detail::Access::WidgetOf(*this));
  if (!widget) return;
  widget->series = std::move(series);
  widget->update();
}

int Graph::GetSampleCount() const {
  auto* widget = qobject_cast<detail::GraphWidget*>(detail::Access::WidgetOf(*this));
  return widget ? static_cast<int>(widget->series.values.size()) : 0;
}

int Graph::GetLimitCount() const {
  auto* widget = qobject_cast<detail::GraphWidget*>(detail::Access::WidgetOf(*this));
  return widget ? static_cast<int>(widget->series.limits.size()) : 0;
}

}  // namespace ui
