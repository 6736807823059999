/*
 * Draws a fan curve, duty over temperature, and lets the user edit its points by mouse and
 * keyboard. Setters store the curve, the fan's limits and the live values and ask for a repaint;
 * paintEvent draws from that state alone. Mouse positions become temperature and duty through
 * PointAt, the inverse of PositionOf, and both rest on Plot and the axis range set by FitRange.
 * Changes by the user go through MovePoint, AddPoint or RemovePoint, which emit Edited when the
 * curve really changed. Selection and drag are indexes into the points, which must stay in rising
 * temperature.
 */
#include "curveeditor.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace monitor {
namespace {

constexpr double kMinGapC = 1;     // degrees between two points
// Wider than the drawn circles, whose radius is 5 or 6, so that a near miss still picks the point.
constexpr double kHitRadius = 8;   // pixels around a point that pick it
constexpr size_t kMaxPoints = 16;  // as many as the service takes
constexpr size_t kMinPoints = 2;

}  // namespace

CurveEditor::CurveEditor(QWidget* parent) : QWidget(parent) {
  // Strong focus takes the keyboard by Tab as well as by click; the arrow, Insert and Delete keys
  // depend on it.
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, move events come only while a button is held, which is all a drag needs.
  setMouseTracking(false);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setAccessibleName(QStringLiteral("Fan curve"));
}

// Takes the points as given, neither sorting nor bounding them, so the caller must pass them in
// rising temperature. Edited is not emitted, since this is not a change by the user.
void CurveEditor::SetPoints(std::vector<fans::CurvePoint> points) {
  m_points = std::move(points);
  // The selection is kept by index as far as it fits: with index 5 selected and four new points it
  // becomes 3, with nothing selected it becomes 0, and an empty curve gives -1.
  m_selected = m_points.empty() ? -1 : std::min(m_selected < 0 ? 0 : m_selected, static_cast<int>(m_points.size()) - 1);
  // The dragged index belonged to the old points; kept, the next mouse move would shift an
  // unrelated point.
  m_dragging = -1;
  FitRange();
  update();
}

// Points already on the curve are not changed; the bounds reach a point when it is next moved or
// added, through BoundedDuty. The start duty plays no part there and is only drawn.
void CurveEditor::SetBounds(double start, double stop, double top, bool neverStop) {
  m_start = start;
  m_stop = stop;
  m_top = top;
  m_neverStop = neverStop;
  update();
}

void CurveEditor::SetHysteresis(double degrees) {
  m_hysteresis = degrees;
  update();
}

void CurveEditor::SetStepLimit(double percent) {
  m_step = percent;
  update();
}

void CurveEditor::SetOperatingPoint(std::optional<double> celsius, std::optional<double> target,
                                    std::optional<double> duty) {
  // An unchanged reading costs no repaint.
  if (celsius == m_liveC && target == m_liveTarget && duty == m_liveDuty) return;
  m_liveC = celsius;
  m_liveTarget = target;
  m_liveDuty = duty;
  // The axis is refitted only when the temperature leaves it, so the scale does not shift with
  // each reading.
  if (celsius && (*celsius < m_minC || *celsius > m_maxC)) FitRange();
  update();
}

void CurveEditor::SetReadOnly(bool readOnly) {
  if (readOnly == m_readOnly) return;
  m_readOnly = readOnly;
  // mouseMoveEvent tests only m_dragging, so a drag under way has to end here or it would go on
  // changing the curve.
  if (readOnly) m_dragging = -1;
  update();
}

// An index out of range, such as the -1 of a missed HitTest, clears the selection.
void CurveEditor::Select(int index) {
  m_selected = index >= 0 && index < static_cast<int>(m_points.size()) ? index : -1;
  update();
}

void CurveEditor::FitRange() {
  // Whole tens around the points and the live temperature, at least 20 to 100 degrees.
  double lo = 20, hi = 100;
  for (const fans::CurvePoint& p : m_points) lo = std::min(lo, p.celsius), hi = std::max(hi, p.celsius);
  if (m_liveC) lo = std::min(lo, *m_liveC), hi = std::max(hi, *m_liveC);
  // Rounded outwards: a point at 104 degrees takes the axis to 110, a live 17.5 takes it down to
  // 10.
  m_minC = std::floor(lo / 10) * 10;
  m_maxC = std::ceil(hi / 10) * 10;
  if (m_maxC - m_minC < 20) m_maxC = m_minC + 20;
}

