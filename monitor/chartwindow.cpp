// The chart window: the plot that keeps its drawn curves, the legend of check boxes, the span.
#include "chartwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>

namespace monitor {

namespace {

using readings::Clock;

// One colour a curve, in the order curves are added, told apart also by the colour-blind.
constexpr QRgb kCurveColours[] = {0x1f77b4, 0xd62728, 0x2ca02c, 0xff7f0e,
                                  0x9467bd, 0x8c564b, 0xe377c2, 0x17becf};
constexpr QRgb kCriticalColour = 0xd02020;
constexpr int kDecimals[] = {3, 0, 1, 2, 1, 3, 1, 3, 0, 0, 2};  // by kernel::FeatureType

const char* UnitText(kernel::FeatureType type, TemperatureUnit unit) {
  return type == kernel::FeatureType::Temperature ? TemperatureSymbol(unit)
                                                  : readings::UnitSymbol(type);
}

// Readings of one axis: volts of a rail and of a VID share theirs.
int AxisKind(kernel::FeatureType type) {
  return type == kernel::FeatureType::Vid ? static_cast<int>(kernel::FeatureType::Voltage)
                                          : static_cast<int>(type);
}

QString Figure(kernel::FeatureType type, TemperatureUnit unit, double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f %s", kDecimals[static_cast<int>(type)], value,
                UnitText(type, unit));
  return QString::fromUtf8(text);
}

QString Ago(Clock::duration age) {
  const long long s = std::chrono::duration_cast<std::chrono::seconds>(age).count();
  if (s <= 0) return QStringLiteral("now");
  if (s < 60) return QStringLiteral("%1 s ago").arg(s);
  if (s < 3600) return QStringLiteral("%1 min %2 s ago").arg(s / 60).arg(s % 60);
  return QStringLiteral("%1 h %2 min ago").arg(s / 3600).arg(s / 60 % 60);
}

QString Duration(long long seconds) {
  if (seconds == 0) return QStringLiteral("0");
  if (seconds % 3600 == 0) return QStringLiteral("%1 h").arg(seconds / 3600);
  if (seconds % 60 == 0) return QStringLiteral("%1 min").arg(seconds / 60);
  return QStringLiteral("%1 s").arg(seconds);
}

// A step of 1, 2 or 5 times a power of ten that cuts `range` into about `parts` parts.
double NiceStep(double range, int parts) {
  const double raw = range / parts;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 5.0})
    if (raw <= m * power) return m * power;
  return 10 * power;
}

}  // namespace

// ---- The plot -------------------------------------------------------------------------------

struct ChartCurve {
  readings::ReadingKey key;
  std::string label;
  kernel::FeatureType type = kernel::FeatureType::Unknown;
  QColor colour;
  bool shown = true;
  std::vector<readings::LimitValue> limits;
  std::optional<double> value;  // the newest, in the chip's unit
  // The newest point drawn, where the next segment starts; none after a gap.
  std::optional<readings::History::Point> last;
};

