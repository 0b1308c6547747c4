#include "vexa/common/jsonrpc/io_service_task_scheduler.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "orvo/log/logger.hpp"

namespace vexa::common::jsonrpc {

namespace {
thread_local const IOServiceTaskScheduler* current_scheduler = nullptr;

void log_escaped(const char* where) {
  try {
    throw;
  } catch (const std::exception& e) {
    ORVO_LOG(error) << "Task scheduler: exception escaped " << where << ": " << e.what();
  } catch (...) {
    ORVO_LOG(error) << "Task scheduler: unknown exception escaped " << where;
  }
}
}  // namespace

struct IOServiceTaskScheduler::PendingJob {
  Job job;
  Job on_drop;
  std::atomic<bool> taken{false};

  PendingJob(Job j, Job d) : job(std::move(j)), on_drop(std::move(d)) {}
  ~PendingJob() {
    if (taken || !on_drop) return;
    try {
      on_drop();
    } catch (...) {
      log_escaped("a drop handler");
    }
  }
  void run() {
    if (taken.exchange(true)) return;
    Job local = std::move(job);
    try {
      local();
    } catch (...) {
      log_escaped("a job");
    }
  }
};

IOServiceTaskScheduler::IOServiceTaskScheduler(std::size_t n_threads)
    : context_(std::make_shared<boost::asio::io_context>()),
      n_threads_(std::max<std::size_t>(2, n_threads)) {
  using Guard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;
  work_guard_ = std::make_shared<Guard>(context_->get_executor());
  threads_.reserve(n_threads_);
  for (std::size_t i = 0; i < n_threads_; ++i) {
    // Each thread holds the context, so a scheduler destroyed from one of its
    // own jobs never frees the context under a running `run`.
    threads_.emplace_back([this, context = context_] {
      current_scheduler = this;
      for (;;) {
        try {
          context->run();
          break;
        } catch (...) {
          log_escaped("the scheduler loop");
        }
      }
      current_scheduler = nullptr;
    });
  }
}

IOServiceTaskScheduler::~IOServiceTaskScheduler() { stop(); }

bool IOServiceTaskScheduler::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

bool IOServiceTaskScheduler::in_scheduler_thread() const { return current_scheduler == this; }

void IOServiceTaskScheduler::post(Job job, Job on_drop) {
  post_pending(std::make_shared<PendingJob>(std::move(job), std::move(on_drop)));
}

void IOServiceTaskScheduler::post_pending(const std::shared_ptr<PendingJob>& pending) {
  std::unique_lock lock(mutex_);
  if (stopped_) return;  // the caller's reference is the last one: it drops
  boost::asio::post(*context_, [pending] { pending->run(); });
}

std::function<void()> IOServiceTaskScheduler::wrap(Job job, Job on_drop) {
  auto pending = std::make_shared<PendingJob>(std::move(job), std::move(on_drop));
  return [weak = weak_from_this(), pending] {
    if (auto self = weak.lock()) self->post_pending(pending);
  };
}

void IOServiceTaskScheduler::stop() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    work_guard_.reset();
    context_->stop();
    threads.swap(threads_);
  }
  for (auto& thread : threads) {
    if (thread.get_id() == std::this_thread::get_id())
      thread.detach();  // the last owner let go inside a job; the thread ends on its own
    else
      thread.join();
  }
  std::shared_ptr<boost::asio::io_context> context;
  {
    std::lock_guard lock(mutex_);
    context.swap(context_);
  }
  // Destroying the context destroys the queued handlers, which fires their
  // drop handlers; those may post again and are dropped at once.
  context.reset();
}

}  // namespace vexa::common::jsonrpc