// The margins follow the font: the widest duty label at the left, the legend line above, and two
// lines below for the scale and its unit. Each side is at least 10 pixels, so PointAt does not
// divide by zero in a tiny widget.
QRectF CurveEditor::Plot() const {
  const QFontMetrics fm(font());
  const double left = fm.horizontalAdvance(QStringLiteral("100 %")) + 10;
  const double bottom = fm.height() * 2 + 6;
  return QRectF(left, fm.height() + 4, std::max(10.0, width() - left - 12), std::max(10.0, height() - bottom - fm.height() - 4));
}

QPointF CurveEditor::PositionOf(const fans::CurvePoint& p) const {
  const QRectF r = Plot();
  // Pixels grow downwards, so duty is measured up from the bottom edge. On an axis of 20 to 100
  // degrees, a point at 60 degrees and 50 % lies in the middle.
  return {r.left() + (p.celsius - m_minC) / (m_maxC - m_minC) * r.width(), r.bottom() - p.duty / 100 * r.height()};
}

fans::CurvePoint CurveEditor::PointAt(const QPointF& pos) const {
  const QRectF r = Plot();
  const double c = m_minC + (pos.x() - r.left()) / r.width() * (m_maxC - m_minC);
  const double d = (r.bottom() - pos.y()) / r.height() * 100;
  // Rounding makes the mouse work in whole degrees and percents. Only the duty is clamped here;
  // MovePoint limits the temperature.
  return {std::round(c), std::round(std::clamp(d, 0.0, 100.0))};
}

// With a stop duty of 30 and stopping allowed, 10 becomes 0 and 20 becomes 30; with neverStop both
// become 30. A stop duty of 0 leaves only the upper limit.
double CurveEditor::BoundedDuty(double duty) const {
  duty = std::clamp(duty, 0.0, 100.0);
  // Below the stop duty the fan would stall: it either stops (0 %) or turns at the stop duty.
  if (duty < m_stop && m_stop > 0) duty = (!m_neverStop && duty < m_stop / 2) ? 0 : m_stop;
  // Should the top lie below the stop duty, the stop duty is the limit, so the value chosen above
  // is not cut to one at which the fan stalls.
  return std::min(duty, std::max(m_top, m_stop));
}

void CurveEditor::MovePoint(int index, fans::CurvePoint wanted) {
  if (index < 0 || index >= static_cast<int>(m_points.size())) return;
  // A point cannot pass its neighbours, which keeps the order and the indexes valid: between
  // points at 40 and 60 degrees it moves from 41 to 59. std::clamp needs lo no greater than hi, so
  // the neighbours must be at least two gaps apart.
  const double lo = index > 0 ? m_points[index - 1].celsius + kMinGapC : -50;
  const double hi = index + 1 < static_cast<int>(m_points.size()) ? m_points[index + 1].celsius - kMinGapC : 150;
  wanted.celsius = std::clamp(wanted.celsius, lo, hi);
  wanted.duty = BoundedDuty(wanted.duty);
  // Small mouse moves often round to the same values; they cause neither a repaint nor an Edited
  // signal.
  if (wanted.celsius == m_points[index].celsius && wanted.duty == m_points[index].duty) return;
  m_points[index] = wanted;
  update();
  emit Edited();
}

void CurveEditor::AddPoint(const fans::CurvePoint& point) {
  if (m_points.size() >= kMaxPoints) return;
  // Finds the first point not colder than the new one, so inserting before it keeps the order.
  // Only this point and the one before it can be too close.
  auto at = std::lower_bound(m_points.begin(), m_points.end(), point.celsius,
                             [](const fans::CurvePoint& p, double c) { return p.celsius < c; });
  // Not onto another point, nor closer to one than the smallest gap.
  if (at != m_points.end() && at->celsius - point.celsius < kMinGapC) return;
  if (at != m_points.begin() && point.celsius - std::prev(at)->celsius < kMinGapC) return;
  at = m_points.insert(at, {point.celsius, BoundedDuty(point.duty)});
  // Later points moved up by one, so the selection is set anew, to the point just added.
  m_selected = static_cast<int>(at - m_points.begin());
  FitRange();
  update();
  emit Edited();
}