class ChartPlot : public QWidget {
 public:
  ChartPlot(std::shared_ptr<const readings::History> history, Clock::time_point start,
            SensorPreferences& preferences, QWidget* parent)
      : QWidget(parent), m_history(std::move(history)), m_start(start),
        m_preferences(preferences) {
    setMouseTracking(true);
    setMinimumSize(240, 160);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

  std::vector<ChartCurve> curves;
  ChartWindow::Span span = ChartWindow::Span::FiveMinutes;
  Clock::time_point now{};  // the newest pass
  int fullDraws = 0, segmentDraws = 0;
  std::function<void(QString)> onPointer;

  void Invalidate() {
    m_dirty = true;
    update();
  }
  // The pass at `time` has been added to the curves: scroll and draw its segments.
  void Advance(Clock::time_point time);
  QString TextAt(QPoint position) const;
  TemperatureUnit Unit() const { return m_preferences.Temperature(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override { Invalidate(); }
  void mouseMoveEvent(QMouseEvent* event) override {
    m_pointer = event->position().toPoint();
    if (onPointer) onPointer(TextAt(*m_pointer));
    update();
  }
  void leaveEvent(QEvent*) override {
    m_pointer.reset();
    if (onPointer) onPointer(QString());
    update();
  }

 private:
  QRect PlotRect() const {
    const int left = fontMetrics().horizontalAdvance(QStringLiteral("-8888.88 RPM")) + 8;
    const int bottom = fontMetrics().height() + 8;
    return QRect(left, 6, std::max(20, width() - left - 10), std::max(20, height() - 6 - bottom));
  }
  double SpanSeconds() const {
    switch (span) {
      case ChartWindow::Span::FiveMinutes: return 300;
      case ChartWindow::Span::OneHour: return 3600;
      default: return std::chrono::duration<double>(m_axisSpan).count();
    }
  }
  // Plot coordinates (inside PlotRect, from its top left) of a time and a shown value.
  double X(Clock::time_point t, int w) const {
    const double seconds =
        span == ChartWindow::Span::SinceStart
            ? std::chrono::duration<double>(t - m_start).count()
            : SpanSeconds() - std::chrono::duration<double>(m_right - t).count();
    return seconds / SpanSeconds() * (w - 1);
  }
  double Y(double shown, int h) const {
    return (h - 1) - (shown - m_low) / (m_high - m_low) * (h - 1);
  }
  double Shown(const ChartCurve& c, double v) const {
    return c.type == kernel::FeatureType::Temperature ? TemperatureIn(Unit(), v) : v;
  }
  // Every point of a curve inside the span, oldest first.
  template <class F>
  void Visit(const ChartCurve& c, F&& f) const;
  void DrawAll();
  void DrawBackground(QPainter& p, const QRect& strip) const;
  void DrawSegments(QPainter& p, Clock::time_point time);

  std::shared_ptr<const readings::History> m_history;
  Clock::time_point m_start;
  SensorPreferences& m_preferences;
  QPixmap m_image;
  bool m_dirty = true;
  double m_low = 0, m_high = 1, m_step = 0.2;
  Clock::time_point m_right{};         // the time at the right edge, for the scrolling spans
  Clock::duration m_axisSpan = std::chrono::minutes(5);  // the whole run's axis
  double m_carry = 0;                  // the part of a pixel the curves are to scroll still
  std::optional<QPoint> m_pointer;
};

template <class F>
void ChartPlot::Visit(const ChartCurve& c, F&& f) const {
  const readings::History::Track* track = m_history->Find(c.key);
  if (!track) return;
  Clock::time_point from;
  if (span == ChartWindow::Span::SinceStart) {
    // The whole run's coarse line, then the window's steps after its last span.
    from = m_start;
    const std::vector<float>& run = track->WholeRun();
    for (size_t i = 0; i < run.size(); ++i)
      f(readings::History::Point{track->WholeRunTime(i), run[i]});
    if (!run.empty()) from = track->WholeRunTime(run.size() - 1) + track->WholeRunSpan();
  } else {
    from = m_right - std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(SpanSeconds()));
  }
  // The steps' times grow with their index: the first inside the span by bisection.
  size_t lo = 0, hi = track->Count();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (track->TimeAt(mid) < from) lo = mid + 1; else hi = mid;
  }
  for (size_t i = lo; i < track->Count(); ++i) f((*track)[i]);
}

void ChartPlot::DrawBackground(QPainter& p, const QRect& strip) const {
  const QRect all(QPoint(0, 0), PlotRect().size());
  p.save();
  p.setClipRect(strip);
  p.fillRect(strip, palette().color(QPalette::Base));
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(palette().color(QPalette::Mid), 1, Qt::DotLine));
  for (double v = std::ceil(m_low / m_step) * m_step; v <= m_high; v += m_step)
    p.drawLine(QPointF(all.left(), Y(v, all.height())), QPointF(all.right(), Y(v, all.height())));
  for (const ChartCurve& c : curves) {
    if (!c.shown) continue;
    for (const readings::LimitValue& limit : c.limits) {
      const readings::LimitRoleFacts& facts = readings::FactsOf(limit.role);
      if (facts.bound == readings::Bound::Hysteresis) continue;
      p.setPen(QPen(facts.critical ? QColor(kCriticalColour) : c.colour, 1, Qt::DashLine));
      const double y = Y(Shown(c, limit.value), all.height());
      p.drawLine(QPointF(all.left(), y), QPointF(all.right(), y));
    }
  }
  p.restore();
}

