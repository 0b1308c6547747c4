#pragma once
/// Asynchronous results whose continuations run on the task scheduler.
///
/// A `Task<T>` is a handle to a shared `TaskImpl<T>`: a promise with a
/// shared future, so several threads may wait in `get`. `then` chains a
/// function that runs as a scheduler job once the source is complete.

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "vexa/common/bulkdata/hdf5_iarchive.hpp"
#include "vexa/common/jsonrpc/io_service_task_scheduler.hpp"

namespace vexa::common::jsonrpc {

/// How a received result (the raw bytes of a download) becomes a `T`.
/// Only types with a specialisation can be completed that way.
template <class T>
struct ReceivedResult {
  static constexpr bool convertible = false;
};

template <>
struct ReceivedResult<bulkdata::Hdf5IArchive> {
  static constexpr bool convertible = true;
  static bulkdata::Hdf5IArchive convert(std::vector<char> bytes) {
    return bulkdata::Hdf5IArchive(std::move(bytes));
  }
};

template <class T>
class TaskImpl : public std::enable_shared_from_this<TaskImpl<T>> {
public:
  using Continuation = std::function<void()>;

  explicit TaskImpl(std::shared_ptr<IOServiceTaskScheduler> scheduler)
      : scheduler_(std::move(scheduler)), future_(promise_.get_future().share()) {}
  virtual ~TaskImpl() = default;
  TaskImpl(const TaskImpl&) = delete;
  TaskImpl& operator=(const TaskImpl&) = delete;

  /// Completes with `value` and runs the continuations, outside the lock, in
  /// registration order. A second completion throws `std::future_error`
  /// (promise_already_satisfied) and keeps the first outcome.
  virtual void set_value(T value) {
    complete([&] { promise_.set_value(std::move(value)); });
  }

  /// Completes with `error`; otherwise as `set_value`.
  virtual void set_exception(std::exception_ptr error) {
    complete([&] { promise_.set_exception(error); });
  }

  /// Completes from downloaded bytes: converts them to `T` and calls
  /// `set_value`, or `set_exception` when the conversion throws.
  virtual void set_received_result(std::vector<char> bytes) {
    if constexpr (ReceivedResult<T>::convertible) {
      std::optional<T> value;
      try {
        value.emplace(ReceivedResult<T>::convert(std::move(bytes)));
      } catch (...) {
        set_exception(std::current_exception());
        return;
      }
      set_value(std::move(*value));
    } else {
      set_exception(std::make_exception_ptr(
          std::logic_error("TaskImpl: no conversion from a received result to this type")));
    }
  }

  /// Registers `continuation`; runs it at once, in this thread, when the task
  /// is already complete. An empty continuation throws `std::bad_function_call`.
  void add_continuation(Continuation continuation) {
    if (!continuation) throw std::bad_function_call();
    {
      std::lock_guard lock(mutex_);
      if (!complete_) {
        continuations_.push_back(std::move(continuation));
        return;
      }
    }
    continuation();
  }

  /// Waits for completion; returns a copy of the value or rethrows the error.
  T get() const { return future_.get(); }

  /// Waits for completion; moves the value out or rethrows the error. For
  /// the value's only reader: a large result is handed over instead of
  /// copied, and any later `get` or `take` sees the moved-from value.
  T take() {
    // The shared state holds the value as a non-const object; only the
    // future's accessor is const.
    return std::move(const_cast<T&>(future_.get()));
  }

  bool is_ready() const {
    std::lock_guard lock(mutex_);
    return complete_;
  }

  const std::shared_ptr<IOServiceTaskScheduler>& scheduler() const { return scheduler_; }

private:
  template <class Store>
  void complete(Store store) {
    std::vector<Continuation> ready;
    {
      std::lock_guard lock(mutex_);
      if (complete_) throw std::future_error(std::future_errc::promise_already_satisfied);
      store();
      complete_ = true;
      ready.swap(continuations_);
    }
    for (auto& continuation : ready) continuation();
  }

  std::shared_ptr<IOServiceTaskScheduler> scheduler_;
  std::promise<T> promise_;
  std::shared_future<T> future_;
  mutable std::mutex mutex_;
  bool complete_ = false;
  std::vector<Continuation> continuations_;
};

template <class T>
class Task {
public:
  using value_type = T;

  /// An empty handle: `get` and `then` throw `std::future_error` (no_state).
  Task() = default;
  explicit Task(std::shared_ptr<TaskImpl<T>> impl) : impl_(std::move(impl)) {}

  bool valid() const { return impl_ != nullptr; }
  bool is_ready() const { return state().is_ready(); }

  /// Waits; returns a copy of the value or rethrows the stored exception.
  T get() const { return state().get(); }

  /// Waits; moves the value out (see `TaskImpl::take`) or rethrows.
  T take() const { return state().take(); }

  /// Chains `f` (taking a `T` by value) as a scheduler job after this task.
  /// The returned task holds `f`'s result or what it threw; when the job is
  /// dropped by a stopping scheduler it holds a "scheduler stopped" error.
  template <class F>
  auto then(F f) const -> Task<std::decay_t<std::invoke_result_t<F&, T>>> {
    using R = std::decay_t<std::invoke_result_t<F&, T>>;
    static_assert(!std::is_void_v<R>, "a continuation must return a value");
    const auto& scheduler = state().scheduler();
    auto next = std::make_shared<TaskImpl<R>>(scheduler);
    auto job = [next, source = impl_, f = std::move(f)]() mutable {
      try {
        next->set_value(f(source->get()));
      } catch (...) {
        fail_quietly(*next, std::current_exception());
      }
    };
    auto drop = [next] {
      fail_quietly(*next, std::make_exception_ptr(std::runtime_error("scheduler stopped")));
    };
    impl_->add_continuation(scheduler->wrap(std::move(job), std::move(drop)));
    return Task<R>(next);
  }

  const std::shared_ptr<TaskImpl<T>>& impl() const { return impl_; }

private:
  template <class U>
  static void fail_quietly(TaskImpl<U>& task, std::exception_ptr error) {
    try {
      task.set_exception(std::move(error));
    } catch (const std::future_error&) {
      // already complete: the first outcome stands
    }
  }

  TaskImpl<T>& state() const {
    if (!impl_) throw std::future_error(std::future_errc::no_state);
    return *impl_;
  }

  std::shared_ptr<TaskImpl<T>> impl_;
};

}  // namespace vexa::common::jsonrpc
