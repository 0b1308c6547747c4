#include "vexa/common/testing/test_controller.hpp"

#include <signal.h>

#include <stdexcept>
#include <zmq.hpp>

#include "vexa/common/testing/child_process.hpp"
#include "vexa/common/worker/request.hpp"

namespace vexa::common::testing {

namespace {
using Clock = std::chrono::steady_clock;

int poll_one(zmq::socket_t& socket, Timeout timeout) {
  zmq::pollitem_t item{socket.handle(), 0, ZMQ_POLLIN, 0};
  try {
    return zmq::poll(&item, 1, timeout);
  } catch (const zmq::error_t& e) {
    if (e.num() == EINTR) return 0;
    throw;
  }
}

Timeout remaining(Clock::time_point end) {
  return std::max(Timeout(0), std::chrono::duration_cast<Timeout>(end - Clock::now()));
}
}  // namespace

TestController::TestController(const std::string& bind_endpoint)
    : context_(std::make_unique<zmq::context_t>()) {
  bind(bind_endpoint);
}

TestController::~TestController() {
  if (worker_thread_.joinable()) {
    worker_->request_stop();
    worker_thread_.join();
  }
  if (child_ > 0 && !exit_code_) {
    if (!wait_process(child_, Timeout(0))) signal_process(child_, SIGKILL);
  }
  fetcher_.reset();
  router_.reset();
  context_.reset();
}

void TestController::bind(const std::string& endpoint) {
  router_ = std::make_unique<zmq::socket_t>(*context_, zmq::socket_type::router);
  router_->set(zmq::sockopt::linger, 0);
  router_->set(zmq::sockopt::router_handover, 1);
  router_->set(zmq::sockopt::router_mandatory, 1);
  router_->bind(endpoint);
  endpoint_ = router_->get(zmq::sockopt::last_endpoint);
}

void TestController::start_worker(worker::TaskFactory factory, worker::WorkerOptions options,
                                  const std::string& uid) {
  if (worker_) throw std::logic_error("TestController: a worker runs already");
  worker_ = std::make_unique<worker::Worker>(std::move(factory), uid, endpoint_, "127.0.0.1", 0,
                                             options);
  std::packaged_task<int()> run([w = worker_.get()] { return w->run(); });
  worker_exit_ = run.get_future();
  worker_thread_ = std::thread(std::move(run));
}

void TestController::spawn(const std::string& program, const std::vector<std::string>& args) {
  if (child_ > 0) throw std::logic_error("TestController: a child runs already");
  child_ = spawn_process(program, args);
}

void TestController::pump(Timeout timeout) {
  if (!router_) {
    std::this_thread::sleep_for(timeout);
    return;
  }
  if (poll_one(*router_, timeout) == 0) return;
  for (;;) {
    std::vector<zmq::message_t> frames;
    do {
      zmq::message_t frame;
      if (!router_->recv(frame, zmq::recv_flags::dontwait)) break;
      frames.push_back(std::move(frame));
    } while (frames.back().more());
    if (frames.empty()) return;
    if (frames.size() != 2) continue;
    try {
      Json::Value message = worker::parse_json_object(static_cast<const char*>(frames[1].data()),
                                                      frames[1].size());
      message["_from"] = frames[0].to_string();
      inbox_.push_back(std::move(message));
    } catch (const std::exception&) {
      // not ours to judge here: a test that cares sees the message missing
    }
  }
}

std::optional<Json::Value> TestController::wait_message(
    const std::function<bool(const Json::Value&)>& match, Timeout timeout) {
  const auto end = Clock::now() + timeout;
  for (;;) {
    for (auto it = inbox_.begin(); it != inbox_.end(); ++it) {
      if (!match(*it)) continue;
      Json::Value message = std::move(*it);
      inbox_.erase(it);
      return message;
    }
    if (Clock::now() >= end) return std::nullopt;
    pump(std::min(remaining(end), Timeout(50)));
  }
}

std::optional<Json::Value> TestController::wait_hello(Timeout timeout) {
  auto hello = wait_message([](const Json::Value& m) { return m["type"] == "hello"; }, timeout);
  if (hello) {
    worker_uid_ = (*hello)["_from"].asString();
    data_endpoint_ = (*hello)["data_endpoint"].asString();
  }
  return hello;
}

std::optional<Json::Value> TestController::wait_reply(const std::string& id, Timeout timeout) {
  return wait_message(
      [&](const Json::Value& m) {
        return (m["type"] == "result" || m["type"] == "error") && m["id"].isString() &&
               m["id"].asString() == id;
      },
      timeout);
}

bool TestController::send_frames(const std::vector<std::string>& frames) {
  if (!router_ || worker_uid_.empty()) return false;
  try {
    router_->send(zmq::buffer(worker_uid_), zmq::send_flags::sndmore);
    for (std::size_t i = 0; i < frames.size(); ++i)
      router_->send(zmq::buffer(frames[i]),
                    i + 1 < frames.size() ? zmq::send_flags::sndmore : zmq::send_flags::none);
    return true;
  } catch (const zmq::error_t&) {
    return false;  // the worker is not connected (mandatory routing)
  }
}

bool TestController::send_request(const Json::Value& request) {
  Json::Value message = request;
  message["type"] = "request";
  return send_frames({worker::to_compact_json(message)});
}

bool TestController::cancel(const std::string& id) {
  Json::Value message(Json::objectValue);
  message["type"] = "cancel";
  message["id"] = id;
  return send_frames({worker::to_compact_json(message)});
}

bool TestController::shutdown() { return send_frames({R"({"type":"shutdown"})"}); }

TestController::Fetch TestController::fetch(const std::string& id, Timeout timeout) {
  Fetch fetch;
  if (data_endpoint_.empty()) {
    fetch.error = "no data endpoint known";
    return fetch;
  }
  if (!fetcher_) {
    fetcher_ = std::make_unique<zmq::socket_t>(*context_, zmq::socket_type::req);
    fetcher_->set(zmq::sockopt::linger, 0);
    fetcher_->connect(data_endpoint_);
  }
  Json::Value request(Json::objectValue);
  request["get"] = id;
  fetcher_->send(zmq::buffer(worker::to_compact_json(request)), zmq::send_flags::none);
  if (poll_one(*fetcher_, timeout) == 0) {
    fetcher_.reset();  // a REQ waiting for its reply cannot send again
    fetch.timed_out = true;
    fetch.error = "fetch timed out";
    return fetch;
  }
  std::vector<zmq::message_t> frames;
  do {
    zmq::message_t frame;
    if (!fetcher_->recv(frame, zmq::recv_flags::none)) break;
    frames.push_back(std::move(frame));
  } while (frames.back().more());
  try {
    fetch.header = worker::parse_json_object(static_cast<const char*>(frames.at(0).data()),
                                             frames.at(0).size());
  } catch (const std::exception& e) {
    fetch.error = std::string("bad fetch reply: ") + e.what();
    return fetch;
  }
  if (frames.size() == 2) {
    const auto* data = static_cast<const char*>(frames[1].data());
    fetch.image.assign(data, data + frames[1].size());
    fetch.ok = true;
  } else {
    fetch.error = fetch.header.get("error", "bad fetch reply").asString();
  }
  return fetch;
}

std::optional<int> TestController::wait_exit(Timeout timeout) {
  if (exit_code_) return exit_code_;
  if (worker_thread_.joinable()) {
    if (worker_exit_.wait_for(timeout) != std::future_status::ready) return std::nullopt;
    worker_thread_.join();
    exit_code_ = worker_exit_.get();
    return exit_code_;
  }
  if (child_ > 0) {
    exit_code_ = wait_process(child_, timeout);
    return exit_code_;
  }
  return std::nullopt;
}

void TestController::close() {
  router_.reset();
  inbox_.clear();
}

void TestController::restart() {
  const std::string endpoint = endpoint_;
  close();
  // The old socket's port may take a moment to be released.
  for (int attempt = 0;; ++attempt) {
    try {
      bind(endpoint);
      return;
    } catch (const zmq::error_t&) {
      if (attempt >= 100) throw;
      std::this_thread::sleep_for(Timeout(20));
    }
  }
}

}  // namespace vexa::common::testing
