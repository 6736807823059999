// The baseline of the idle benchmark: an empty Qt dialog of the given size, shown until killed.
//   bare_dialog WIDTH HEIGHT
#include <QApplication>
#include <QDialog>

#include <cstdlib>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QDialog dialog;
  dialog.setFixedSize(argc > 1 ? std::atoi(argv[1]) : 458, argc > 2 ? std::atoi(argv[2]) : 345);
  dialog.show();
  return app.exec();
}
