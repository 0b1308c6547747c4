// The worker through ZeroMQ with an in-process worker and TestController.

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <zmq.hpp>

#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "vexa/common/testing/echo_transforms.hpp"
#include "vexa/common/testing/test_controller.hpp"
#include "worker_test_support.hpp"

namespace {
using namespace vexa::common;
using namespace vexa::common::testing;
using namespace std::chrono_literals;

// Runs a worker inside the test process and drives it through a controller over sockets, checking
// the messages that come back. The usual path is to start the worker, wait for its hello, send a
// request, wait for the reply with the same id, and then fetch the output that the reply
// announces. Fixture tests get a new controller each, while tests that need their own task type
// build a controller locally. Where a request must stay in flight, it sleeps far longer than any
// wait here, and the test often waits for its acceptance before the next step. The closing set-up
// tests construct the worker directly, without a controller.
constexpr Timeout wait_bound = 20s;

// The drain timeout of 3 s lies well under the 20 s wait bound, so a full drain still fits within
// one wait. Tests that need a request to stay queued lower the runner threads to 1.
worker::WorkerOptions quick_options() {
  worker::WorkerOptions options;
  options.heartbeat_ms = 5000;
  options.drain_timeout_ms = 3000;
  options.scheduler_threads = 2;
  options.runner_threads = 2;
  return options;
}

class WorkerTest : public ::testing::Test {
protected:
  // Options take effect only here, so tests change their copy first and then call this. The ASSERT
  // leaves only this helper, not the calling test, and it needs the void return type.
  void start(worker::WorkerOptions options = quick_options(),
             worker::TaskFactory factory = echo_factory()) {
    controller.start_worker(std::move(factory), options, "w-1");
    hello = controller.wait_hello(wait_bound);
    ASSERT_TRUE(hello);
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. Without a reply
  // it returns a null value, so the caller's comparison of a field such as "type" fails normally
  // instead of dereferencing an empty optional.
  Json::Value reply_to(const Json::Value& request) {
    EXPECT_TRUE(controller.send_request(request));
    auto reply = controller.wait_reply(request["id"].asString(), wait_bound);
    EXPECT_TRUE(reply) << "no reply to " << request["id"];
    return reply.value_or(Json::Value());
  }
  // Matches on both type and id, so the acceptance of another request in flight does not satisfy
  // it.
  void expect_accepted(const std::string& id) {
    EXPECT_TRUE(controller.wait_message(
        [&](const Json::Value& m) { return m["type"] == "accepted" && m["id"] == id; }, wait_bound));
  }

  // GoogleTest builds a new fixture for each test, so ids and unfetched outputs do not carry over
  // from one test to the next.
  TestController controller;
  // Empty until start() has run; tests dereference it only after that.
  std::optional<Json::Value> hello;
};

TEST_F(WorkerTest, SumIsAnsweredAndItsOutputFetchedOnce) {
  start();
  EXPECT_EQ((*hello)["uid"], "w-1");
  EXPECT_EQ((*hello)["setting"], 5000);
  EXPECT_EQ((*hello)["pid"].asInt64(), ::getpid());
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test. The port after the colon is left open.
  EXPECT_EQ((*hello)["data_endpoint"].asString().rfind("tcp://127.0.0.1:", 0), 0u);

  // 1 + 2 + 3.5 gives the 6.5 expected in the fetched dataset.
  const Json::Value reply = reply_to(sum_request("s1", {1, 2, 3.5}));
  ASSERT_EQ(reply["type"], "result") << reply;
  expect_accepted("s1");
  const auto fetched = controller.fetch(reply["archive"].asString(), wait_bound);
  ASSERT_TRUE(fetched.ok) << fetched.error;
  // The size is announced twice, in the fetch header and in the reply, and both must equal the
  // number of bytes that arrived.
  EXPECT_EQ(fetched.header["bytes"].asUInt64(), fetched.image.size());
  EXPECT_EQ(reply["bytes"].asUInt64(), fetched.image.size());
  EXPECT_EQ(read_doubles(bulkdata::Hdf5IArchive(fetched.image), "sum"), std::vector<double>{6.5});

  // The first fetch uses up the output, so asking again by request id must be refused with a
  // message naming that id.
  const auto again = controller.fetch("s1", wait_bound);
  EXPECT_FALSE(again.ok);
  EXPECT_NE(again.error.find("no output for id 's1'"), std::string::npos);
}

TEST_F(WorkerTest, ARequestIsSentAsARequestAndTheCallersTreeIsLeftAsItWas) {
  start();
  const Json::Value plain = sum_request("t1", {1, 2});
  // An independent copy taken before sending; comparing against it afterwards reveals any field
  // added to the caller's tree.
  const Json::Value plain_before = plain;
  EXPECT_EQ(reply_to(plain)["type"], "result");
  EXPECT_EQ(plain, plain_before);

  // A request that names another type is still sent as a request.
  Json::Value typed = sum_request("t2", {3});
  typed["type"] = "cancel";
  const Json::Value reply = reply_to(typed);
  ASSERT_EQ(reply["type"], "result") << reply;
  // The request was answered with a result, yet the caller's tree still says "cancel", so the type
  // was not replaced in place.
  EXPECT_EQ(typed["type"], "cancel");
  const auto fetched = controller.fetch(reply["archive"].asString(), wait_bound);
  ASSERT_TRUE(fetched.ok) << fetched.error;
  EXPECT_EQ(read_doubles(bulkdata::Hdf5IArchive(fetched.image), "sum"), std::vector<double>{3.0});
}

TEST_F(WorkerTest, SixteenPipelinedFetchesAllArriveIntactAndMatchedById) {
  start();
  // The test asks for only one fetch itself, the unknown id; the other sixteen come from this
  // switch. It is set before the requests go out so that no result can arrive ahead of it.
  controller.fetch_each_result(true);
  constexpr int n = 16;
  // Each request has its own sum, i + 0.5, so p3 must yield 3.5. An output delivered under the
  // wrong id would show up as a wrong value.
  for (int i = 0; i < n; ++i)
    ASSERT_TRUE(controller.send_request(sum_request("p" + std::to_string(i), {double(i), 0.5})));
  // An unknown id among them is answered in turn without upsetting the rest.
  controller.request_fetch("nobody");
  // Keyed by id because the answers may come in any order. A duplicate would overwrite its entry
  // and leave fewer than sixteen sums.
  std::map<std::string, double> sums;
  std::string refused;
  // Seventeen answers are due: sixteen outputs and one refusal.
  for (int i = 0; i < n + 1; ++i) {
    const auto fetched = controller.wait_any_fetch(wait_bound);
    ASSERT_TRUE(fetched) << "after " << i << " fetches";
    const std::string id = fetched->header["id"].asString();
    if (!fetched->ok) {
      EXPECT_EQ(id, "nobody");
      refused = fetched->error;
      continue;
    }
    EXPECT_EQ(fetched->header["bytes"].asUInt64(), fetched->image.size());
    const auto values = read_doubles(bulkdata::Hdf5IArchive(fetched->image), "sum");
    ASSERT_EQ(values.size(), 1u);
    sums[id] = values[0];
  }
  ASSERT_EQ(sums.size(), std::size_t(n));
  for (int i = 0; i < n; ++i) EXPECT_EQ(sums["p" + std::to_string(i)], i + 0.5) << i;
  EXPECT_NE(refused.find("no output for id 'nobody'"), std::string::npos) << refused;
}

TEST_F(WorkerTest, EveryFailureKindIsReportedWithItsStage) {
  start();
  // The transform name is unknown, so the failure belongs to creating the task. The rows below
  // fail later, inside a task that exists, and report the stage "run".
  const Json::Value unknown = reply_to(make_request("f", "kest_nothing"));
  EXPECT_EQ(unknown["type"], "error");
  EXPECT_EQ(unknown["stage"], "create");
  EXPECT_EQ(unknown["kind"], "runtime");
  EXPECT_EQ(unknown["message"], "Unknown transformkest_nothing");

  struct Row {
    const char* thrown;
    const char* kind;
  };
  int n = 0;
  // Each row pairs what the task throws with the kind to be reported. Two rows differ: "write" is
  // reported as "archive", and "unknown" as "other".
  for (const Row row : {Row{"runtime", "runtime"}, Row{"io", "io"}, Row{"cancelled", "cancelled"},
                        Row{"archive", "archive"}, Row{"write", "archive"}, Row{"other", "other"},
                        Row{"unknown", "other"}}) {
    SCOPED_TRACE(row.thrown);
    // The counter gives each request its own id, k0 to k6, so a reply cannot be taken for that of
    // an earlier row.
    const Json::Value reply =
        reply_to(make_request("k" + std::to_string(n++), "throw", params_of("kind", row.thrown)));
    EXPECT_EQ(reply["type"], "error");
    EXPECT_EQ(reply["stage"], "run");
    EXPECT_EQ(reply["kind"], row.kind);
  }
  // Callbacks that throw change nothing of the reply.
  Json::Value noisy = sum_request("noisy", {1});
  noisy["params"]["callback_throws"] = true;
  EXPECT_EQ(reply_to(noisy)["type"], "result");
}

TEST_F(WorkerTest, CancelReachesRunningAndQueuedRequestsAndIgnoresUnknownIds) {
  auto options = quick_options();
  // With a single runner, the first sleep occupies it and the second request has to stay in the
  // queue.
  options.runner_threads = 1;
  start(options);
  // The sleep of 60 s is longer than the 20 s wait, so a reply in time can only come from the
  // cancellation.
  ASSERT_TRUE(controller.send_request(make_request("running", "sleep", params_of("ms", 60000))));
  expect_accepted("running");
  ASSERT_TRUE(controller.send_request(make_request("queued", "sleep", params_of("ms", 60000))));
  // Sent before the real cancellations, so any harm done by an unknown id would show in the steps
  // that follow.
  ASSERT_TRUE(controller.cancel("nobody"));
  ASSERT_TRUE(controller.cancel("queued"));
  const auto queued = controller.wait_reply("queued", wait_bound);
  ASSERT_TRUE(queued);
  // The stage tells the two cancellations apart: "queue" for a request that never started, "run"
  // for one that was under way.
  EXPECT_EQ((*queued)["stage"], "queue");
  EXPECT_EQ((*queued)["kind"], "cancelled");
  ASSERT_TRUE(controller.cancel("running"));
  const auto running = controller.wait_reply("running", wait_bound);
  ASSERT_TRUE(running);
  EXPECT_EQ((*running)["stage"], "run");
  EXPECT_EQ((*running)["kind"], "cancelled");
  // A further request succeeds only if the cancelled sleep has given the single runner back.
  EXPECT_EQ(reply_to(sum_request("after", {2}))["type"], "result");
}

TEST_F(WorkerTest, DuplicateIdsAndAFullQueueAreRefused) {
  auto options = quick_options();
  options.runner_threads = 1;
  // One runner and one queue place: "a" runs, "b" fills the queue, and "c" finds no room.
  options.queue_cap = 1;
  start(options);
  ASSERT_TRUE(controller.send_request(make_request("a", "sleep", params_of("ms", 60000))));
  expect_accepted("a");
  ASSERT_TRUE(controller.send_request(make_request("b", "sleep", params_of("ms", 60000))));
  // The queue is already full here, yet the answer must be "duplicate_id" and not "busy", so the
  // id check has to win over the capacity check.
  const Json::Value duplicate = reply_to(make_request("a", "sum"));
  EXPECT_EQ(duplicate["kind"], "duplicate_id");
  EXPECT_EQ(duplicate["stage"], "admit");
  const Json::Value busy = reply_to(make_request("c", "sum"));
  EXPECT_EQ(busy["kind"], "busy");
  // The queued request is cancelled first; otherwise "b" could start on the runner as soon as "a"
  // left it.
  controller.cancel("b");
  controller.cancel("a");
  EXPECT_TRUE(controller.wait_reply("a", wait_bound));
  EXPECT_TRUE(controller.wait_reply("b", wait_bound));
  EXPECT_EQ(reply_to(sum_request("a", {1}))["type"], "result");  // the id is free again
}

TEST_F(WorkerTest, ShutdownCancelsDrainsAndRunReturnsZero) {
  auto options = quick_options();
  options.runner_threads = 1;
  start(options);
  ASSERT_TRUE(controller.send_request(make_request("long", "sleep", params_of("ms", 60000))));
  expect_accepted("long");
  ASSERT_TRUE(controller.send_request(make_request("waiting", "sleep", params_of("ms", 60000))));
  // One request is running and one is queued at this point. Both must still be answered as
  // cancelled before run ends with 0.
  ASSERT_TRUE(controller.shutdown());
  const auto waiting = controller.wait_reply("waiting", wait_bound);
  const auto running = controller.wait_reply("long", wait_bound);
  ASSERT_TRUE(waiting && running);
  EXPECT_EQ((*waiting)["kind"], "cancelled");
  EXPECT_EQ((*running)["kind"], "cancelled");
  EXPECT_EQ(controller.wait_exit(wait_bound), 0);
}

TEST_F(WorkerTest, RequestStopEndsRunWithZero) {
  start();
  ASSERT_TRUE(controller.send_request(make_request("long", "sleep", params_of("ms", 60000))));
  expect_accepted("long");
  // Stops the worker by a direct call instead of a controller message; the exit code must be the
  // same as after a shutdown.
  controller.worker()->request_stop();
  EXPECT_EQ(controller.wait_exit(wait_bound), 0);
}

TEST(WorkerDrain, ATaskIgnoringCancellationIsAnsweredAtTheDrainTimeout) {
  struct Stubborn : worker::Transform {
    using Transform::Transform;
    // Sleeps without looking at cancellation, and for 600 ms against a drain timeout of 200 ms.
    // The answer therefore has to come while this call is still going on.
    void run(bulkdata::Hdf5OArchive&) override { std::this_thread::sleep_for(600ms); }
  };
  auto options = quick_options();
  options.drain_timeout_ms = 200;
  TestController controller;
  // The factory builds the same task whatever the request names, so the transform name "x" below
  // has no meaning.
  controller.start_worker([](auto s, auto p) { return std::make_shared<Stubborn>(s, p); }, options);
  ASSERT_TRUE(controller.wait_hello(wait_bound));
  ASSERT_TRUE(controller.send_request(make_request("stubborn", "x")));
  ASSERT_TRUE(controller.wait_message(
      [](const Json::Value& m) { return m["type"] == "accepted"; }, wait_bound));
  controller.shutdown();
  const auto reply = controller.wait_reply("stubborn", wait_bound);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["kind"], "cancelled");
  EXPECT_NE((*reply)["message"].asString().find("drain timeout"), std::string::npos);
  EXPECT_EQ(controller.wait_exit(wait_bound), 0);
}

TEST_F(WorkerTest, HeartbeatsCarryTheActiveCount) {
  auto options = quick_options();
  options.heartbeat_ms = 50;
  start(options);
  EXPECT_EQ((*hello)["setting"], 50);
  ASSERT_TRUE(controller.send_request(make_request("long", "sleep", params_of("ms", 60000))));
  // The condition on the active count skips heartbeats sent before the request was taken on, which
  // may arrive first at this 50 ms interval.
  const auto beat = controller.wait_message(
      [](const Json::Value& m) { return m["type"] == "heartbeat" && m["active"] == 1; }, wait_bound);
  ASSERT_TRUE(beat);
  EXPECT_EQ((*beat)["uid"], "w-1");
  // Ends the 60 s sleep so that it is not still running when the fixture is torn down.
  controller.cancel("long");
}

TEST_F(WorkerTest, UnfetchedOutputsBeyondTheCapDropTheOldest) {
  // Created before the worker starts, so the warning logged while the requests run is captured.
  orvo::log::CaptureSink sink;
  auto options = quick_options();
  // With room for two, storing o3 pushes out o1, the oldest, while o2 and o3 stay fetchable.
  options.unfetched_output_cap = 2;
  start(options);
  for (const char* id : {"o1", "o2", "o3"}) EXPECT_EQ(reply_to(sum_request(id, {1}))["type"], "result");
  EXPECT_FALSE(controller.fetch("o1", wait_bound).ok);
  EXPECT_TRUE(controller.fetch("o2", wait_bound).ok);
  EXPECT_TRUE(controller.fetch("o3", wait_bound).ok);
  EXPECT_TRUE(sink.contains(orvo::log::warning,
                            "Dropping the unfetched output of request o1: more than 2 outputs wait for fetching"));
}

/// A task that writes `count` doubles (none and a failure when `fail`) and,
/// once it has run, is slow to go: its destructor waits until the gate opens.
struct Gate {
  // Guards both flags. Test and destructor wait on the same condition variable, each for the flag
  // the other sets.
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  bool released = false;
};

struct SlowToRelease : worker::Transform {
  SlowToRelease(std::shared_ptr<jsonrpc::IOServiceTaskScheduler> scheduler,
                std::shared_ptr<worker::TaskProxy> proxy, std::shared_ptr<Gate> gate, std::size_t count,
                bool fail)
      : Transform(std::move(scheduler), std::move(proxy)), gate(std::move(gate)), count(count), fail(fail) {}
  // The wait ends after 10 s even if the gate stays shut, so a failed test cannot block the worker
  // for good. The flag is set in either case.
  ~SlowToRelease() override {
    std::unique_lock lock(gate->mutex);
    gate->changed.wait_for(lock, 10s, [&] { return gate->open; });
    gate->released = true;
    gate->changed.notify_all();
  }
  void run(bulkdata::Hdf5OArchive& oa) override {
    if (fail) throw std::runtime_error("failed on purpose");
    std::vector<double> values(count);
    // The values run from -0.25 to 1007.75 and repeat every 1009 elements. As 1009 is prime, a
    // block shifted by a power of two elements does not line up with the pattern. All values are
    // exact in a double, so the test can compare them with !=.
    for (std::size_t i = 0; i < count; ++i) values[i] = static_cast<double>(i % 1009) - 0.25;
    const hsize_t dims[1] = {count};
    oa.make_dataset("values", 1, dims, H5T_NATIVE_DOUBLE, values.data());
  }
  // Shared with the test, which still reads the flags after the task has been destroyed.
  std::shared_ptr<Gate> gate;
  std::size_t count;
  bool fail;
};

TEST(WorkerReply, TheReplyLeavesBeforeTheTaskIsReleasedAndAnOutputOfMegabytesArrivesWhole) {
  const struct Row {
    const char* id;
    std::size_t count;  // doubles written
    bool fail;
  } rows[] = {
      {"small", 3, false},
      {"megabytes", 700000, false},  // 5.6 MB: several huge pages and a partial one
      {"failing", 0, true},
  };
  // Filled before the worker starts and only read afterwards, so the factory looks rows up without
  // a lock.
  std::map<std::string, Row> by_id;
  for (const Row& row : rows) by_id[row.id] = row;
  // Declared before the controller, as are the map of rows and the mutex, because the factory
  // captures them by reference. Locals are destroyed in reverse order, so they outlive the
  // controller. The factory adds entries while the test reads them, hence the mutex.
  std::map<std::string, std::shared_ptr<Gate>> gates;
  std::mutex gates_mutex;
  TestController controller;
  controller.start_worker(
      [&](auto scheduler, auto proxy) {
        const Row& row = by_id.at(proxy->id);
        auto gate = std::make_shared<Gate>();
        {
          std::lock_guard lock(gates_mutex);
          gates[proxy->id] = gate;
        }
        return std::make_shared<SlowToRelease>(scheduler, proxy, gate, row.count, row.fail);
      },
      quick_options());
  ASSERT_TRUE(controller.wait_hello(wait_bound));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    ASSERT_TRUE(controller.send_request(make_request(row.id, "x")));
    const auto reply = controller.wait_reply(row.id, wait_bound);
    ASSERT_TRUE(reply);
    std::shared_ptr<Gate> gate;
    {
      std::lock_guard lock(gates_mutex);
      // The factory stores the gate before it builds the task, so the entry exists by the time the
      // task's reply arrives.
      gate = gates.at(row.id);
    }
    {
      std::lock_guard lock(gate->mutex);
      // The gate is still shut. Had the reply waited for the destructor, it would have come after
      // the 10 s limit, still within the wait bound, but with this flag set.
      EXPECT_FALSE(gate->released) << "the reply waited for the task to be released";
    }
    if (row.fail) {
      EXPECT_EQ((*reply)["type"], "error");
      EXPECT_EQ((*reply)["message"], "failed on purpose");
    } else {
      ASSERT_EQ((*reply)["type"], "result") << *reply;
      const auto fetched = controller.fetch(row.id, wait_bound);
      ASSERT_TRUE(fetched.ok) << fetched.error;
      EXPECT_EQ(fetched.header["bytes"].asUInt64(), fetched.image.size());
      EXPECT_EQ((*reply)["bytes"].asUInt64(), fetched.image.size());
      const auto values = read_doubles(bulkdata::Hdf5IArchive(fetched.image), "values");
      ASSERT_EQ(values.size(), row.count);
      for (std::size_t i = 0; i < row.count; ++i)
        if (values[i] != static_cast<double>(i % 1009) - 0.25) {
          ADD_FAILURE() << "value " << i << " is " << values[i];
          break;
        }
      // The large output, too, can be fetched only once.
      EXPECT_FALSE(controller.fetch(row.id, wait_bound).ok);
    }
    // The lock is held while the gate opens, and wait_for gives it up so that the destructor can
    // proceed. The next row starts only after this task is released or the wait runs out.
    std::unique_lock lock(gate->mutex);
    gate->open = true;
    gate->changed.notify_all();
    EXPECT_TRUE(gate->changed.wait_for(lock, wait_bound, [&] { return gate->released; }));
  }
}

