// CurveEditor: a fan's curve drawn over its temperature range, duty over degrees, with the
// fan's live operating point moving on it. Points are dragged, added (double-click, Insert) and
// removed (right-click, Delete) with the mouse and the keyboard (arrows move the selected point,
// Shift for steps of 5, Page Up and Page Down select the next or last one). The fan's calibrated
// stop and top duties bound the points: a point is kept between them, or at 0 % (the fan
// stops) when the fan may stop; the start duty, the hysteresis of a falling temperature and the
// step limit are drawn as well. It edits only its own copy: what is applied is up to its page.
#pragma once

#include <QWidget>

#include <optional>
#include <vector>

#include "fan_config.h"

namespace monitor {

class CurveEditor : public QWidget {
  Q_OBJECT

 public:
  explicit CurveEditor(QWidget* parent = nullptr);

  void SetPoints(std::vector<fans::CurvePoint> points);
  const std::vector<fans::CurvePoint>& Points() const { return m_points; }
  // The fan's limits, percent.
  void SetBounds(double start, double stop, double top, bool neverStop);
  void SetHysteresis(double degrees);
  void SetStepLimit(double percent);
  // The fan's driving temperature now, the duty its curve asks for there and the duty the output
  // holds (they part while the step limit or the fan's limits hold it back); nothing when it
  // has none.
  void SetOperatingPoint(std::optional<double> celsius, std::optional<double> target, std::optional<double> duty);
  void SetReadOnly(bool readOnly);
  int Selected() const { return m_selected; }
  void Select(int index);

  // Where a point is drawn, in the widget's coordinates (tests click there).
  QPointF PositionOf(const fans::CurvePoint& point) const;
  fans::CurvePoint PointAt(const QPointF& position) const;
  // The range of degrees drawn.
  double MinCelsius() const { return m_minC; }
  double MaxCelsius() const { return m_maxC; }

  QSize sizeHint() const override { return {420, 240}; }
  QSize minimumSizeHint() const override { return {240, 150}; }

 signals:
  // The user moved, added or removed a point.
  void Edited();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QRectF Plot() const;
  int HitTest(const QPointF& position) const;
  // Moves point `index` to `wanted`, kept between its neighbours' degrees and the fan's bounds.
  void MovePoint(int index, fans::CurvePoint wanted);
  void AddPoint(const fans::CurvePoint& point);
  void RemovePoint(int index);
  double BoundedDuty(double duty) const;
  void FitRange();

  std::vector<fans::CurvePoint> m_points;
  double m_start = 0, m_stop = 0, m_top = 100;
  bool m_neverStop = false;
  double m_hysteresis = 0, m_step = 100;
  std::optional<double> m_liveC, m_liveTarget, m_liveDuty;
  bool m_readOnly = false;
  int m_selected = -1;
  int m_dragging = -1;
  double m_minC = 20, m_maxC = 100;
};

}  // namespace monitor
