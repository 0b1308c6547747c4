// The echo worker and the test client as separate programs.

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>

#include "vexa/common/testing/child_process.hpp"
#include "vexa/common/testing/test_controller.hpp"
#include "worker_test_support.hpp"

namespace {
using namespace vexa::common;
using namespace vexa::common::testing;
using namespace std::chrono_literals;

constexpr Timeout wait_bound = 30s;

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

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
