/*
 * Exercises tasks and the scheduler that runs their continuations. A TaskImpl is the producing
 * end, completed once with a value or an exception; Task handles read that outcome or chain
 * functions to it with `then`. Those functions are posted to the scheduler and their own outcome
 * completes the next task, whereas callbacks given to `add_continuation` run on the thread that
 * completes the task, or at once if it is already complete. When the scheduler stops, jobs still
 * queued are dropped and their tasks fail, so a waiting `get` still ends.
 */
#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <mutex>
#include <thread>

#include "orvo/log/capture_sink.hpp"
#include "vexa/common/jsonrpc/io_service_task_scheduler.hpp"
#include "vexa/common/bulkdata/hdf5_archive_exception.hpp"
#include "vexa/common/jsonrpc/task.hpp"

namespace {
using namespace vexa::common::jsonrpc;
using namespace std::chrono_literals;

class Continuations : public ::testing::Test {
protected:
  // Declared first because members are built in order: `source` needs the scheduler, and `task` is
  // a handle to the state in `source`. Tests complete `source` and read through `task`.
  std::shared_ptr<IOServiceTaskScheduler> scheduler = std::make_shared<IOServiceTaskScheduler>(2);
  std::shared_ptr<TaskImpl<int>> source = std::make_shared<TaskImpl<int>>(scheduler);
  Task<int> task{source};
};

TEST_F(Continuations, ValueTravelsThroughTwoThens) {
  // 3 becomes 4 in the first function and "8" in the second, which also changes the result type
  // from int to string.
  auto result = task.then([](int v) { return v + 1; }).then([](int v) { return std::to_string(v * 2); });
  source->set_value(3);
  EXPECT_EQ(result.get(), "8");
}

TEST_F(Continuations, ExceptionOfAnUnpackReachesEveryGet) {
  auto result = task.then([](int) -> int { throw std::out_of_range("bad row"); }).then([](int v) { return v; });
  source->set_value(1);
  // Asks twice because the exception must stay stored: the first `get` may not use it up. It also
  // has to pass through the second `then`, whose function has no value to work on.
  for (int i = 0; i < 2; ++i) {
    try {
      result.get();
      ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "bad row");
    }
  }
}

TEST_F(Continuations, SourceFailureSkipsTheFunction) {
  bool called = false;
  auto result = task.then([&](int v) {
    called = true;
    return v;
  });
  source->set_exception(std::make_exception_ptr(std::runtime_error("load failed")));
  // `get` waits for the chained task to complete, so `called` is read only after its continuation
  // has been dealt with.
  EXPECT_THROW(result.get(), std::runtime_error);
  EXPECT_FALSE(called);
}

TEST_F(Continuations, RegistrationAfterCompletionRunsAtOnce) {
  source->set_value(5);
  EXPECT_EQ(task.then([](int v) { return v * 3; }).get(), 15);
  std::thread::id ran_on;
  // The callback has run by the time add_continuation returns, so `ran_on` can be read without
  // waiting.
  source->add_continuation([&] { ran_on = std::this_thread::get_id(); });
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST_F(Continuations, RunInRegistrationOrderOutsideTheLock) {
  std::vector<int> order;
  for (int i = 0; i < 3; ++i)
    source->add_continuation([&, i] {
      order.push_back(i);
      // Registering from inside a continuation would deadlock if the lock were held.
      if (i == 0) source->add_continuation([&] { order.push_back(10); });
    });
  source->set_value(1);
  // Callback 0 registers another one while the source is already complete, so 10 is added at once,
  // before callbacks 1 and 2 get their turn.
  EXPECT_EQ(order, (std::vector<int>{0, 10, 1, 2}));
  // An empty function is refused at registration instead of failing later, when it would be
  // called.
  EXPECT_THROW(source->add_continuation({}), std::bad_function_call);
}

TEST_F(Continuations, SecondCompletionThrowsAndKeepsTheFirst) {
  source->set_value(1);
  EXPECT_THROW(source->set_value(2), std::future_error);
  EXPECT_THROW(source->set_exception(std::make_exception_ptr(std::runtime_error("late"))),
               std::future_error);
  EXPECT_EQ(task.get(), 1);
}

TEST_F(Continuations, SeveralWaitersGetTheValue) {
  std::vector<std::future<int>> waiters;
  // launch::async gives each waiter its own thread. Some may call `get` before the value is set
  // and some after; both must receive it.
  for (int i = 0; i < 4; ++i) waiters.push_back(std::async(std::launch::async, [&] { return task.get(); }));
  source->set_value(9);
  for (auto& waiter : waiters) {
    ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(waiter.get(), 9);
  }
}

// The last reader of a large result takes it instead of copying it: the
// storage it gets is the one the continuation produced, and what is left
// behind is the moved-from value. A failure is rethrown as by `get`.
TEST_F(Continuations, TakeHandsOverTheValueItselfAndRethrowsAFailure) {
  const double* produced = nullptr;
  auto result = task.then([&](int v) {
    std::vector<double> values(1000, v);
    // Remembers where the elements live. Moving a vector keeps that address and copying does not,
    // so comparing it after `take` shows whether a copy was made.
    produced = values.data();
    return values;
  });
  source->set_value(4);
  const std::vector<double> taken = result.take();
  EXPECT_EQ(taken, std::vector<double>(1000, 4.0));
  EXPECT_EQ(taken.data(), produced);
  EXPECT_TRUE(result.get().empty());

  auto failed = task.then([](int) -> std::vector<double> { throw std::out_of_range("bad row"); });
  try {
    failed.take();
    ADD_FAILURE() << "no exception";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "bad row");
  }
}