void ChartPlot::DrawAll() {
  ++fullDraws;
  const QRect plot = PlotRect();
  m_right = now;
  if (span == ChartWindow::Span::SinceStart) {
    m_axisSpan = std::chrono::minutes(5);
    while (now - m_start > m_axisSpan) m_axisSpan *= 2;
  }
  // The value range: every point in the span, and the limits of the curves shown that are near
  // them. Some chips give "no limit" as a far value (a drive's -273 °C and 65261 °C): the range
  // then stays with the readings, and those lines are off the chart.
  double low = INFINITY, high = -INFINITY;
  for (const ChartCurve& c : curves) {
    if (!c.shown) continue;
    Visit(c, [&](const readings::History::Point& p) {
      if (!std::isfinite(p.value)) return;
      low = std::min(low, Shown(c, p.value));
      high = std::max(high, Shown(c, p.value));
    });
  }
  if (low <= high) {
    const double reach = 1.5 * std::max({std::abs(low), std::abs(high), 1.0});
    double withLimits = low, withLimitsHigh = high;
    for (const ChartCurve& c : curves) {
      if (!c.shown) continue;
      for (const readings::LimitValue& limit : c.limits) {
        if (readings::FactsOf(limit.role).bound == readings::Bound::Hysteresis) continue;
        const double v = Shown(c, limit.value);
        if (v < low - reach || v > high + reach) continue;
        withLimits = std::min(withLimits, v);
        withLimitsHigh = std::max(withLimitsHigh, v);
      }
    }
    low = withLimits;
    high = withLimitsHigh;
  }
  if (!(low <= high)) low = 0, high = 1;
  if (high - low < 1e-9) low -= 1, high += 1;
  m_step = NiceStep(high - low, 5);
  m_low = std::floor(low / m_step) * m_step;
  m_high = std::ceil(high / m_step) * m_step;
  // A limit or a value on the frame would hide in it: a little room beyond each.
  if (high > m_high - m_step / 4) m_high += m_step;
  if (low < m_low + m_step / 4 && low != 0) m_low -= m_step;
  if (m_high - m_low < m_step) m_high = m_low + m_step;

  const qreal dpr = devicePixelRatioF();
  m_image = QPixmap(plot.size() * dpr);
  m_image.setDevicePixelRatio(dpr);
  QPainter p(&m_image);
  DrawBackground(p, QRect(QPoint(0, 0), plot.size()));
  p.setRenderHint(QPainter::Antialiasing, true);
  for (ChartCurve& c : curves) {
    c.last.reset();
    if (!c.shown) continue;
    p.setPen(QPen(c.colour, 1.6));
    QPainterPath path;
    bool drawing = false;
    Visit(c, [&](const readings::History::Point& point) {
      if (!std::isfinite(point.value)) {
        drawing = false;  // a pass without a reading is a gap
        return;
      }
      const QPointF at(X(point.time, plot.width()), Y(Shown(c, point.value), plot.height()));
      if (drawing) path.lineTo(at); else path.moveTo(at);
      drawing = true;
    });
    p.drawPath(path);
    if (const readings::History::Track* track = m_history->Find(c.key);
        track && track->Count() > 0 && std::isfinite(track->At(track->Count() - 1)))
      c.last = (*track)[track->Count() - 1];
  }
  m_carry = 0;
  m_dirty = false;
}

void ChartPlot::DrawSegments(QPainter& p, Clock::time_point time) {
  const QRect plot = PlotRect();
  p.setRenderHint(QPainter::Antialiasing, true);
  for (ChartCurve& c : curves) {
    if (!c.shown) continue;
    if (!c.value) {
      c.last.reset();
      continue;
    }
    const readings::History::Point point{time, static_cast<float>(*c.value)};
    if (c.last) {
      p.setPen(QPen(c.colour, 1.6));
      p.drawLine(QPointF(X(c.last->time, plot.width()), Y(Shown(c, c.last->value), plot.height())),
                 QPointF(X(time, plot.width()), Y(Shown(c, *c.value), plot.height())));
    }
    c.last = point;
  }
}

