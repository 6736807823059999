// The sensor worker's queue: one thread, jobs in order, applies queued to the GUI thread.
#include "sensorworker.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <algorithm>
#include <atomic>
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

// The worker whose clock the pages' timers follow, while it reads ahead.
std::atomic<SensorWorker*> gPacingWorker{nullptr};

// Qt's timers may tick up to a twentieth of their interval early; the lead covers that, and
// twice what the last slot's reads took.
std::chrono::milliseconds LeadFor(std::chrono::milliseconds period,
                                  std::chrono::steady_clock::duration reads) {
  using std::chrono::milliseconds;
  const milliseconds lead = period / 20 + milliseconds(10) +
                            2 * std::chrono::ceil<milliseconds>(reads);
  return std::min(lead, period / 2);
}

template <typename Jobs, typename Ticket>
auto FindTicket(Jobs& jobs, Ticket ticket) {
  return std::find_if(jobs.begin(), jobs.end(),
                      [ticket](const auto& job) { return job.ticket == ticket; });
}

}  // namespace

SensorWorker& SensorWorker::Instance() {
  static SensorWorker worker;
  return worker;
}

SensorWorker::SensorWorker()
    : m_receiver(std::make_unique<AppliesReceiver>(*this)), m_thread([this] { Loop(); }) {}

SensorWorker::~SensorWorker() {
  SensorWorker* self = this;
  gPacingWorker.compare_exchange_strong(self, nullptr);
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
    first = QueueLocked({std::move(read), std::move(apply)});
  }
  if (first) AnnounceJobs();
}

void SensorWorker::Post(SensorRead read) { Post(std::move(read.read), std::move(read.apply)); }

bool SensorWorker::QueueLocked(Job job) {
  m_jobs.push_back(std::move(job));
  ++m_unfinished;
  const bool first = !m_wakePending;
  m_wakePending = true;
  return first;
}

void SensorWorker::AnnounceJobs() {
  // The pages' timers tick together; their reads reach the worker as one batch, woken once
  // when the GUI thread is back in its event loop, instead of a wake-up per read.
  QCoreApplication::postEvent(m_receiver.get(), new QEvent(kJobsHandedIn));
}

void SensorWorker::SetReadAhead(bool on) {
  {
    std::lock_guard lock(m_mutex);
    m_readAhead = on;
    if (!on) m_slot.reset();
  }
  if (on) {
    gPacingWorker = this;
  } else {
    SensorWorker* self = this;
    gPacingWorker.compare_exchange_strong(self, nullptr);
  }
  m_wake.notify_one();
}

SensorWorker::Ticket SensorWorker::PostAhead(std::chrono::milliseconds period,
                                             std::function<void()> read,
                                             std::function<void()> apply) {
  bool clockStarted = false;
  Ticket ticket;
  {
    std::lock_guard lock(m_mutex);
    ticket = ++m_lastTicket;
    m_ahead.push_back({std::move(read), std::move(apply), ticket});
    // A running clock already has the worker waiting for its next slot: no wake-up.
    if (m_readAhead && (!m_slot || m_period != period)) {
      if (m_period != period) m_lead = LeadFor(period, {});
      m_period = period;
      m_slot = Clock::now() + period - m_lead;
      clockStarted = true;
    }
  }
  if (clockStarted) m_wake.notify_one();
  return ticket;
}

void SensorWorker::Release(Ticket ticket) {
  std::unique_lock lock(m_mutex);
  if (const auto held = m_held.find(ticket); held != m_held.end()) {
    std::function<void()> apply = std::move(held->second);
    m_held.erase(held);
    lock.unlock();
    apply();
    return;
  }
  if (const auto waiting = FindTicket(m_ahead, ticket); waiting != m_ahead.end()) {
    // Its slot has not come (the tick came early, or reading ahead is off): read it now.
    m_released.insert(ticket);
    const bool first = QueueLocked(std::move(*waiting));
    m_ahead.erase(waiting);
    lock.unlock();
    if (first) AnnounceJobs();
    return;
  }
  // Queued or being read: its apply goes the way of a Post's.
  if (m_running == ticket || FindTicket(m_jobs, ticket) != m_jobs.end()) m_released.insert(ticket);
}

void SensorWorker::Cancel(Ticket ticket) {
  std::unique_lock lock(m_mutex);
  if (const auto waiting = FindTicket(m_ahead, ticket); waiting != m_ahead.end()) {
    m_ahead.erase(waiting);
    return;
  }
  if (const auto queued = FindTicket(m_jobs, ticket); queued != m_jobs.end()) {
    m_jobs.erase(queued);
    if (--m_unfinished == 0) m_idle.notify_all();
  }
  m_jobDone.wait(lock, [this, ticket] { return m_running != ticket; });
  m_held.erase(ticket);
  m_released.erase(ticket);
}

int SensorWorker::MsToNextTick(int periodMs) {
  SensorWorker* worker = gPacingWorker.load();
  if (!worker) return periodMs;
  std::lock_guard lock(worker->m_mutex);
  return worker->MsToTickLocked(std::chrono::milliseconds(periodMs));
}

int SensorWorker::MsToTickLocked(std::chrono::milliseconds period) {
  if (!m_readAhead || !m_slot || m_period != period) return static_cast<int>(period.count());
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*m_slot + m_lead - Clock::now());
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(wait.count(), 1,
                                                                      (period + m_lead).count()));
}

void NextRead::HandIn(std::chrono::milliseconds period, SensorRead read) {
  Cancel();
  m_ticket = SensorWorker::Instance().PostAhead(period, std::move(read.read), std::move(read.apply));
}

bool NextRead::Release() {
  if (!m_ticket) return false;
  const SensorWorker::Ticket ticket = *m_ticket;
  m_ticket.reset();
  SensorWorker::Instance().Release(ticket);
  return true;
}

void NextRead::Cancel() {
  if (!m_ticket) return;
  SensorWorker::Instance().Cancel(*m_ticket);
  m_ticket.reset();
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

void SensorWorker::StartSlot(Clock::time_point now) {
  if (m_ahead.empty()) {
    m_slot.reset();  // no page wants this slot: the next PostAhead starts the clock again
    return;
  }
  m_unfinished += static_cast<int>(m_ahead.size());
  for (Job& job : m_ahead) m_jobs.push_back(std::move(job));
  m_ahead.clear();
  m_slotStarted = now;
  // Slots the worker could not keep (a long read, a suspended machine) are left out.
  while (*m_slot <= now) *m_slot += m_period;
}

void SensorWorker::FinishAhead(Job& job, Clock::time_point now) {
  if (m_released.erase(job.ticket) != 0) return;  // its tick came while it was read
  m_held[job.ticket] = std::move(job.apply);
  job.apply = {};
  m_lead = LeadFor(m_period, now - m_slotStarted);
}

void SensorWorker::Loop() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    if (m_jobs.empty()) {
      if (m_stopping) return;  // nothing left to run; reads ahead of a tick are not
      const Clock::time_point now = Clock::now();
      if (m_slot && *m_slot <= now) {
        StartSlot(now);
      } else if (m_slot) {
        m_wake.wait_until(lock, *m_slot);
      } else {
        m_wake.wait(lock);
      }
      continue;
    }
    Job job = std::move(m_jobs.front());
    m_jobs.pop_front();
    m_running = job.ticket;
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
    m_running = 0;
    if (job.ticket != 0) FinishAhead(job, Clock::now());
    // Handed over before the job counts as finished, so that Settle finds it.
    if (job.apply) m_finished.push_back(std::move(job.apply));
    if (--m_unfinished == 0) m_idle.notify_all();
    m_jobDone.notify_all();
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
