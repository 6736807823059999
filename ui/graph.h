// History graphs: a reading's recent values as a curve over a fixed time window, with its limits
// drawn as lines. The same drawing serves a small graph in a tree view's cell and the Graph
// control of a dialog.
#pragma once

#include <string>
#include <vector>

#include "controls.h"

namespace ui {

struct GraphLimit {
  std::string label;  // "max", "crit", ...: written beside the line in the larger graph
  double value = 0;
  bool critical = false;  // drawn in the alarm colour rather than the warning colour
};

struct GraphSeries {
  // Oldest first, one per sample; NaN where there was no reading.
  std::vector<float> values;
  // The window the graph spans, in samples: the values fill it from the right, so an hour's
  // graph of ten minutes' readings shows them in its last sixth. 0: the values span the window.
  int windowSamples = 0;
  int secondsPerSample = 1;
  std::string unit;  // written with the value axis' figures: "V", "°C", "RPM"
  std::vector<GraphLimit> limits;
};

// A control that draws one series at its full size, with value and time axes.
class Graph : public Control {
 public:
  Graph() = default;
  explicit Graph(const Control& control) : Control(control) {}

  void SetSeries(GraphSeries series) const;
  // How many values the control holds and how many limits it draws (0 when it is gone).
  int GetSampleCount() const;
  int GetLimitCount() const;
};

}  // namespace ui