void ChartPlot::Advance(Clock::time_point time) {
  now = time;
  if (m_dirty || m_image.isNull()) return update();
  // A value outside the range, or a whole run grown past its axis, draws everything anew.
  for (const ChartCurve& c : curves)
    if (c.shown && c.value && (Shown(c, *c.value) < m_low || Shown(c, *c.value) > m_high))
      return Invalidate();
  if (span == ChartWindow::Span::SinceStart && time - m_start > m_axisSpan) return Invalidate();
  ++segmentDraws;
  const QRect plot = PlotRect();
  QPainter p(&m_image);
  if (span != ChartWindow::Span::SinceStart) {
    m_carry += std::chrono::duration<double>(time - m_right).count() / SpanSeconds() *
               (plot.width() - 1);
    const int shift = static_cast<int>(m_carry);
    if (shift > 0) {
      m_carry -= shift;
      // m_right moves by exactly the pixels scrolled, so old points keep their place.
      m_right += std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(shift * SpanSeconds() / (plot.width() - 1)));
      const qreal dpr = m_image.devicePixelRatio();
      p.end();
      m_image.scroll(-static_cast<int>(shift * dpr), 0, m_image.rect());
      p.begin(&m_image);
      DrawBackground(p, QRect(plot.width() - shift - 1, 0, shift + 1, plot.height()));
    }
  }
  DrawSegments(p, time);
  p.end();
  update(PlotRect());
}

QString ChartPlot::TextAt(QPoint position) const {
  const QRect plot = PlotRect();
  if (!plot.contains(position) || curves.empty()) return {};
  const double fraction = static_cast<double>(position.x() - plot.left()) / (plot.width() - 1);
  const auto seconds = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(fraction * SpanSeconds()));
  const Clock::time_point t = span == ChartWindow::Span::SinceStart
                                  ? m_start + seconds
                                  : m_right - std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(SpanSeconds())) +
                                        seconds;
  if (t > now + std::chrono::seconds(1)) return {};
  QStringList parts;
  for (const ChartCurve& c : curves) {
    if (!c.shown) continue;
    std::optional<readings::History::Point> nearest;
    Visit(c, [&](const readings::History::Point& p) {
      if (!nearest || std::abs(std::chrono::duration<double>(p.time - t).count()) <
                          std::abs(std::chrono::duration<double>(nearest->time - t).count()))
        nearest = p;
    });
    if (!nearest) continue;
    parts << QString::fromStdString(c.label) + ' ' +
                 (std::isfinite(nearest->value) ? Figure(c.type, Unit(), Shown(c, nearest->value))
                                                : QStringLiteral("(no reading)"));
  }
  if (parts.isEmpty()) return {};
  return Ago(now - t) + QStringLiteral(": ") + parts.join(QStringLiteral(", "));
}

void ChartPlot::paintEvent(QPaintEvent*) {
  if (m_dirty || m_image.isNull() ||
      m_image.size() / m_image.devicePixelRatio() != PlotRect().size())
    DrawAll();
  QPainter p(this);
  const QRect plot = PlotRect();
  p.fillRect(rect(), palette().color(QPalette::Window));
  p.drawPixmap(plot.topLeft(), m_image);
  p.setPen(palette().color(QPalette::Mid));
  p.drawRect(plot.adjusted(0, 0, -1, -1));
  // The value axis.
  p.setPen(palette().color(QPalette::WindowText));
  const kernel::FeatureType type = curves.empty() ? kernel::FeatureType::Unknown : curves[0].type;
  for (double v = std::ceil(m_low / m_step) * m_step; v <= m_high + m_step / 1e6; v += m_step) {
    const int y = plot.top() + static_cast<int>(Y(v, plot.height()));
    char text[64];
    const int decimals = m_step >= 1 ? 0 : m_step >= 0.1 ? 1 : m_step >= 0.01 ? 2 : 3;
    std::snprintf(text, sizeof text, "%.*f %s", decimals, v, UnitText(type, Unit()));
    p.drawText(QRect(0, y - 10, plot.left() - 6, 20), Qt::AlignRight | Qt::AlignVCenter,
               QString::fromUtf8(text));
  }
  // The time axis: how long ago, or since the start.
  const long long spanSeconds = static_cast<long long>(SpanSeconds());
  for (int i = 0; i <= 5; ++i) {
    const int x = plot.left() + (plot.width() - 1) * i / 5;
    const long long s = spanSeconds * i / 5;
    const QString text = span == ChartWindow::Span::SinceStart
                             ? Duration(s)
                             : i == 5 ? QStringLiteral("now")
                                      : QStringLiteral("-") + Duration(spanSeconds - s);
    const int w = fontMetrics().horizontalAdvance(text);
    p.drawText(std::clamp(x - w / 2, plot.left() - 4, plot.right() - w + 4),
               plot.bottom() + fontMetrics().ascent() + 4, text);
  }
  // Each limit's name at the right end of its line.
  p.setFont(font());
  for (const ChartCurve& c : curves) {
    if (!c.shown) continue;
    for (const readings::LimitValue& limit : c.limits) {
      const readings::LimitRoleFacts& facts = readings::FactsOf(limit.role);
      if (facts.bound == readings::Bound::Hysteresis) continue;
      const double v = Shown(c, limit.value);
      if (v < m_low || v > m_high) continue;  // off the chart
      const int y = plot.top() + static_cast<int>(Y(v, plot.height()));
      p.setPen(facts.critical ? QColor(kCriticalColour) : c.colour);
      p.drawText(QRect(plot.left(), y - fontMetrics().height() - 1, plot.width() - 4,
                       fontMetrics().height()),
                 Qt::AlignRight | Qt::AlignBottom, QString::fromLatin1(facts.name));
    }
  }
  if (m_pointer && plot.contains(*m_pointer)) {
    p.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::SolidLine));
    p.drawLine(m_pointer->x(), plot.top(), m_pointer->x(), plot.bottom());
  }
}

