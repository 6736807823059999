// The cost of the history graph's two candidates at rest: a Qt Charts view or a widget that
// paints the curve itself, each drawing an hour of one-second readings with two limit lines in a
// dialog of the sheet's size, redrawn every second.
//   graph_choice charts|painted
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDialog>
#include <QLineSeries>
#include <QPainter>
#include <QTimer>
#include <QValueAxis>
#include <QVBoxLayout>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int kSamples = 3600;

double Reading(int i) { return 45 + 3 * std::sin(i / 60.0); }

class Painted : public QWidget {
 public:
  std::vector<float> values;
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPolygonF line;
    for (int x = 0; x < width(); ++x) {
      const size_t i = static_cast<size_t>(x) * values.size() / static_cast<size_t>(width());
      line << QPointF(x, height() - (values[i] - 35) / 30.0 * height());
    }
    p.drawPolyline(line);
    p.setPen(Qt::DashLine);
    p.drawLine(0, height() / 6, width(), height() / 6);
    p.drawLine(0, height() * 5 / 6, width(), height() * 5 / 6);
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bool charts = argc > 1 && std::strcmp(argv[1], "charts") == 0;
  QDialog dialog;
  dialog.resize(458, 345);
  auto* layout = new QVBoxLayout(&dialog);
  int tick = 0;
  QTimer timer;
  if (charts) {
    auto* series = new QLineSeries;
    auto* high = new QLineSeries;
    auto* low = new QLineSeries;
    for (int i = 0; i < kSamples; ++i) series->append(i, Reading(i));
    high->append(0, 60); high->append(kSamples, 60);
    low->append(0, 40); low->append(kSamples, 40);
    auto* chart = new QChart;
    for (QLineSeries* s : {series, high, low}) chart->addSeries(s);
    chart->createDefaultAxes();
    chart->legend()->hide();
    layout->addWidget(new QChartView(chart));
    QObject::connect(&timer, &QTimer::timeout, [series, &tick] {
      series->remove(0);
      series->append(kSamples + tick, Reading(kSamples + tick));
      ++tick;
    });
  } else {
    auto* painted = new Painted;
    for (int i = 0; i < kSamples; ++i) painted->values.push_back(static_cast<float>(Reading(i)));
    layout->addWidget(painted);
    QObject::connect(&timer, &QTimer::timeout, [painted, &tick] {
      painted->values.erase(painted->values.begin());
      painted->values.push_back(static_cast<float>(Reading(kSamples + tick++)));
      painted->update();
    });
  }
  timer.start(1000);
  dialog.show();
  return app.exec();
}
