#pragma once
/// The thread pool that loads task inputs and runs their continuations.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace boost::asio {
class io_context;
}

namespace vexa::common::jsonrpc {

/// An `io_context` served by at least two threads, kept alive by a work guard
/// until `stop`. A job that never runs (posted after `stop`, or still queued
/// when `stop` drops the queue) calls its drop handler instead, so a task that
/// waits for it fails rather than waiting forever. An exception escaping a job
/// is logged and the thread goes on.
///
/// Own it by `std::shared_ptr`: `wrap` keeps only a weak reference.
class IOServiceTaskScheduler : public std::enable_shared_from_this<IOServiceTaskScheduler> {
public:
  using Job = std::function<void()>;

  /// Starts `n_threads` threads, at least two, so a continuation never waits
  /// for a job queued behind it on a single thread.
  explicit IOServiceTaskScheduler(std::size_t n_threads = 2);
  /// Stops (see `stop`).
  ~IOServiceTaskScheduler();
  IOServiceTaskScheduler(const IOServiceTaskScheduler&) = delete;
  IOServiceTaskScheduler& operator=(const IOServiceTaskScheduler&) = delete;

  /// Queues `job`; `on_drop` runs (in the calling or the stopping thread)
  /// when the job will never run.
  void post(Job job, Job on_drop = {});

  /// A callable that posts `job` when called. When the callable is destroyed
  /// without having been called, or the scheduler is gone, `on_drop` runs.
  std::function<void()> wrap(Job job, Job on_drop = {});

  /// Stops taking jobs, lets running jobs end, joins the threads and drops
  /// the jobs still queued. Idempotent.
  void stop();

  bool stopped() const;
  std::size_t n_threads() const { return n_threads_; }
  /// True on one of this scheduler's threads.
  bool in_scheduler_thread() const;

  struct PendingJob;

private:
  void post_pending(const std::shared_ptr<PendingJob>& pending);

  mutable std::mutex mutex_;
  bool stopped_ = false;
  std::shared_ptr<boost::asio::io_context> context_;
  std::shared_ptr<void> work_guard_;
  std::vector<std::thread> threads_;
  std::size_t n_threads_;
};

}  // namespace vexa::common::jsonrpc