// ---- The window -----------------------------------------------------------------------------

ChartWindow::ChartWindow(std::shared_ptr<const readings::History> history,
                         readings::Clock::time_point start, SensorPreferences& preferences,
                         QWidget* parent)
    : QWidget(parent, Qt::Window), m_history(std::move(history)), m_preferences(preferences) {
  setObjectName(QStringLiteral("sensorChart"));
  // A chart is the user's to close; it never takes the program with it.
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_QuitOnClose, false);
  m_plot = new ChartPlot(m_history, start, preferences, this);
  m_span = new QComboBox(this);
  m_span->setObjectName(QStringLiteral("chartSpan"));
  m_span->addItems({QStringLiteral("Last 5 minutes"), QStringLiteral("Last hour"),
                    QStringLiteral("Since start")});
  connect(m_span, &QComboBox::currentIndexChanged, this,
          [this](int index) { SetSpan(static_cast<Span>(index)); });
  m_pointer = new QLabel(this);
  m_pointer->setObjectName(QStringLiteral("chartPointer"));
  m_pointer->setText(QStringLiteral("Point at the chart to read its values."));
  m_plot->onPointer = [this](const QString& text) {
    m_pointer->setText(text.isEmpty() ? QStringLiteral("Point at the chart to read its values.")
                                      : text);
  };

  auto* legendBox = new QWidget(this);
  m_legend = new QVBoxLayout(legendBox);
  m_legend->setContentsMargins(0, 0, 0, 0);
  m_legend->addStretch(1);

  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(QStringLiteral("Span:"), this));
  top->addWidget(m_span);
  top->addStretch(1);
  auto* middle = new QHBoxLayout;
  middle->addWidget(m_plot, 1);
  middle->addWidget(legendBox, 0);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(middle, 1);
  layout->addWidget(m_pointer);
  resize(720, 400);
  m_preferencesHandle = m_preferences.Subscribe([this] {
    UpdateLegend();
    m_plot->Invalidate();
  });
}

ChartWindow::~ChartWindow() { m_preferences.Unsubscribe(m_preferencesHandle); }

bool ChartWindow::Accepts(kernel::FeatureType type) const {
  if (!readings::IsGraphed(type)) return false;
  return m_plot->curves.empty() || AxisKind(m_plot->curves.front().type) == AxisKind(type);
}

bool ChartWindow::Has(const readings::ReadingKey& key) const {
  for (const ChartCurve& c : m_plot->curves)
    if (c.key == key) return true;
  return false;
}

