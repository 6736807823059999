// Preloaded into a Qt program by the idle benchmark (LD_PRELOAD), so that the program itself
// carries no timing hook: once the first window has been painted it writes to the file named by
// MBS_FIRST_PAINT_FILE one line "MONOTONIC_NS WIDTH HEIGHT", the CLOCK_MONOTONIC time at which
// the first paint pass ended and the size of the window painted. With MBS_SHOW_LAST_TAB set, it
// then brings the window's last tab to the front, so a page that is built only when shown is
// measured at rest too.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class FirstPaintProbe : public QObject {
 public:
  explicit FirstPaintProbe(std::string path) : m_path(std::move(path)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!m_seen && event->type() == QEvent::Paint && watched->isWidgetType()) {
      m_seen = true;
      QWidget* window = static_cast<QWidget*>(watched)->window();
      m_width = window->width();
      m_height = window->height();
      // The paint pass this event belongs to paints every dirty widget before control returns
      // to the event loop, which then runs the zero timer.
      QTimer::singleShot(0, this, [this, window] {
        Write();
        if (std::getenv("MBS_SHOW_LAST_TAB") == nullptr) return;
        if (auto* tabs = window->findChild<QTabWidget*>()) tabs->setCurrentIndex(tabs->count() - 1);
      });
      QCoreApplication::instance()->removeEventFilter(this);
    }
    return false;
  }

 private:
  void Write() const {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (FILE* out = std::fopen(m_path.c_str(), "w")) {
      std::fprintf(out, "%lld %d %d\n",
                   static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec, m_width,
                   m_height);
      std::fclose(out);
    }
  }

  std::string m_path;
  bool m_seen = false;
  int m_width = 0;
  int m_height = 0;
};

void InstallFirstPaintProbe() {
  const char* path = std::getenv("MBS_FIRST_PAINT_FILE");
  if (path == nullptr || *path == '\0') return;
  // Owned by the application object, which outlives every paint.
  auto* probe = new FirstPaintProbe(path);
  probe->setParent(QCoreApplication::instance());
  QCoreApplication::instance()->installEventFilter(probe);
}

}  // namespace

// Runs inside the application object's constructor, before the program builds any window.
Q_COREAPP_STARTUP_FUNCTION(InstallFirstPaintProbe)
