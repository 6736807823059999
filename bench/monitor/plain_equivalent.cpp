// A second baseline of the idle benchmark: the window a careful Qt programmer would write for the
// same job, with no framework of its own. A dialog of the sheet's size with a tab widget and three
// two-column tree widgets whose rows are rebuilt every second, as the monitor's pages are.
//   plain_equivalent WIDTH HEIGHT
#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <array>
#include <cstdlib>

namespace {

// About as many rows as the hardware page and the drive page hold on the demo board.
constexpr int kRowsPerList = 11;

QTreeWidget* NewList(QWidget* parent) {
  auto* list = new QTreeWidget(parent);
  list->setColumnCount(2);
  list->setHeaderLabels({QStringLiteral("Item"), QStringLiteral("Value")});
  list->setRootIsDecorated(false);
  list->header()->setStretchLastSection(true);
  return list;
}

void Rebuild(QTreeWidget* list, int tick) {
  list->clear();
  for (int row = 0; row < kRowsPerList; ++row) {
    auto* item = new QTreeWidgetItem(list);
    item->setText(0, QStringLiteral("Reading %1").arg(row));
    item->setText(1, QStringLiteral("%1").arg(1000 + (row * 37 + tick) % 7));
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QDialog dialog;
  dialog.setFixedSize(argc > 1 ? std::atoi(argv[1]) : 458, argc > 2 ? std::atoi(argv[2]) : 345);
  auto* layout = new QVBoxLayout(&dialog);
  auto* tabs = new QTabWidget(&dialog);
  layout->addWidget(tabs);
  std::array<QTreeWidget*, 3> lists{};
  const std::array<const char*, 3> titles{"Hardware", "Drives", "Memory"};
  for (size_t i = 0; i < lists.size(); ++i) {
    lists[i] = NewList(tabs);
    tabs->addTab(lists[i], QString::fromLatin1(titles[i]));
    Rebuild(lists[i], 0);
  }
  int tick = 0;
  QTimer refresh;
  QObject::connect(&refresh, &QTimer::timeout, [&] {
    ++tick;
    for (QTreeWidget* list : lists) Rebuild(list, tick);
  });
  refresh.start(1000);
  dialog.show();
  return app.exec();
}