TEST(WorkerSetUp, BadArgumentsThrowBeforeAnyThreadStarts) {
  struct Row {
    // The last field is text that the exception message must contain, so each rejection has to
    // name the argument at fault.
    std::string uid, uri, host, named;
  };
  const std::string ok_uri = "tcp://127.0.0.1:5555";
  // The row with the zero byte passes its length of 3 explicitly. Built from the literal alone,
  // the string would end at the leading zero and merely repeat the empty uid of the first row.
  for (const Row& row : {Row{"", ok_uri, "127.0.0.1", "uid"},
                         Row{std::string(256, 'u'), ok_uri, "127.0.0.1", "256"},
                         Row{std::string("\0ab", 3), ok_uri, "127.0.0.1", "zero byte"},
                         Row{"w", "", "127.0.0.1", "controller endpoint"},
                         Row{"w", "http://127.0.0.1:5", "127.0.0.1", "http://127.0.0.1:5"},
                         Row{"w", "tcp://127.0.0.1", "127.0.0.1", "tcp://127.0.0.1"},
                         Row{"w", "tcp://127.0.0.1:0", "127.0.0.1", "tcp://127.0.0.1:0"},
                         Row{"w", "tcp://127.0.0.1:99999", "127.0.0.1", "99999"},
                         Row{"w", ok_uri, "", "host"},
                         Row{"w", ok_uri, "host name", "host name"}}) {
    SCOPED_TRACE(row.named);
    try {
      // run() is not called, so the exception has to come from the constructor itself.
      worker::Worker worker(echo_factory(), row.uid, row.uri, row.host, 0, 5000u);
      ADD_FAILURE() << "accepted";
    } catch (const orvo::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(row.named), std::string::npos) << e.what();
    }
  }
  // An empty factory is rejected as well, with the other arguments all valid.
  EXPECT_THROW(worker::Worker({}, "w", ok_uri, "127.0.0.1", 0, 5000u), orvo::runtime_error);
}