TEST(Task, EmptyHandleFailsWithNoState) {
  const Task<int> empty;
  EXPECT_FALSE(empty.valid());
  // Each of the three ways to use a handle must throw the same error when there is no state behind
  // it.
  for (const auto& action : std::vector<std::function<void()>>{
           [&] { empty.get(); }, [&] { empty.take(); },
           [&] { empty.then([](int v) { return v; }); }}) {
    try {
      action();
      ADD_FAILURE() << "no exception";
    } catch (const std::future_error& e) {
      EXPECT_EQ(e.code(), std::future_errc::no_state);
    }
  }
}

TEST(Task, ReceivedBytesBecomeAnArchiveOrAnError) {
  auto scheduler = std::make_shared<IOServiceTaskScheduler>(2);
  auto archive = std::make_shared<TaskImpl<vexa::common::bulkdata::Hdf5IArchive>>(scheduler);
  // Bytes that are no HDF5 image do not make this call throw; the failure is stored and comes out
  // of `get`.
  archive->set_received_result({'n', 'o', 'p', 'e'});
  EXPECT_THROW(Task(archive).get(), vexa::common::bulkdata::Hdf5ArchiveException);
  auto number = std::make_shared<TaskImpl<int>>(scheduler);
  // An int task does not read received bytes, not even a digit: `get` reports a logic_error.
  number->set_received_result({'1'});
  EXPECT_THROW(Task(number).get(), std::logic_error);
}

TEST(Scheduler, DroppedJobsCompleteTheirTasksWithSchedulerStopped) {
  auto scheduler = std::make_shared<IOServiceTaskScheduler>(2);
  // Both threads busy, so the continuation below stays queued until stop.
  std::latch started(2);
  std::promise<void> release;
  // A shared future, copied into both jobs, so a single set_value lets both go on.
  auto released = release.get_future().share();
  for (int i = 0; i < 2; ++i)
    scheduler->post([&started, released] {
      started.count_down();
      released.wait();
    });
  // Waits until both jobs have really started; before that, a free thread could pick up the
  // continuation and run it.
  started.wait();
  auto source = std::make_shared<TaskImpl<int>>(scheduler);
  auto queued = Task<int>(source).then([](int v) { return v; });
  source->set_value(1);
  // Stopping runs on its own thread because it may have to wait for the two blocked jobs. They are
  // released only once stopped() is true; released earlier, a thread could run the queued
  // continuation instead of dropping it.
  std::thread stopper([&] { scheduler->stop(); });
  while (!scheduler->stopped()) std::this_thread::yield();
  release.set_value();
  stopper.join();
  EXPECT_TRUE(queued.is_ready());
  try {
    queued.get();
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "scheduler stopped");
  }
  // After stop, new continuations are dropped at once.
  auto late = Task<int>(source).then([](int v) { return v; });
  EXPECT_THROW(late.get(), std::runtime_error);
  bool dropped = false;
  // The second function is called in place of a dropped job, and before `post` returns, as the
  // check right after it relies on.
  scheduler->post([] {}, [&] { dropped = true; });
  EXPECT_TRUE(dropped);
}

TEST(Scheduler, AnEscapingExceptionIsLoggedAndTheThreadGoesOn) {
  orvo::log::CaptureSink sink;
  auto scheduler = std::make_shared<IOServiceTaskScheduler>(2);
  // Four throwing jobs for two threads: if an exception ended its thread, none would be left for
  // the jobs posted next.
  for (int i = 0; i < 4; ++i) scheduler->post([] { throw std::runtime_error("job broke"); });
  std::promise<bool> later;
  // Only the last job sets the promise, since setting it a second time would throw.
  for (int i = 0; i < 4; ++i) scheduler->post([&, i] { if (i == 3) later.set_value(scheduler->in_scheduler_thread()); });
  auto done = later.get_future();
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(done.get());
  scheduler->stop();
  EXPECT_TRUE(sink.contains(orvo::log::error, "Task scheduler: exception escaped a job: job broke"));
  EXPECT_GE(scheduler->n_threads(), 2u);
  // Asking for one thread still gives two.
  EXPECT_EQ(IOServiceTaskScheduler(1).n_threads(), 2u);
}

}  // namespace
