// The sensor worker's queue: one thread, jobs in order, applies queued to the GUI thread.
#include "sensorworker.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <cstdio>
#include <exception>
#include <future>

namespace monitor {

namespace {

// Tells the GUI thread that applies are waiting.
const QEvent::Type kAppliesWaiting = static_cast<QEvent::Type>(QEvent::registerEventType());
// Tells the GUI thread, once it has handed in what its timers had for the worker, to wake it.
const QEvent::Type kJobsHandedIn = static_cast<QEvent::Type>(QEvent::registerEventType());

class AppliesReceiver : public QObject {
 public:
  explicit AppliesReceiver(SensorWorker& worker) : m_worker(worker) {}
  bool event(QEvent* event) override {
    if (event->type() == kAppliesWaiting) {
      m_worker.DeliverApplies();
      return true;
    }
    if (event->type() == kJobsHandedIn) {
      m_worker.WakeForJobs();
      return true;
    }
    return QObject::event(event);
  }

 private:
  SensorWorker& m_worker;
};

}  // namespace

SensorWorker& SensorWorker::Instance() {
  static SensorWorker worker;
  return worker;
}

SensorWorker::SensorWorker()
    : m_receiver(std::make_unique<AppliesReceiver>(*this)), m_thread([this] { Loop(); }) {}

SensorWorker::~SensorWorker() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_one();
  m_thread.join();
}

void SensorWorker::Post(std::function<void()> read, std::function<void()> apply) {
  bool first;
  {
    std::lock_guard lock(m_mutex);
    m_jobs.push_back({std::move(read), std::move(apply)});
    ++m_unfinished;
    first = !m_wakePending;
    m_wakePending = true;
  }
  // The pages' timers tick together; their reads reach the worker as one batch, woken once
  // when the GUI thread is back in its event loop, instead of a wake-up per read.
  if (first) QCoreApplication::postEvent(m_receiver.get(), new QEvent(kJobsHandedIn));
}

void SensorWorker::WakeForJobs() {
  {
    std::lock_guard lock(m_mutex);
    m_wakePending = false;
  }
  m_wake.notify_one();
}

void SensorWorker::Run(const std::function<void()>& job) {
  if (std::this_thread::get_id() == ThreadId()) {
    job();
    return;
  }
  // Waited for here, so woken now, together with what was handed in before it.
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  Post(
      [&job, &done] {
        try {
          job();
          done.set_value();
        } catch (...) {
          done.set_exception(std::current_exception());
        }
      },
      {});
  WakeForJobs();
  finished.get();
}

void SensorWorker::WaitIdle() {
  WakeForJobs();
  std::unique_lock lock(m_mutex);
  m_idle.wait(lock, [this] { return m_unfinished == 0; });
}

void SensorWorker::Settle() {
  WaitIdle();
  DeliverApplies();
}

void SensorWorker::DeliverApplies() {
  {
    std::lock_guard lock(m_mutex);
    m_appliesAnnounced = false;
  }
  for (;;) {
    std::function<void()> apply;
    {
      std::lock_guard lock(m_mutex);
      if (m_finished.empty()) return;
      apply = std::move(m_finished.front());
      m_finished.pop_front();
    }
    // An apply may open a modal box, whose event loop may deliver the next one meanwhile.
    apply();
  }
}

void SensorWorker::Loop() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
    if (m_jobs.empty()) return;  // stopping, and nothing left to run
    Job job = std::move(m_jobs.front());
    m_jobs.pop_front();
    lock.unlock();
    try {
      job.read();
    } catch (const std::exception& error) {
      // The library reports no errors; only a failed allocation gets here. The apply still
      // runs, so that its window goes on (a refresh restarts its timer).
      std::fprintf(stderr, "vardmon: a sensor read failed: %s\n", error.what());
    } catch (...) {
      std::fprintf(stderr, "vardmon: a sensor read failed\n");
    }
    job.read = {};
    lock.lock();
    // Handed over before the job counts as finished, so that Settle finds it.
    if (job.apply) m_finished.push_back(std::move(job.apply));
    if (--m_unfinished == 0) m_idle.notify_all();
    // The GUI thread is told once a batch is read, and runs its applies in one go.
    if (m_jobs.empty() && !m_finished.empty() && !m_appliesAnnounced) {
      m_appliesAnnounced = true;
      lock.unlock();
      QCoreApplication::postEvent(m_receiver.get(), new QEvent(kAppliesWaiting));
      lock.lock();
    }
  }
}

}  // namespace monitor
