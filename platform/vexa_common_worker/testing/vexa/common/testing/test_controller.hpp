#pragma once
/// A controller for end-to-end tests: a ROUTER socket on loopback that talks
/// to one worker, in this process or a child process. Not thread-safe; use
/// it from one test thread. Every wait takes a timeout.

#include <json/value.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vexa/common/worker/worker.hpp"

namespace zmq {
class context_t;
class socket_t;
}  // namespace zmq

namespace vexa::common::testing {

using Timeout = std::chrono::milliseconds;

class TestController {
public:
  /// Binds the ROUTER; "tcp://127.0.0.1:*" picks a free port.
  explicit TestController(const std::string& bind = "tcp://127.0.0.1:*");
  /// Stops an in-process worker; kills a child process (by its pid) that is
  /// still alive.
  ~TestController();
  TestController(const TestController&) = delete;
  TestController& operator=(const TestController&) = delete;

  /// The bound endpoint, with the real port.
  const std::string& endpoint() const { return endpoint_; }

  /// Runs a `Worker` connected to this controller on a thread of this process.
  void start_worker(worker::TaskFactory factory, worker::WorkerOptions options = {},
                    const std::string& uid = "test-worker");
  worker::Worker* worker() { return worker_.get(); }

  /// Starts `program` with `args` as a child process (in `working_dir` when
  /// set); the caller passes the endpoint among the arguments.
  void spawn(const std::string& program, const std::vector<std::string>& args,
             const std::string& working_dir = "");
  pid_t child_pid() const { return child_; }

  /// The next hello; its sender becomes the worker that later calls address.
  std::optional<Json::Value> wait_hello(Timeout timeout);
  /// Sends one request (type "request" is added); false when no worker is
  /// connected to route it to. The caller's tree is written as it stands,
  /// neither copied nor freed here: for a request of a large scope both
  /// cost more than writing its text.
  bool send_request(const Json::Value& request);
  /// The same for a request whose scopes' element labels are held beside
  /// the tree: scope i's "elements" are `scope_elements[i]`, and the text is
  /// the one `send_request` writes for the tree holding them as unsigned
  /// integers. A large scope's labels held as tree nodes scattered over the
  /// heap cost far more to walk than their digits cost to write. The scopes
  /// given labels here must hold no "elements" of their own; a request with
  /// fewer scopes than label lists, or such a scope holding a non-empty
  /// "elements", is an `std::invalid_argument`.
  bool send_request(const Json::Value& request,
                    const std::vector<std::vector<std::uint32_t>>& scope_elements);
  /// The text `send_request(request, scope_elements)` sends.
  static std::string request_text(const Json::Value& request,
                                  const std::vector<std::vector<std::uint32_t>>& scope_elements);
  /// Sends these frames as they are, after the routing frame.
  bool send_frames(const std::vector<std::string>& frames);
  bool cancel(const std::string& id);
  bool shutdown();

  /// The `result` or `error` for `id`, whatever arrived before or between.
  std::optional<Json::Value> wait_reply(const std::string& id, Timeout timeout);
  /// The first message (in arrival order) that `match` accepts; it is taken
  /// from the buffer.
  std::optional<Json::Value> wait_message(const std::function<bool(const Json::Value&)>& match,
                                          Timeout timeout);

  struct Fetch {
    bool ok = false;
    bool timed_out = false;
    Json::Value header;
    std::vector<char> image;
    std::string error;
  };
  /// Fetches an output from the worker's bulk-data endpoint: `request_fetch`
  /// then `wait_fetch`.
  Fetch fetch(const std::string& id, Timeout timeout);
  /// Asks for an output without waiting; any number may be in flight on the
  /// one DEALER, and replies are matched to them by id.
  void request_fetch(const std::string& id);
  /// The reply to the fetch of `id`, whatever arrived before or between. A
  /// fetch that times out is forgotten: its late reply is discarded.
  Fetch wait_fetch(const std::string& id, Timeout timeout);
  /// With `on`, every `result` that arrives is fetched at once, and
  /// `wait_any_fetch` hands out the replies in arrival order.
  void fetch_each_result(bool on) { fetch_each_result_ = on; }
  /// The next fetch reply of any id (the id is in the header); empty on
  /// timeout.
  std::optional<Fetch> wait_any_fetch(Timeout timeout);

  /// The worker's exit: `run`'s return value in process, the exit code of a
  /// child (128 + signal when a signal ended it); empty on timeout.
  std::optional<int> wait_exit(Timeout timeout);

  /// Closes the ROUTER, as a controller that goes away.
  void close();
  /// Closes the ROUTER if open and binds a new one on the same port.
  void restart();

  /// The data endpoint of the last hello.
  const std::string& data_endpoint() const { return data_endpoint_; }

private:
  void bind(const std::string& endpoint);
  void pump(Timeout timeout);
  void read_control();
  void read_fetch_replies();

  std::unique_ptr<zmq::context_t> context_;
  std::unique_ptr<zmq::socket_t> router_;
  std::unique_ptr<zmq::socket_t> fetcher_;
  std::string endpoint_;
  std::string worker_uid_;
  std::string data_endpoint_;
  std::deque<Json::Value> inbox_;
  // Fetches asked for and not yet answered, in the order asked; replies
  // that arrived and were not yet taken, in arrival order.
  std::deque<std::string> fetches_in_flight_;
  std::deque<Fetch> fetched_;
  bool fetch_each_result_ = false;

  std::unique_ptr<worker::Worker> worker_;
  std::thread worker_thread_;
  std::future<int> worker_exit_;
  std::optional<int> exit_code_;
  pid_t child_ = -1;
};

}  // namespace vexa::common::testing