bool ChartWindow::AddReading(const readings::SampleReading& reading) {
  if (Has(reading.key)) return true;
  if (!reading.graphed || !Accepts(reading.type)) return false;
  ChartCurve curve;
  curve.key = reading.key;
  curve.label = reading.label;
  curve.type = reading.type;
  curve.colour = QColor(kCurveColours[m_plot->curves.size() % std::size(kCurveColours)]);
  curve.limits = reading.limits;
  curve.value = reading.value;
  // The chart's time runs from the newest pass it knows of.
  if (const readings::History::Track* track = m_history->Find(reading.key);
      track && track->Count() > 0)
    m_plot->now = std::max(m_plot->now, track->TimeAt(track->Count() - 1));
  m_plot->curves.push_back(std::move(curve));
  auto* box = new QCheckBox(this);
  box->setChecked(true);
  const int index = static_cast<int>(m_boxes.size());
  box->setObjectName(QStringLiteral("chartCurve%1").arg(index));
  QPixmap swatch(14, 14);
  swatch.fill(m_plot->curves.back().colour);
  box->setIcon(QIcon(swatch));
  connect(box, &QCheckBox::toggled, this, [this, index](bool on) {
    m_plot->curves[static_cast<size_t>(index)].shown = on;
    m_plot->Invalidate();
  });
  m_legend->insertWidget(m_legend->count() - 1, box);
  m_boxes.push_back(box);
  UpdateLegend();
  UpdateTitle();
  m_plot->Invalidate();
  return true;
}

void ChartWindow::Append(const readings::Sample& sample) {
  bool limitsChanged = false;
  for (ChartCurve& c : m_plot->curves) {
    const readings::SampleReading* now = nullptr;
    for (const readings::ChipSample& chip : sample.chips) {
      if (chip.chip.name != c.key.chip) continue;
      for (const readings::SampleReading& r : chip.readings)
        if (r.key.feature == c.key.feature) now = &r;
    }
    if (!now) {
      c.value.reset();  // the chip went away: a gap until it is back
      continue;
    }
    c.value = now->value;
    c.label = now->label;
    bool same = now->limits.size() == c.limits.size();
    for (size_t i = 0; same && i < c.limits.size(); ++i)
      same = now->limits[i].role == c.limits[i].role && now->limits[i].value == c.limits[i].value;
    if (!same) {
      c.limits = now->limits;
      limitsChanged = true;
    }
  }
  UpdateLegend();
  if (limitsChanged) m_plot->Invalidate();
  m_plot->Advance(sample.time);
}

void ChartWindow::SetSpan(Span span) {
  if (m_span->currentIndex() != static_cast<int>(span)) {
    m_span->setCurrentIndex(static_cast<int>(span));  // comes back here
    return;
  }
  if (m_plot->span == span) return;
  m_plot->span = span;
  m_plot->Invalidate();
}

ChartWindow::Span ChartWindow::CurrentSpan() const { return m_plot->span; }
int ChartWindow::CurveCount() const { return static_cast<int>(m_plot->curves.size()); }
readings::ReadingKey ChartWindow::CurveKey(int curve) const {
  return m_plot->curves.at(static_cast<size_t>(curve)).key;
}
QColor ChartWindow::CurveColour(int curve) const {
  return m_plot->curves.at(static_cast<size_t>(curve)).colour;
}
bool ChartWindow::CurveShown(int curve) const {
  return m_plot->curves.at(static_cast<size_t>(curve)).shown;
}
QCheckBox* ChartWindow::CurveCheckBox(int curve) const {
  return m_boxes.at(static_cast<size_t>(curve));
}
QString ChartWindow::PointAt(QPoint plotPosition) {
  const QString text = m_plot->TextAt(plotPosition);
  m_plot->onPointer(text);
  return text;
}
QString ChartWindow::PointerText() const { return m_pointer->text(); }
QWidget* ChartWindow::Plot() const { return m_plot; }
int ChartWindow::FullDraws() const { return m_plot->fullDraws; }
int ChartWindow::SegmentDraws() const { return m_plot->segmentDraws; }

void ChartWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void ChartWindow::UpdateTitle() {
  QStringList labels;
  for (const ChartCurve& c : m_plot->curves) labels << QString::fromStdString(c.label);
  setWindowTitle(QStringLiteral("Sensor chart: ") + labels.join(QStringLiteral(", ")));
}

void ChartWindow::UpdateLegend() {
  for (size_t i = 0; i < m_boxes.size(); ++i) {
    const ChartCurve& c = m_plot->curves[i];
    const QString value = c.value ? Figure(c.type, m_plot->Unit(),
                                           c.type == kernel::FeatureType::Temperature
                                               ? TemperatureIn(m_plot->Unit(), *c.value)
                                               : *c.value)
                                  : QStringLiteral("(no reading)");
    const QString text = QString::fromStdString(c.label) + QStringLiteral("  ") + value +
                         QStringLiteral("\n") + QString::fromStdString(c.key.chip);
    if (m_boxes[i]->text() != text) m_boxes[i]->setText(text);
  }
}

}  // namespace monitor