void CurveEditor::RemovePoint(int index) {
  // Also turns away the -1 that HitTest gives for a right click on empty ground.
  if (index < 0 || index >= static_cast<int>(m_points.size()) || m_points.size() <= kMinPoints) return;
  m_points.erase(m_points.begin() + index);
  // The next point moves into the freed index and becomes selected; after removing the last point,
  // the new last one is.
  m_selected = std::min(index, static_cast<int>(m_points.size()) - 1);
  update();
  emit Edited();
}

int CurveEditor::HitTest(const QPointF& pos) const {
  int best = -1;
  double bestDistance = kHitRadius;
  for (size_t i = 0; i < m_points.size(); ++i) {
    const double d = QLineF(PositionOf(m_points[i]), pos).length();
    // A point exactly 8 pixels away still counts, and of two equally near the later wins, which is
    // also the one painted on top.
    if (d <= bestDistance) best = static_cast<int>(i), bestDistance = d;
  }
  return best;
}

void CurveEditor::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  const int hit = HitTest(event->position());
  if (event->button() == Qt::RightButton) {
    if (!m_readOnly) RemovePoint(hit);
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  // A read-only curve can still have its points selected, and a click on empty ground clears the
  // selection.
  Select(hit);
  if (!m_readOnly) m_dragging = hit;
}

void CurveEditor::mouseMoveEvent(QMouseEvent* event) {
  if (m_dragging >= 0) MovePoint(m_dragging, PointAt(event->position()));
}

void CurveEditor::mouseReleaseEvent(QMouseEvent* event) {
  if (m_dragging >= 0) MovePoint(m_dragging, PointAt(event->position()));
  m_dragging = -1;
}

// The double click comes in place of the second press, so no drag has begun and the release after
// it leaves the new point alone.
void CurveEditor::mouseDoubleClickEvent(QMouseEvent* event) {
  if (m_readOnly || event->button() != Qt::LeftButton) return;
  if (HitTest(event->position()) < 0) AddPoint(PointAt(event->position()));
}

void CurveEditor::keyPressEvent(QKeyEvent* event) {
  const double by = event->modifiers() & Qt::ShiftModifier ? 5 : 1;
  const int n = static_cast<int>(m_points.size());
  switch (event->key()) {
    // Handled before the read-only test, so the points can be stepped through in a curve that
    // cannot be edited. Nothing selected is -1, which the next step turns into the first point.
    case Qt::Key_PageDown: Select(n ? (m_selected + 1) % n : -1); return;
    // Adding n keeps the remainder from going negative: from index 0 of four points it gives 3.
    case Qt::Key_PageUp: Select(n ? (m_selected + n - 1) % n : -1); return;
    default: break;
  }
  // The base class ignores keys it does not use, so they travel on to the parent widget.
  if (m_readOnly || m_selected < 0) return QWidget::keyPressEvent(event);
  fans::CurvePoint p = m_points[m_selected];
  switch (event->key()) {
    case Qt::Key_Left: p.celsius -= by; break;
    case Qt::Key_Right: p.celsius += by; break;
    case Qt::Key_Up:
      // From 0 % a fan goes straight to its stop duty.
      p.duty = p.duty == 0 && m_stop > 0 ? m_stop : p.duty + by;
      break;
    case Qt::Key_Down: p.duty -= by; break;
    case Qt::Key_Insert: {
      // Half-way to the next point, or past the last one.
      const bool last = m_selected + 1 >= n;
      // Past the last point an imagined one 10 degrees on is used, so the new point lands 5
      // degrees further at the same duty. Between 40 and 41 degrees the middle rounds to 41, which
      // AddPoint refuses.
      const fans::CurvePoint next = last ? fans::CurvePoint{p.celsius + 10, p.duty} : m_points[m_selected + 1];
      AddPoint({std::round((p.celsius + next.celsius) / 2), std::round((p.duty + next.duty) / 2)});
      return;
    }
    case Qt::Key_Delete:
    case Qt::Key_Backspace: RemovePoint(m_selected); return;
    default: return QWidget::keyPressEvent(event);
  }
  MovePoint(m_selected, p);
}

