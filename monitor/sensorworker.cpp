// The sensor worker's queue: one thread, jobs in order, applies queued to the GUI thread.
#include "sensorworker.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <cstdio>
#include <exception>
#include <future>

namespace monitor {

SensorWorker& SensorWorker::Instance() {
  static SensorWorker worker;
  return worker;
}

SensorWorker::SensorWorker()
    : m_receiver(std::make_unique<QObject>()), m_thread([this] { Loop(); }) {}

SensorWorker::~SensorWorker() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_one();
  m_thread.join();
}

void SensorWorker::Post(std::function<void()> read, std::function<void()> apply) {
  {
    std::lock_guard lock(m_mutex);
    m_jobs.push_back({std::move(read), std::move(apply)});
    ++m_unfinished;
  }
  m_wake.notify_one();
}

void SensorWorker::Run(const std::function<void()>& job) {
  if (std::this_thread::get_id() == ThreadId()) {
    job();
    return;
  }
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
  finished.get();
}

void SensorWorker::WaitIdle() {
  std::unique_lock lock(m_mutex);
  m_idle.wait(lock, [this] { return m_unfinished == 0; });
}

void SensorWorker::Settle() {
  WaitIdle();
  QCoreApplication::sendPostedEvents(m_receiver.get(), QEvent::MetaCall);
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
    // Queued before the job counts as finished, so that Settle finds it.
    if (job.apply) {
      QMetaObject::invokeMethod(m_receiver.get(), std::move(job.apply), Qt::QueuedConnection);
    }
    job = {};
    lock.lock();
    if (--m_unfinished == 0) m_idle.notify_all();
  }
}

}  // namespace monitor
