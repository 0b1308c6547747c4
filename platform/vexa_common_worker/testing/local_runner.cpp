/*
 * Runs worker requests inside the test process, on its own runner threads and without a network.
 * Starting a request parses it and queues a shared state; a runner takes it, executes it and
 * stores the result, which wakes whoever waits on the handle. Handle and queue share ownership of
 * that state, so a request outlives a dropped handle.
 */
#include "vexa/common/testing/local_runner.hpp"

#include <condition_variable>
#include <mutex>

namespace vexa::common::testing {

// The mutex guards `result` and `image`. The proxy is set before the state is queued and stays
// null if parsing failed.
struct LocalRunner::State {
  std::shared_ptr<worker::TaskProxy> proxy;
  mutable std::mutex mutex;
  mutable std::condition_variable done_cv;
  std::optional<LocalResult> result;
  std::vector<char> image;  // stored by the framework before the outcome is known

  void complete(LocalResult value) {
    std::lock_guard lock(mutex);
    result = std::move(value);
    done_cv.notify_all();
  }
};

void LocalRunner::Handle::cancel() {
  // This only raises a flag; the running transform has to look at it.
  if (state_ && state_->proxy) state_->proxy->cancel_requested = true;
}

std::optional<LocalResult> LocalRunner::Handle::wait(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  // The predicate covers a result stored before the wait began as well as spurious wakeups. The
  // result is copied out, so waiting again gives it again.
  state_->done_cv.wait_for(lock, timeout, [&] { return state_->result.has_value(); });
  return state_->result;
}

LocalRunner::LocalRunner(worker::TaskFactory factory, std::size_t scheduler_threads,
                         std::size_t runner_threads)
    : factory_(std::move(factory)),
      scheduler_(std::make_shared<jsonrpc::IOServiceTaskScheduler>(scheduler_threads)) {
  // At least one runner is started, since otherwise queued requests would never run.
  for (std::size_t i = 0; i < std::max<std::size_t>(1, runner_threads); ++i)
    runners_.emplace_back([this] { runner_loop(); });
}

LocalRunner::~LocalRunner() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    cv_.notify_all();
  }
  // Runners leave only once the queue is empty, so requests still queued are executed first. The
  // scheduler stops after the joins because those requests still use it.
  for (auto& runner : runners_) runner.join();
  scheduler_->stop();
}

LocalRunner::Handle LocalRunner::start(const Json::Value& request) {
  Handle handle;
  handle.state_ = std::make_shared<State>();
  try {
    handle.state_->proxy = worker::parse_request(request);
  } catch (const worker::MessageError& e) {
    LocalResult failed;
    failed.stage = e.info().stage;
    failed.kind = e.info().kind;
    failed.message = e.info().message;
    // A request that cannot be parsed is completed here and never queued, so a wait on its handle
    // returns at once.
    handle.state_->complete(std::move(failed));
    return handle;
  }
  handle.state_->proxy->decompression_budget =
      std::make_shared<bulkdata::DecompressionBudget>(decompression_limit_);
  // The state owns the proxy and the proxy owns this callback; a shared pointer here would close a
  // cycle and the state would never be freed.
  std::weak_ptr<State> weak = handle.state_;
  handle.state_->proxy->store_output = [weak](const std::string&, std::vector<char> image) {
    if (auto state = weak.lock()) {
      std::lock_guard lock(state->mutex);
      state->image = std::move(image);
    }
  };
  std::lock_guard lock(mutex_);
  queue_.push_back(handle.state_);
  cv_.notify_one();
  return handle;
}

std::optional<LocalResult> LocalRunner::run(const Json::Value& request,
                                            std::chrono::milliseconds timeout) {
  // A timeout ends only the wait: the request is not cancelled and keeps its runner busy.
  return start(request).wait(timeout);
}

void LocalRunner::runner_loop() {
  for (;;) {
    std::shared_ptr<State> state;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      // An empty queue after the wait means the runner is stopping.
      if (queue_.empty()) return;
      state = queue_.front();
      queue_.pop_front();
    }
    // Executed without the queue lock, so other runners and new starts are not held up.
    const worker::Outcome outcome = worker::execute_request(factory_, scheduler_, state->proxy, {});
    LocalResult result;
    {
      // This lock must end before complete(), which takes the same non-recursive mutex.
      std::lock_guard lock(state->mutex);
      result.image = std::move(state->image);
    }
    result.ok = outcome.ok;
    result.bytes = outcome.bytes;
    result.callback_fired = state->proxy->callbacks_fired.load() > 0;
    if (!outcome.ok) {
      // The image may have been stored before the failure, so it is dropped here.
      result.image.clear();
      result.stage = outcome.error.stage;
      result.kind = outcome.error.kind;
      result.message = outcome.error.message;
    }
    state->complete(std::move(result));
  }
}

}  // namespace vexa::common::testing