void CurveEditor::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF r = Plot();
  const QPalette pal = palette();
  painter.fillRect(rect(), pal.base());
  const QFontMetrics fm(font());
  auto y = [&](double duty) { return r.bottom() - duty / 100 * r.height(); };
  auto x = [&](double c) { return r.left() + (c - m_minC) / (m_maxC - m_minC) * r.width(); };

  // The duties no point may take: between a standing fan and its stop duty, and above its top.
  const QColor forbidden(220, 60, 60, 40);
  if (m_stop > 0) painter.fillRect(QRectF(QPointF(r.left(), y(m_stop)), QPointF(r.right(), y(0))), forbidden);
  if (m_top < 100) painter.fillRect(QRectF(QPointF(r.left(), y(100)), QPointF(r.right(), y(m_top))), forbidden);

  // Grid and scales: every 10 degrees, every 20 %.
  painter.setPen(QPen(pal.mid().color(), 1, Qt::DotLine));
  // The small allowance keeps rounding in the sum from dropping the last line.
  for (double c = m_minC; c <= m_maxC + 1e-9; c += 10) painter.drawLine(QPointF(x(c), r.top()), QPointF(x(c), r.bottom()));
  for (int d = 0; d <= 100; d += 20) painter.drawLine(QPointF(r.left(), y(d)), QPointF(r.right(), y(d)));
  painter.setPen(pal.text().color());
  for (double c = m_minC; c <= m_maxC + 1e-9; c += 10) {
    const QString t = QStringLiteral("%1").arg(c, 0, 'f', 0);
    painter.drawText(QPointF(x(c) - fm.horizontalAdvance(t) / 2.0, r.bottom() + fm.ascent() + 3), t);
  }
  for (int d = 0; d <= 100; d += 20) {
    const QString t = QStringLiteral("%1 %").arg(d);
    painter.drawText(QPointF(r.left() - fm.horizontalAdvance(t) - 5, y(d) + fm.ascent() / 2.0 - 1), t);
  }
  painter.drawText(QPointF(r.right() - fm.horizontalAdvance(QStringLiteral("\u00B0C")), r.bottom() + 2 * fm.height() + 2),
                   QStringLiteral("\u00B0C"));
  painter.drawRect(r);

  // The fan's calibrated limits, labelled at the right.
  auto limitLine = [&](double duty, const QString& label, const QColor& color) {
    painter.setPen(QPen(color, 1, Qt::DashLine));
    painter.drawLine(QPointF(r.left(), y(duty)), QPointF(r.right(), y(duty)));
    painter.drawText(QPointF(r.right() - fm.horizontalAdvance(label) - 3, y(duty) - 3), label);
  };
  if (m_stop > 0) limitLine(m_stop, QStringLiteral("stop %1 %").arg(m_stop, 0, 'f', 0), QColor(200, 40, 40));
  // When start and stop are equal their labels would be written over each other, so the stop line
  // alone is drawn.
  if (m_start > 0 && m_start != m_stop)
    limitLine(m_start, QStringLiteral("start %1 %").arg(m_start, 0, 'f', 0), QColor(200, 120, 0));
  if (m_top < 100) limitLine(m_top, QStringLiteral("top %1 %").arg(m_top, 0, 'f', 0), QColor(200, 40, 40));

  // The clip is undone by the restore further down; otherwise it would cut off the legend, which
  // is written above the plot.
  painter.save();
  // Six pixels of margin let the circles of points on the edge show whole.
  painter.setClipRect(r.adjusted(-6, -6, 6, 6));
  if (!m_points.empty()) {
    // A falling temperature reads the curve this many degrees later.
    if (m_hysteresis > 0) {
      QPainterPath falling;
      falling.moveTo(x(m_minC), y(m_points.front().duty));
      for (const fans::CurvePoint& p : m_points) falling.lineTo(x(p.celsius + m_hysteresis), y(p.duty));
      falling.lineTo(x(m_maxC + m_hysteresis), y(m_points.back().duty));
      painter.setPen(QPen(QColor(30, 110, 220, 120), 1.5, Qt::DashLine));
      painter.drawPath(falling);
    }
    QPainterPath curve;
    // The curve runs level from the left edge to the first point and from the last point to the
    // right edge, at those points' duties.
    curve.moveTo(x(m_minC), y(m_points.front().duty));
    for (const fans::CurvePoint& p : m_points) curve.lineTo(PositionOf(p));
    curve.lineTo(x(m_maxC), y(m_points.back().duty));
    painter.setPen(QPen(QColor(30, 110, 220), 2.5));
    painter.drawPath(curve);
    for (size_t i = 0; i < m_points.size(); ++i) {
      const bool selected = static_cast<int>(i) == m_selected;
      painter.setPen(QPen(selected ? pal.highlight().color() : QColor(30, 110, 220), selected ? 3 : 1.5));
      painter.setBrush(m_readOnly ? pal.window() : pal.base());
      painter.drawEllipse(PositionOf(m_points[i]), selected ? 6 : 5, selected ? 6 : 5);
    }
  }
  // Where the fan is now: the curve's duty at the driving temperature (filled), and the duty the
  // output holds when that differs (a ring).
  if (m_liveC && (m_liveTarget || m_liveDuty)) {
    const double shownDuty = m_liveTarget ? *m_liveTarget : *m_liveDuty;
    const QPointF at(x(*m_liveC), y(shownDuty));
    painter.setPen(QPen(QColor(0, 150, 60), 1, Qt::DotLine));
    painter.drawLine(QPointF(at.x(), r.bottom()), at);
    // With a target of 45 % and an output of 52 % the dot sits at 45 and the ring at 52.
    // Differences under one percent are left out, as in the legend.
    if (m_liveTarget && m_liveDuty && std::abs(*m_liveDuty - *m_liveTarget) >= 1) {
      painter.setPen(QPen(QColor(0, 150, 60), 2));
      painter.setBrush(Qt::NoBrush);
      painter.drawEllipse(QPointF(at.x(), y(*m_liveDuty)), 5, 5);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 170, 70));
    painter.drawEllipse(at, 6, 6);
  }
  painter.restore();

  // What is drawn, in words along the top.
  QString legend;
  if (m_liveC && m_liveTarget)
    legend = QStringLiteral("now %1 \u00B0C: %2 %").arg(*m_liveC, 0, 'f', 1).arg(*m_liveTarget, 0, 'f', 0);
  // When this test fails although temperature and duty are there, the target must be set, so the
  // branch after it can read it.
  if (m_liveC && m_liveDuty && !m_liveTarget)
    legend = QStringLiteral("now %1 \u00B0C, %2 %").arg(*m_liveC, 0, 'f', 1).arg(*m_liveDuty, 0, 'f', 0);
  else if (m_liveC && m_liveDuty && std::abs(*m_liveDuty - *m_liveTarget) >= 1)
    legend += QStringLiteral(" (held at %1 %)").arg(*m_liveDuty, 0, 'f', 0);
  if (m_hysteresis > 0) legend += QStringLiteral("   falling: %1 \u00B0C later (dashed)").arg(m_hysteresis, 0, 'f', 0);
  if (m_step < 100) legend += QStringLiteral("   step limit %1 % a tick").arg(m_step, 0, 'f', 0);
  if (m_selected >= 0 && m_selected < static_cast<int>(m_points.size()))
    legend += QStringLiteral("   point %1: %2 \u00B0C, %3 %")
                  .arg(m_selected + 1)
                  .arg(m_points[m_selected].celsius, 0, 'f', 0)
                  .arg(m_points[m_selected].duty, 0, 'f', 0);
  painter.setPen(pal.text().color());
  // The optional parts begin with spaces to set them apart; trimming removes those when no live
  // value comes first.
  painter.drawText(QPointF(r.left(), fm.ascent() + 1), legend.trimmed());
}

}  // namespace monitor
