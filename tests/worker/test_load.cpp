// Many requests through ZeroMQ: every id gets exactly one reply and the
// right value.

#include <gtest/gtest.h>

#include <map>

#include "vexa/common/testing/echo_transforms.hpp"
#include "vexa/common/testing/test_controller.hpp"
#include "worker_test_support.hpp"

namespace {
using namespace vexa::common;
using namespace vexa::common::testing;
using namespace std::chrono_literals;

// Pushes 2000 sums through an in-process worker while keeping at most 32 outstanding. A first
// batch fills the window, then each reply is counted by id, its output fetched and checked, and
// one more request sent in its place. The map of counts ties it together: an id is entered at zero
// when sent, so unknown, repeated and missing replies can all be told apart.
TEST(WorkerLoad, TwoThousandSumsWithThirtyTwoInFlight) {
  constexpr int n_requests = 2000;
  constexpr int in_flight = 32;
  TestController controller;
  worker::WorkerOptions options;
  options.scheduler_threads = 2;
  options.runner_threads = 4;
  // Twice the number in flight, so the requests outstanding at once stay below the cap.
  options.queue_cap = 64;
  controller.start_worker(echo_factory(), options, "w-load");
  ASSERT_TRUE(controller.wait_hello(20s));

  std::map<std::string, int> replies;
  int sent = 0;
  int wrong = 0;
  const auto send_next = [&] {
    const std::string id = "load-" + std::to_string(sent);
    ASSERT_TRUE(controller.send_request(sum_request(id, {double(sent), 0.5})));
    replies[id] = 0;
    ++sent;
  };
  while (sent < in_flight) send_next();
  for (int done = 0; done < n_requests; ++done) {
    const auto reply = controller.wait_message(
        [](const Json::Value& m) { return m["type"] == "result" || m["type"] == "error"; }, 30s);
    ASSERT_TRUE(reply) << "after " << done << " replies";
    const std::string id = (*reply)["id"].asString();
    ASSERT_EQ(replies.count(id), 1u) << id;
    ++replies[id];
    ASSERT_EQ((*reply)["type"], "result") << *reply;
    const auto fetched = controller.fetch(id, 20s);
    ASSERT_TRUE(fetched.ok) << fetched.error;
    // Skips the five characters of "load-": load-7 summed 7 and 0.5, so 7.5 is expected. Halves
    // are exact in a double, so comparing with equality works.
    const double expected = std::stoi(id.substr(5)) + 0.5;
    if (read_doubles(bulkdata::Hdf5IArchive(fetched.image), "sum") != std::vector<double>{expected}) ++wrong;
    if (sent < n_requests) send_next();
  }
  EXPECT_EQ(wrong, 0);
  for (const auto& [id, count] : replies) EXPECT_EQ(count, 1) << id;
  EXPECT_EQ(replies.size(), std::size_t{n_requests});
  // Nothing more may arrive for any id.
  EXPECT_FALSE(controller.wait_message(
      [](const Json::Value& m) { return m["type"] == "result" || m["type"] == "error"; }, 200ms));
}

}  // namespace
