// The echo worker and the test client as separate programs.

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "vexa/common/testing/child_process.hpp"
#include "vexa/common/testing/test_controller.hpp"
#include "worker_test_support.hpp"

namespace {
using namespace vexa::common;
using namespace vexa::common::testing;
using namespace std::chrono_literals;

constexpr Timeout wait_bound = 30s;

TEST(ChildWorker, ServesAndEndsWithZeroOnShutdownAndOnSigterm) {
  for (const bool by_signal : {false, true}) {
    SCOPED_TRACE(by_signal ? "SIGTERM" : "shutdown");
    TestController controller;
    controller.spawn(VEXA_ECHO_WORKER, {controller.endpoint(), "--uid", "child", "--data-host", "127.0.0.1"});
    const auto hello = controller.wait_hello(wait_bound);
    ASSERT_TRUE(hello);
    EXPECT_EQ((*hello)["uid"], "child");
    EXPECT_EQ((*hello)["pid"].asInt64(), controller.child_pid());
    ASSERT_TRUE(controller.send_request(sum_request("c1", {1, 1})));
    const auto reply = controller.wait_reply("c1", wait_bound);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["type"], "result");
    if (by_signal)
      signal_process(controller.child_pid(), SIGTERM);
    else
      controller.shutdown();
    EXPECT_EQ(controller.wait_exit(wait_bound), 0);
  }
}

// Replies racing the shutdown: short jobs finish around the moment the
// signal lands, others wait in the queue, some are cancelled first. Each
// request must see exactly one result or error before the process ends.
TEST(ChildWorker, EveryRequestGetsExactlyOneFinalReplyAcrossSigtermRounds) {
  constexpr int rounds = 6;
  constexpr int requests = 10;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TestController controller;
    controller.spawn(VEXA_ECHO_WORKER, {controller.endpoint(), "--uid", "term", "--data-host", "127.0.0.1"});
    ASSERT_TRUE(controller.wait_hello(wait_bound));
    std::vector<std::string> ids;
    for (int i = 0; i < requests; ++i) {
      const std::string id = "r" + std::to_string(i);
      ids.push_back(id);
      // Staggered lengths, shifted per round, so that a different job ends
      // at the signal each time.
      const int ms = (i * 3 + round) % 16;
      ASSERT_TRUE(controller.send_request(make_request(id, "sleep", params_of("ms", ms))));
    }
    controller.cancel("r7");
    controller.cancel("r9");
    // Messages are handled in order: once this one is answered, every
    // request above is admitted and owed a reply.
    ASSERT_TRUE(controller.send_frames({R"({"type":"ping"})"}));
    ASSERT_TRUE(controller.wait_message(
        [](const Json::Value& m) { return m["type"] == "error" && m["id"].isNull(); }, wait_bound));
    if (round % 2 == 1)
      std::this_thread::sleep_for(std::chrono::milliseconds(round));
    signal_process(controller.child_pid(), SIGTERM);
    for (const auto& id : ids) EXPECT_TRUE(controller.wait_reply(id, wait_bound)) << id;
    EXPECT_EQ(controller.wait_exit(wait_bound), 0);
    // Whatever else arrived by now: no request may have a second reply.
    controller.wait_message([](const Json::Value&) { return false; }, 100ms);
    for (const auto& id : ids) EXPECT_FALSE(controller.wait_reply(id, 0ms)) << id;
  }
}

// A crash inside the serving process (as a damaged HDF5 input causes in the
// library) and a hung request: the supervisor starts a new serving process,
// which says hello again and serves the next request; the lost request gets
// no reply, which the controller learns from the new hello.
TEST(SupervisedWorker, RestartsAfterACrashAndAfterAHungRequest) {
  struct Case {
    const char* what;
    Json::Value request;
  };
  const Case cases[] = {
      {"crash", make_request("lost", "crash")},
      {"hang", make_request("lost", "sleep", params_of("ms", 60000))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestController controller;
    controller.spawn(VEXA_ECHO_WORKER, {controller.endpoint(), "--uid", "kept", "--data-host",
                                        "127.0.0.1", "--supervised", "--request-timeout-ms", "300"});
    const auto first = controller.wait_hello(wait_bound);
    ASSERT_TRUE(first);
    // The hello comes from the serving child, not from the supervisor.
    EXPECT_NE((*first)["pid"].asInt64(), controller.child_pid());
    ASSERT_TRUE(controller.send_request(sum_request("before", {1, 2})));
    ASSERT_TRUE(controller.wait_reply("before", wait_bound));

    ASSERT_TRUE(controller.send_request(c.request));
    const auto second = controller.wait_hello(wait_bound);
    ASSERT_TRUE(second);
    EXPECT_EQ((*second)["uid"], "kept");
    EXPECT_NE((*second)["pid"], (*first)["pid"]);
    ASSERT_TRUE(controller.send_request(sum_request("after", {2, 3})));
    const auto after = controller.wait_reply("after", wait_bound);
    ASSERT_TRUE(after);
    EXPECT_EQ((*after)["type"], "result");
    EXPECT_FALSE(controller.wait_reply("lost", 0ms));

    signal_process(controller.child_pid(), SIGTERM);
    EXPECT_EQ(controller.wait_exit(wait_bound), 0);
  }
}

TEST(TestClient, PrintsTheOutputOrTheErrorWithItsExitCode) {
  TempDir dir;
  struct Row {
    const char* request;
    int code;
    const char* printed;
  };
  for (const Row row : {Row{"sum.json", 0, "sum float64 [1]: 7\n"},
                        Row{"unknown_method.json", 2, "error create runtime: Unknown transformkest_nothing\n"}}) {
    SCOPED_TRACE(row.request);
    const std::string out = dir.file(std::string(row.request) + ".out");
    const pid_t pid = spawn_process(
        VEXA_TEST_CLIENT,
        {"--spawn", VEXA_ECHO_WORKER, "--request", std::string(VEXA_REQUEST_DIR) + "/" + row.request,
         "--timeout", "20"},
        out);
    EXPECT_EQ(wait_process(pid, wait_bound), row.code);
    EXPECT_EQ(read_text(out), row.printed);
  }
  const pid_t usage = spawn_process(VEXA_TEST_CLIENT, {"--timeout", "1"}, dir.file("usage.out"));
  EXPECT_EQ(wait_process(usage, wait_bound), 1);
}

}  // namespace
