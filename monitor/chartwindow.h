// ChartWindow, a chart of one or more readings over time: a window of its own (not modal,
// resizable, as many open as the user likes), a coloured curve per reading, each shown or hidden
// by its check box, over the last 5 minutes, the last hour or the whole run, with each reading's
// limits drawn as dashed lines and the values under the pointer written below the chart. A chart
// holds readings of one unit (temperatures, or fans, or volts, ...), so that one value axis
// serves them all.
//
// The curves are drawn into an image that is kept: a new pass scrolls it by the time that passed
// and draws the new segments alone; only a resize, a new value range, a change of span or of the
// curves shown draw it all again.
#pragma once

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "reading_history.h"
#include "machine_sample.h"
#include "sensorpreferences.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QVBoxLayout;

namespace monitor {

class ChartPlot;

class ChartWindow : public QWidget {
  Q_OBJECT
 public:
  enum class Span { FiveMinutes, OneHour, SinceStart };

  // `history` holds what was read before the chart opened; `start`, when the program's readings
  // began (the origin of the whole run). `parent`: the window the chart belongs to, which it
  // stays above; closing the chart never closes it, nor quits the program.
  ChartWindow(std::shared_ptr<const readings::History> history, readings::Clock::time_point start,
              SensorPreferences& preferences, QWidget* parent);
  ~ChartWindow() override;

  // Adds the reading's curve (nothing when it is there already). False, and nothing added, when
  // the reading is of another unit than the chart's curves, or has no history (a switch).
  bool AddReading(const readings::SampleReading& reading);
  // Whether a reading of this type may join the chart.
  bool Accepts(kernel::FeatureType type) const;
  bool Has(const readings::ReadingKey& key) const;
  // A new pass: the curves' newest values are drawn, their limits and labels follow.
  void Append(const readings::Sample& sample);

  void SetSpan(Span span);
  Span CurrentSpan() const;

  // The curves in the order they were added.
  int CurveCount() const;
  readings::ReadingKey CurveKey(int curve) const;
  QColor CurveColour(int curve) const;
  bool CurveShown(int curve) const;
  QCheckBox* CurveCheckBox(int curve) const;
  QComboBox* SpanBox() const { return m_span; }

  // What the chart shows under the pointer at a place of its plot ("12 s ago: CPU 45.0 °C").
  QString PointAt(QPoint plotPosition);
  QString PointerText() const;
  QWidget* Plot() const;
  // How often the curves were drawn whole, and how many passes were drawn as new segments.
  int FullDraws() const;
  int SegmentDraws() const;

 protected:
  // Esc closes the chart, as it does a dialog.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void UpdateTitle();
  void UpdateLegend();

  std::shared_ptr<const readings::History> m_history;
  SensorPreferences& m_preferences;
  int m_preferencesHandle = 0;
  ChartPlot* m_plot = nullptr;
  QComboBox* m_span = nullptr;
  QVBoxLayout* m_legend = nullptr;
  std::vector<QCheckBox*> m_boxes;
  QLabel* m_pointer = nullptr;
};

}  // namespace monitor
