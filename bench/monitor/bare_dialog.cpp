// Baselines of the idle benchmark: an empty Qt dialog of the given size, shown until killed;
// with --tick, the same dialog with one label whose text changes every second.
//   bare_dialog WIDTH HEIGHT [--tick]
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTimer>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QDialog dialog;
  dialog.setFixedSize(argc > 1 ? std::atoi(argv[1]) : 458, argc > 2 ? std::atoi(argv[2]) : 345);
  QLabel label(&dialog);
  label.setGeometry(12, 12, 200, 20);
  QTimer tick;
  int seconds = 0;
  if (argc > 3 && std::strcmp(argv[3], "--tick") == 0) {
    QObject::connect(&tick, &QTimer::timeout, &label,
                     [&] { label.setText(QString::number(++seconds) + " s"); });
    tick.start(1000);
  }
  dialog.show();
  return app.exec();
}
