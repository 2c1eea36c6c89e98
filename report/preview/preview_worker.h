// The preview's preparation on a thread of its own, so that the window shows the first pages
// while the rest are prepared. The window starts a job, polls done() from its timer (no
// message crosses threads), and takes the job's end once with finish(). The job reads only
// what it was given and the cancel flag; a set flag is its signal to stop early by throwing
// Cancelled. The thread has always ended when start() (again), stop() or the destructor
// return, so the window may let go of the job's inputs then.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace kw::report {

class PreviewWorker {
 public:
  // The work: prepares pages into a sink it holds and stops, when `cancel` is set, by
  // throwing Cancelled at its next row or page.
  using Job = std::function<void(const std::atomic<bool>& cancel)>;

  // How a job ended: to the end, stopped on request (it threw Cancelled), or with an error.
  struct End {
    bool stopped = false;
    std::exception_ptr error;  // any error but Cancelled; empty otherwise
  };

  PreviewWorker() = default;
  ~PreviewWorker();  // stop()
  PreviewWorker(const PreviewWorker&) = delete;
  PreviewWorker& operator=(const PreviewWorker&) = delete;

  // Runs `job` on a new thread. A job still running is stopped first and its end dropped;
  // so is the end of a job not yet finished. The cancel flag starts cleared.
  void start(Job job);
  // Asks the running job to stop; returns at once. Nothing when no job runs.
  void cancel();
  // Whether a stop was asked of the job started last.
  bool cancelling() const { return cancel_.load(); }
  // Whether no job runs: the last one returned (or none was started). The job's writes
  // before it returned are visible to the caller once this is true.
  bool done() const { return done_.load(std::memory_order_acquire); }
  // Waits up to `timeout` for the job to return; done().
  bool await(std::chrono::milliseconds timeout);
  // Once done: waits for the thread and hands back how the job ended, once (a later call,
  // and a call without a job, returns an end without error). Blocks while the job runs.
  End finish();
  // Cancels the job, waits for its thread and drops its end.
  void stop();

 private:
  std::thread thread_;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> done_{true};
  std::exception_ptr error_;  // written by the job's thread before done_, read after it
  std::mutex mutex_;          // with doneSignal_: await() sleeps until the job returns
  std::condition_variable doneSignal_;
};

}  // namespace kw::report
