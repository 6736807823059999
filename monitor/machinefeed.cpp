// The feed's passes: read on the worker, delivered on the GUI thread.
#include "machinefeed.h"

#include <chrono>

namespace monitor {

namespace {

class MachineReader : public SampleReader {
 public:
  explicit MachineReader(readings::MachineOptions options) : m_machine(std::move(options)) {}
  readings::Sample Read() override { return m_machine.Read(readings::ReadMode::Full); }
  void RefreshLimits() override { m_machine.RefreshLimits(); }

 private:
  readings::Machine m_machine;
};

}  // namespace

MachineFeed::MachineFeed(Opener open)
    : m_open(std::move(open)),
      m_reader(std::make_shared<std::unique_ptr<SampleReader>>()),
      m_self(std::make_shared<MachineFeed*>(this)) {}

MachineFeed::Opener MachineFeed::OpenMachine(readings::MachineOptions options) {
  return [options = std::move(options)]() -> std::unique_ptr<SampleReader> {
    return std::make_unique<MachineReader>(options);
  };
}

MachineFeed::~MachineFeed() {
  m_self.reset();
  m_next.Cancel();
  SensorWorker& worker = SensorWorker::Instance();
  // The reader (and the machine and its open descriptors) ends on the thread that used it.
  worker.Run([reader = m_reader] { reader->reset(); });
}

void MachineFeed::Tick() {
  if (m_inFlight) return;
  m_inFlight = true;
  if (m_next.Release()) return;  // the pass handed in ahead for this tick
  SensorWorker::Instance().Post(NewRead());
}

SensorRead MachineFeed::NewRead() {
  auto sample = std::make_shared<readings::Sample>();
  return {[sample, reader = m_reader, open = m_open] {
            if (!*reader) *reader = open();
            if (*reader) *sample = (*reader)->Read();
          },
          [self = std::weak_ptr<MachineFeed*>(m_self), sample] {
            const std::shared_ptr<MachineFeed*> feed = self.lock();
            if (!feed) return;
            MachineFeed& owner = **feed;
            owner.m_inFlight = false;
            owner.m_last = std::move(sample);
            ++owner.m_passes;
            // The next tick's pass is read ahead of it, when the worker does that.
            owner.m_next.HandIn(std::chrono::milliseconds(kFeedPeriodMs), owner.NewRead());
            // A copy: a listener may subscribe or unsubscribe.
            const auto listeners = owner.m_listeners;
            const SamplePtr last = owner.m_last;
            for (const auto& [handle, listener] : listeners) listener(last);
          }};
}

int MachineFeed::Subscribe(Listener listener) {
  m_listeners.emplace_back(m_nextHandle, std::move(listener));
  return m_nextHandle++;
}

void MachineFeed::Unsubscribe(int handle) {
  for (auto it = m_listeners.begin(); it != m_listeners.end(); ++it)
    if (it->first == handle) {
      m_listeners.erase(it);
      return;
    }
}

void MachineFeed::RefreshLimits() {
  SensorWorker::Instance().Post([reader = m_reader] {
    if (*reader) (*reader)->RefreshLimits();
  }, [] {});
}

}  // namespace monitor
