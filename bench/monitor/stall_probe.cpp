// Preloaded into vardmon by the stall benchmark (LD_PRELOAD): a 2 ms precise timer on the GUI
// thread notes how late each of its ticks comes. Every half second it writes to the file named
// by MBS_STALL_FILE the longest lateness seen so far, in microseconds, and the number of ticks:
// "MAX_US TICKS". Whatever blocks the event loop (a hardware refresh, a relayout) shows as a late
// tick, so the figure is the longest time the window could not answer.
#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int64_t MonotonicUs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

class StallProbe : public QObject {
 public:
  explicit StallProbe(std::string path) : m_path(std::move(path)) {
    m_tick.setTimerType(Qt::PreciseTimer);
    m_tick.setInterval(kTickMs);
    connect(&m_tick, &QTimer::timeout, this, [this] { Tick(); });
    m_tick.start();
  }

 private:
  static constexpr int kTickMs = 2;

  void Tick() {
    const int64_t now = MonotonicUs();
    if (m_last != 0) {
      const int64_t late = now - m_last - kTickMs * 1000;
      if (late > m_maxLateUs) m_maxLateUs = late;
      ++m_ticks;
    }
    m_last = now;
    if (now - m_lastWrite >= 500000) {
      m_lastWrite = now;
      Write();
    }
  }

  void Write() const {
    const std::string temporary = m_path + ".tmp";
    if (FILE* out = std::fopen(temporary.c_str(), "w")) {
      std::fprintf(out, "%lld %lld\n", static_cast<long long>(m_maxLateUs),
                   static_cast<long long>(m_ticks));
      std::fclose(out);
      std::rename(temporary.c_str(), m_path.c_str());
    }
  }

  std::string m_path;
  QTimer m_tick;
  int64_t m_last = 0;
  int64_t m_lastWrite = 0;
  int64_t m_maxLateUs = 0;
  int64_t m_ticks = 0;
};

void InstallStallProbe() {
  const char* path = std::getenv("MBS_STALL_FILE");
  if (path == nullptr || *path == '\0') return;
  // Started a while after the event loop runs (MBS_STALL_AFTER_MS, 2000 by default), so that
  // start-up and the first paint are not counted as stalls.
  const char* after = std::getenv("MBS_STALL_AFTER_MS");
  const int delayMs = after != nullptr ? std::atoi(after) : 2000;
  QTimer::singleShot(delayMs > 0 ? delayMs : 0, QCoreApplication::instance(),
                     [p = std::string(path)] {
    (new StallProbe(p))->setParent(QCoreApplication::instance());
  });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallStallProbe)