TEST(WorkerSetUp, ABusyDataPortFailsRunNamingTheEndpoint) {
  zmq::context_t context;
  zmq::socket_t holder(context, zmq::socket_type::rep);
  // The wildcard lets the system choose a free port, and the socket holds it for the rest of the
  // test.
  holder.bind("tcp://127.0.0.1:*");
  const std::string taken = holder.get(zmq::sockopt::last_endpoint);
  // Takes the digits after the last colon: from an endpoint ending in ":40123" the port is 40123.
  // Searching from the right passes over the colon after "tcp".
  const auto port = static_cast<std::uint16_t>(std::stoi(taken.substr(taken.rfind(':') + 1)));
  // Construction must succeed although the port is taken; the conflict is expected only from
  // run(), outside whose try block an exception would fail the test.
  worker::Worker worker(echo_factory(), "w", "tcp://127.0.0.1:5555", "127.0.0.1", port, 5000u);
  try {
    worker.run();
    ADD_FAILURE() << "bound twice";
  } catch (const orvo::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(taken), std::string::npos) << e.what();
  }
}

TEST(WorkerSetUp, ANonLoopbackDataHostIsWarnedAbout) {
  // Must exist before the worker, since the warning is expected from the constructor; run() is
  // never called.
  orvo::log::CaptureSink sink;
  worker::Worker worker(echo_factory(), "w", "tcp://127.0.0.1:5555", "0.0.0.0", 0, 5000u);
  // Gathered over all records, so the warning may stand anywhere among other messages, but level
  // and text must match in the same record.
  bool warned = false;
  for (const auto& [level, text] : sink.records())
    warned |= level == orvo::log::warning && text.find("without authentication") != std::string::npos;
  EXPECT_TRUE(warned);
}

}  // namespace
