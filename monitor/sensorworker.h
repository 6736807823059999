// SensorWorker, the one thread of the monitor program that calls the sensor library. A reading
// may take many port accesses (an SMBus wait alone is thousands of status reads) or a round trip
// to the hardware service, so the windows hand their library calls to this thread and apply what
// it read when it is done; the event loop goes on meanwhile. Jobs run one at a time in the order
// they were handed in, so each job's calls reach the library together and in order.
//
// A page's read for its next tick can be handed in ahead (PostAhead). With reading ahead on,
// as the program has it, the worker keeps a clock of slots one period apart and makes those reads
// at the slot, a lead before the tick they are for; the pages' timers tick a lead after the slot
// (MsToNextTick). The tick then finds its read done and applies it at once, so the GUI thread
// wakes once a period instead of twice (once to hand the read in, once to apply it). The lead
// follows how long the slot's reads take, so the values shown are at most that old.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

class QObject;

namespace monitor {

// A read for the worker thread and its apply for the GUI thread.
struct SensorRead {
  std::function<void()> read;
  std::function<void()> apply;
};

class SensorWorker {
 public:
  // The program's worker, started on first use. First use must be on the GUI thread: the
  // `apply` parts of Post run there.
  static SensorWorker& Instance();

  SensorWorker();
  // Runs what is still queued, then stops the thread.
  ~SensorWorker();
  SensorWorker(const SensorWorker&) = delete;
  SensorWorker& operator=(const SensorWorker&) = delete;

  // Runs `read` on the worker thread after every job handed in before it, then `apply` on the
  // GUI thread from its event loop. `apply` must check that what it updates still exists.
  void Post(std::function<void()> read, std::function<void()> apply);
  void Post(SensorRead read);
  // Runs `job` on the worker thread and waits for it: for a modal dialog's own short reads and
  // writes, which the dialog shows at once. Waits at most for the job in flight before it.
  void Run(const std::function<void()>& job);
  // Waits until every job handed in so far has run.
  void WaitIdle();
  // WaitIdle, then runs here every `apply` that is still to run, in order. For the GUI thread
  // when it must have the outcome now (a window about to go, a test's check).
  void Settle();
  // Runs the applies of the reads that have finished, in order. The GUI thread's event loop
  // does it when the worker posts that a read finished.
  void DeliverApplies();
  // Wakes the worker for the jobs handed in so far. The GUI thread's event loop does it after
  // the first Post since the last wake-up; Run and WaitIdle do it themselves.
  void WakeForJobs();

  // Reads handed in ahead run at the worker's next slot when on; when off (the default, and what
  // tests that fire ticks by hand keep) each runs when its tick releases it, as a Post would.
  void SetReadAhead(bool on);
  using Ticket = std::uint64_t;
  // Hands in the read for a page's next tick, `period` after the one now, and its apply, which
  // runs only once Release says that tick has come.
  Ticket PostAhead(std::chrono::milliseconds period, std::function<void()> read,
                   std::function<void()> apply);
  // The tick a read was handed in for has come: its apply runs here and now if it has been
  // read; otherwise the read runs next and its apply follows as a Post's does.
  void Release(Ticket ticket);
  // For a page that goes before the tick: drops the read and its apply. If it is being read,
  // waits for the read to end.
  void Cancel(Ticket ticket);
  // How long a timer of `period` waits for its next tick: the next slot plus the lead while the
  // program's worker reads ahead at that period, else `period` itself.
  static int MsToNextTick(int periodMs);

  // The thread the jobs run on; library calls belong there.
  std::thread::id ThreadId() const { return m_thread.get_id(); }

 private:
  using Clock = std::chrono::steady_clock;
  struct Job {
    std::function<void()> read;
    std::function<void()> apply;
    Ticket ticket = 0;  // handed in ahead
  };
  void Loop();
  // Queues a job to read; true when the GUI thread has yet to announce the jobs to the worker.
  bool QueueLocked(Job job);
  void AnnounceJobs();
  // The slot's reads join the queue; the clock stops when no page handed one in for it.
  void StartSlot(Clock::time_point now);
  // After a job handed in ahead has been read: its apply waits for its tick unless the tick has
  // already come.
  void FinishAhead(Job& job, Clock::time_point now);
  int MsToTickLocked(std::chrono::milliseconds period);

  // Lives on the GUI thread; the worker posts it an event when a read has finished. What the
  // read produced passes through m_finished, under m_mutex, not through the event.
  std::unique_ptr<QObject> m_receiver;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_idle;
  std::condition_variable m_jobDone;
  std::deque<Job> m_jobs;
  std::deque<std::function<void()>> m_finished;  // applies of finished reads, for the GUI thread
  int m_unfinished = 0;  // queued or running
  // Reading ahead.
  bool m_readAhead = false;
  Ticket m_lastTicket = 0;
  std::deque<Job> m_ahead;  // for the next slot, or, reading ahead off, for their ticks
  std::map<Ticket, std::function<void()>> m_held;  // read, waiting for their ticks
  std::set<Ticket> m_released;  // released while queued or being read
  Ticket m_running = 0;  // the ticket of the job being read
  std::optional<Clock::time_point> m_slot;  // the clock's next slot while it runs
  Clock::time_point m_slotStarted;
  std::chrono::milliseconds m_period{0};
  std::chrono::milliseconds m_lead{0};
  bool m_wakePending = false;  // jobs handed in whose wake-up the GUI thread has still to give
  bool m_appliesAnnounced = false;  // the GUI thread was told of applies it has not begun
  bool m_stopping = false;
  std::thread m_thread;  // last: started when everything it uses is there
};

// A page's read for its next tick, handed to the program's worker ahead of the tick until the
// tick releases it.
class NextRead {
 public:
  // Hands in the read for the tick `period` from now, in place of one not yet released.
  void HandIn(std::chrono::milliseconds period, SensorRead read);
  // The tick has come: releases the read handed in for it (its apply may run at once). False
  // when there is none.
  bool Release();
  // Drops the read, for a page that goes or whose tick wants another read.
  void Cancel();

 private:
  std::optional<SensorWorker::Ticket> m_ticket;
};

}  // namespace monitor
