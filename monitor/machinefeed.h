// MachineFeed, the program's one read of the machine: once a watch tick, on the sensor worker, a
// pass over both sources (readings::Machine), handed as one shared, unchanging Sample to every
// listener on the GUI thread (the Sensors page, the alerts, the tray icon). The GUI thread never
// reads the machine itself, and no two views read it twice.
//
//   MachineFeed feed(MachineFeed::OpenMachine({}));
//   sheet.SetWatchListener([&] { feed.Tick(); });
//   const int handle = feed.Subscribe([&](const MachineFeed::SamplePtr& sample) { ... });
//
// The machine is opened on the worker at the first tick (libsensors' start and the board's probe
// never hold up the window) and destroyed there when the feed goes. One pass is read at a time:
// a tick that comes while the last is still being read is skipped, so passes never pile up
// behind a slow driver. With the worker reading ahead (the program's way), the pass for the next
// tick is read just before it, so the tick finds it done.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "machine_model.h"
#include "machine_sample.h"
#include "sensorworker.h"

namespace monitor {

// The period of the feed's passes: the sheet's watch tick.
inline constexpr int kFeedPeriodMs = 1000;

// What the feed reads on the worker: the machine, or a test's passes.
class SampleReader {
 public:
  virtual ~SampleReader() = default;
  virtual readings::Sample Read() = 0;
  // The kernel chips' limits and labels are to be read again at the next pass.
  virtual void RefreshLimits() {}
};

class MachineFeed {
 public:
  using SamplePtr = std::shared_ptr<const readings::Sample>;
  using Listener = std::function<void(const SamplePtr&)>;
  using Opener = std::function<std::unique_ptr<SampleReader>()>;

  // `open` runs on the worker at the first tick.
  explicit MachineFeed(Opener open);
  // The machine of both sources, as the options ask.
  static Opener OpenMachine(readings::MachineOptions options);
  // Waits for a pass in flight; the reader is destroyed on the worker.
  ~MachineFeed();
  MachineFeed(const MachineFeed&) = delete;
  MachineFeed& operator=(const MachineFeed&) = delete;

  // The watch tick: hands the worker this tick's pass (one at a time).
  void Tick();
  // Listeners run on the GUI thread, in the order they subscribed, with every pass.
  int Subscribe(Listener listener);
  void Unsubscribe(int handle);
  // The last pass delivered; null before the first.
  const SamplePtr& Last() const { return m_last; }
  // The kernel chips' limits are read again at the next pass (after a change of a limit).
  void RefreshLimits();
  // Passes delivered so far.
  int Passes() const { return m_passes; }

 private:
  SensorRead NewRead();

  Opener m_open;
  // Used on the worker alone, after the GUI thread handed it over.
  std::shared_ptr<std::unique_ptr<SampleReader>> m_reader;
  std::shared_ptr<MachineFeed*> m_self;  // what a pass in flight finds the feed by
  bool m_inFlight = false;
  NextRead m_next;
  SamplePtr m_last;
  std::vector<std::pair<int, Listener>> m_listeners;
  int m_nextHandle = 1;
  int m_passes = 0;
};

}  // namespace monitor
