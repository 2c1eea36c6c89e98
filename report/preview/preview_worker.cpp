/*
 * Runs one job at a time on its own thread and keeps its outcome for the window. start() ends the
 * previous job before it resets the shared fields. The thread stores an exception in error_ before
 * it sets done_, and finish() reads error_ only after the join, so error_ itself needs no lock.
 */
#include "report/preview/preview_worker.h"

#include <utility>

#include "report/pages/prepared_report.h"

namespace kw::report {

PreviewWorker::~PreviewWorker() { stop(); }

void PreviewWorker::start(Job job) {
  stop();
  cancel_ = false;
  error_ = nullptr;
  done_ = false;
  thread_ = std::thread([this, job = std::move(job)] {
    try {
      job(cancel_);
    } catch (...) {
      error_ = std::current_exception();
    }
    {
      // Under the lock, so that await() cannot miss the signal between its check and its
      // sleep.
      std::lock_guard<std::mutex> lock(mutex_);
      done_.store(true, std::memory_order_release);
    }
    doneSignal_.notify_all();
  });
}

void PreviewWorker::cancel() {
  if (thread_.joinable()) cancel_ = true;
}

bool PreviewWorker::await(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return doneSignal_.wait_for(lock, timeout, [this] { return done(); });
}

PreviewWorker::End PreviewWorker::finish() {
  if (thread_.joinable()) thread_.join();
  End end;
  std::exception_ptr error = std::exchange(error_, nullptr);
  if (!error) return end;
  // Rethrowing tells the stored exception's type apart: Cancelled becomes stopped, anything else
  // stays in error.
  try {
    std::rethrow_exception(error);
  } catch (const Cancelled&) {
    end.stopped = true;
  } catch (...) {
    end.error = error;
  }
  return end;
}

void PreviewWorker::stop() {
  cancel();
  if (thread_.joinable()) thread_.join();
  error_ = nullptr;
}

}  // namespace kw::report
