// The controller goes away and comes back on the same port.

#include <gtest/gtest.h>

#include <thread>

#include "vexa/common/testing/echo_transforms.hpp"
#include "vexa/common/testing/test_controller.hpp"
#include "worker_test_support.hpp"

namespace {
using namespace vexa::common;
using namespace vexa::common::testing;
using namespace std::chrono_literals;

// Upper limit for each wait and for the fetch loop below, not a fixed delay.
constexpr Timeout wait_bound = 20s;

TEST(Reconnect, HelloComesAgainAndOutputsFinishedDuringTheOutageAreFetched) {
  TestController controller;
  worker::WorkerOptions options;
  options.scheduler_threads = 2;
  options.runner_threads = 2;
  controller.start_worker(echo_factory(), options, "w-re");
  ASSERT_TRUE(controller.wait_hello(wait_bound));
  ASSERT_TRUE(controller.send_request(make_request("during", "sleep", params_of("ms", 300))));
  // Acceptance must be seen before the controller closes; otherwise the request could be lost with
  // the connection and there would be no output to fetch later.
  ASSERT_TRUE(controller.wait_message([](const Json::Value& m) { return m["type"] == "accepted"; },
                                      wait_bound));
  const std::string before = controller.endpoint();
  controller.close();
  // The task sleeps 300 ms and was accepted before the close, so it ends within these 400 ms of
  // outage.
  std::this_thread::sleep_for(400ms);  // let the task end while nobody listens
  controller.restart();
  EXPECT_EQ(controller.endpoint(), before);
  const auto hello = controller.wait_hello(wait_bound);
  ASSERT_TRUE(hello);

  // The bulk-data endpoint never depended on the controller.
  TestController::Fetch fetched;
  const auto end = std::chrono::steady_clock::now() + wait_bound;
  // A fetch may fail at first, so it is tried again every 20 ms until the bound; the do-while
  // makes at least one attempt.
  do {
    fetched = controller.fetch("during", 2s);
    if (!fetched.ok) std::this_thread::sleep_for(20ms);
  } while (!fetched.ok && std::chrono::steady_clock::now() < end);
  ASSERT_TRUE(fetched.ok) << fetched.error;
  EXPECT_EQ(read_doubles(bulkdata::Hdf5IArchive(fetched.image), "slept"), std::vector<double>{300});

  // Shows that the new connection carries requests and replies, not just the hello.
  ASSERT_TRUE(controller.send_request(sum_request("after", {4, 5})));
  const auto reply = controller.wait_reply("after", wait_bound);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["type"], "result");
}

}  // namespace
