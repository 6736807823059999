// SensorWorker, the one thread of the monitor program that calls the sensor library. A reading
// may take many port accesses (an SMBus wait alone is thousands of status reads) or a round trip
// to the hardware service, so the windows hand their library calls to this thread and apply what
// it read when it is done; the event loop goes on meanwhile. Jobs run one at a time in the order
// they were handed in, so each job's calls reach the library together and in order.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QObject;

namespace monitor {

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

  // The thread the jobs run on; library calls belong there.
  std::thread::id ThreadId() const { return m_thread.get_id(); }

 private:
  struct Job {
    std::function<void()> read;
    std::function<void()> apply;
  };
  void Loop();

  // Lives on the GUI thread; the worker posts it an event when a read has finished. What the
  // read produced passes through m_finished, under m_mutex, not through the event.
  std::unique_ptr<QObject> m_receiver;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_idle;
  std::deque<Job> m_jobs;
  std::deque<std::function<void()>> m_finished;  // applies of finished reads, for the GUI thread
  int m_unfinished = 0;  // queued or running
  bool m_wakePending = false;  // jobs handed in whose wake-up the GUI thread has still to give
  bool m_appliesAnnounced = false;  // the GUI thread was told of applies it has not begun
  bool m_stopping = false;
  std::thread m_thread;  // last: started when everything it uses is there
};

}  // namespace monitor
