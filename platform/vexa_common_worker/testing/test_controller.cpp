#include "vexa/common/testing/test_controller.hpp"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <zmq.hpp>

#include "orvo/fresh_memory.hpp"
#include "vexa/common/testing/child_process.hpp"
#include "vexa/common/worker/huge_pages.hpp"
#include "vexa/common/worker/request.hpp"
#include "zmq_helpers.hpp"

namespace vexa::common::testing {

namespace {
using Clock = std::chrono::steady_clock;

/// Frames from this size on are copied into memory mapped ahead.
constexpr std::size_t large_frame_bytes = std::size_t{1} << 16;

Timeout remaining(Clock::time_point end) {
  return std::max(Timeout(0), std::chrono::duration_cast<Timeout>(end - Clock::now()));
}

/// A message holding a copy of `text`. The copy of a large request (the
/// labels of a scope of a few hundred thousand elements) goes to fresh
/// memory, whose pages are asked for in one request first.
zmq::message_t frame_message(const std::string& text) {
  zmq::message_t message(text.size());
  if (text.size() >= large_frame_bytes) orvo::map_for_writing(message.data(), text.size());
  if (!text.empty()) std::memcpy(message.data(), text.data(), text.size());
  return message;
}

/// Copies a received output of `size` bytes into `image`. An output of a
/// few megabytes lands in fresh memory: its pages are asked for in one
/// request (huge ones where they fit) before the copy, which would
/// otherwise take a trap per page and cost several times the copy itself.
void take_image(const char* data, std::size_t size, std::vector<char>& image) {
  image.reserve(size);
  worker::advise_huge_pages(image.data(), size);
  orvo::map_for_writing(image.data(), size);
  image.assign(data, data + size);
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

void TestController::spawn(const std::string& program, const std::vector<std::string>& args,
                           const std::string& working_dir) {
  if (child_ > 0) throw std::logic_error("TestController: a child runs already");
  child_ = spawn_process(program, args, "", "", working_dir);
}

void TestController::pump(Timeout timeout) {
  zmq::pollitem_t items[2];
  std::size_t count = 0;
  if (router_) items[count++] = {router_->handle(), 0, ZMQ_POLLIN, 0};
  if (fetcher_) items[count++] = {fetcher_->handle(), 0, ZMQ_POLLIN, 0};
  if (count == 0) {
    std::this_thread::sleep_for(timeout);
    return;
  }
  if (worker::detail::poll_items(items, count, timeout) == 0) return;
  // Fetch replies first: results read below may ask for more fetches.
  if (fetcher_) read_fetch_replies();
  if (router_) read_control();
}

void TestController::read_control() {
  for (auto frames = worker::detail::recv_all(*router_); !frames.empty(); frames = worker::detail::recv_all(*router_)) {
    if (frames.size() != 2) continue;
    try {
      Json::Value message = worker::parse_json_object(static_cast<const char*>(frames[1].data()),
                                                      frames[1].size());
      message["_from"] = frames[0].to_string();
      if (fetch_each_result_ && message["type"] == "result" && message["archive"].isString())
        request_fetch(message["archive"].asString());
      inbox_.push_back(std::move(message));
    } catch (const std::exception&) {
      // not ours to judge here: a test that cares sees the message missing
    }
  }
}

void TestController::read_fetch_replies() {
  for (auto frames = worker::detail::recv_all(*fetcher_); !frames.empty();
       frames = worker::detail::recv_all(*fetcher_)) {
    // The endpoint answers with the envelope it was sent: the empty
    // delimiter, then the header and, for an output, its image.
    Fetch fetch;
    if (frames.size() < 2 || frames[0].size() != 0) {
      fetch.error = "bad fetch reply: no envelope";
    } else {
      try {
        fetch.header = worker::parse_json_object(static_cast<const char*>(frames[1].data()),
                                                 frames[1].size());
        if (frames.size() == 3) {
          const auto* data = static_cast<const char*>(frames[2].data());
          take_image(data, frames[2].size(), fetch.image);
          fetch.ok = true;
        } else {
          fetch.error = fetch.header.get("error", "bad fetch reply").asString();
        }
      } catch (const std::exception& e) {
        fetch.error = std::string("bad fetch reply: ") + e.what();
      }
    }
    // One connection answers in order, so a reply without an id belongs to
    // the oldest fetch still waiting.
    auto asked = fetches_in_flight_.end();
    if (fetch.header["id"].isString())
      asked = std::find(fetches_in_flight_.begin(), fetches_in_flight_.end(),
                        fetch.header["id"].asString());
    else if (!fetches_in_flight_.empty())
      asked = fetches_in_flight_.begin();
    if (asked == fetches_in_flight_.end()) continue;  // the late reply to a fetch given up
    fetch.header["id"] = *asked;
    fetches_in_flight_.erase(asked);
    fetched_.push_back(std::move(fetch));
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
    const std::string endpoint = (*hello)["data_endpoint"].asString();
    if (endpoint != data_endpoint_) {
      // Another worker process: fetches in flight to the old one are lost.
      fetcher_.reset();
      fetches_in_flight_.clear();
      data_endpoint_ = endpoint;
    }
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
      router_->send(frame_message(frames[i]),
                    i + 1 < frames.size() ? zmq::send_flags::sndmore : zmq::send_flags::none);
    return true;
  } catch (const zmq::error_t&) {
    return false;  // the worker is not connected (mandatory routing)
  }
}

namespace {

/// The text of `request` as a request: "type" goes first into the written
/// object; a request that names a type of its own, or is no plain object,
/// is written from a copy.
std::string typed_request_text(const Json::Value& request) {
  if (request.isObject() && !request.isMember("type")) {
    std::string text = worker::to_compact_json(request);
    if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
      text.insert(1, text.size() == 2 ? R"("type":"request")" : R"("type":"request",)");
      return text;
    }
  }
  Json::Value copy = request;
  copy["type"] = "request";
  return worker::to_compact_json(copy);
}

/// Appends labels `begin` to `end`, each after a comma but the first of
/// all, as the writer writes the elements of an array.
void append_label_digits(const std::uint32_t* labels, std::size_t begin, std::size_t end,
                         std::string& out) {
  constexpr std::size_t block = 4096;
  char digits[block];
  std::size_t used = 0;
  for (std::size_t i = begin; i < end; ++i) {
    if (used + 12 > block) {
      out.append(digits, used);
      used = 0;
    }
    if (i > 0) digits[used++] = ',';
    used = static_cast<std::size_t>(std::to_chars(digits + used, digits + block, labels[i]).ptr - digits);
  }
  out.append(digits, used);
}

/// Appends `labels` as the writer writes an array of unsigned integers; a
/// long list in parts on several threads, joined in order.
void append_labels(const std::vector<std::uint32_t>& labels, std::string& out) {
  constexpr std::size_t min_part = 32768, max_parts = 8;
  const std::size_t n = labels.size();
  const std::size_t parts = std::min<std::size_t>(
      {max_parts, std::max(1u, std::thread::hardware_concurrency()), std::max<std::size_t>(1, n / min_part)});
  out += '[';
  if (parts <= 1) {
    append_label_digits(labels.data(), 0, n, out);
  } else {
    std::vector<std::string> texts(parts);
    const auto write = [&](std::size_t k) {
      const std::size_t begin = n * k / parts, end = n * (k + 1) / parts;
      // At most ten digits and a comma a label: the part never grows again.
      texts[k].reserve(11 * (end - begin));
      append_label_digits(labels.data(), begin, end, texts[k]);
    };
    std::vector<std::thread> writers;
    std::size_t started = 1;
    try {
      for (; started < parts; ++started) writers.emplace_back(write, started);
    } catch (...) {
      // No thread to be had: the parts left are written on this one.
    }
    write(0);
    for (std::size_t k = started; k < parts; ++k) write(k);
    for (auto& writer : writers) writer.join();
    std::size_t joined = 0;
    for (const std::string& text : texts) joined += text.size();
    // The caller reserved room for the labels; the pages the parts fill
    // are asked for at once.
    if (out.capacity() - out.size() >= joined) orvo::map_for_writing(out.data() + out.size(), joined);
    for (const std::string& text : texts) out += text;
  }
  out += ']';
}

}  // namespace

bool TestController::send_request(const Json::Value& request) {
  return send_frames({typed_request_text(request)});
}

std::string TestController::request_text(const Json::Value& request,
                                         const std::vector<std::vector<std::uint32_t>>& scope_elements) {
  if (scope_elements.empty()) return typed_request_text(request);
  const Json::Value& scopes = request["scopes"];
  if (!request.isObject() || !scopes.isArray() || scopes.size() < scope_elements.size())
    throw std::invalid_argument("TestController: more label lists than scopes");
  // Without its labels the tree is small: a copy takes a marker in place of
  // each list, and the markers in the written text give way to the lists.
  // A marker no caller's text holds: its own address and a process-wide count.
  static std::atomic<unsigned long long> calls{0};
  const std::string tag = "labels-" + std::to_string(reinterpret_cast<std::uintptr_t>(&request)) +
                          "-" + std::to_string(calls++) + "-";
  Json::Value copy = request;
  for (Json::ArrayIndex i = 0; i < scope_elements.size(); ++i) {
    Json::Value& scope = copy["scopes"][i];
    if (!scope.isObject() || (scope.isMember("elements") && !(scope["elements"].isArray() && scope["elements"].empty())))
      throw std::invalid_argument("TestController: scope " + std::to_string(i) +
                                  " holds elements of its own or is no object");
    scope["elements"] = tag + std::to_string(i);
  }
  const std::string marked = typed_request_text(copy);
  std::size_t length = marked.size();
  for (const auto& labels : scope_elements) length += 11 * labels.size() + 2;
  std::string text;
  text.reserve(length);
  std::size_t from = 0;
  for (std::size_t i = 0; i < scope_elements.size(); ++i) {
    const std::string marker = '"' + tag + std::to_string(i) + '"';
    const std::size_t at = marked.find(marker, from);
    if (at == std::string::npos) throw std::logic_error("TestController: a label marker went missing");
    text.append(marked, from, at - from);
    append_labels(scope_elements[i], text);
    from = at + marker.size();
  }
  text.append(marked, from, std::string::npos);
  return text;
}

bool TestController::send_request(const Json::Value& request,
                                  const std::vector<std::vector<std::uint32_t>>& scope_elements) {
  return send_frames({request_text(request, scope_elements)});
}

bool TestController::cancel(const std::string& id) {
  Json::Value message(Json::objectValue);
  message["type"] = "cancel";
  message["id"] = id;
  return send_frames({worker::to_compact_json(message)});
}

bool TestController::shutdown() { return send_frames({R"({"type":"shutdown"})"}); }

void TestController::request_fetch(const std::string& id) {
  if (data_endpoint_.empty()) throw std::logic_error("TestController: no data endpoint known");
  if (!fetcher_) {
    fetcher_ = std::make_unique<zmq::socket_t>(*context_, zmq::socket_type::dealer);
    fetcher_->set(zmq::sockopt::linger, 0);
    fetcher_->connect(data_endpoint_);
  }
  Json::Value request(Json::objectValue);
  request["get"] = id;
  // The empty frame is the delimiter a REQ socket would add.
  fetcher_->send(zmq::const_buffer("", 0), zmq::send_flags::sndmore);
  fetcher_->send(zmq::buffer(worker::to_compact_json(request)), zmq::send_flags::none);
  fetches_in_flight_.push_back(id);
}

TestController::Fetch TestController::wait_fetch(const std::string& id, Timeout timeout) {
  const auto end = Clock::now() + timeout;
  for (;;) {
    for (auto it = fetched_.begin(); it != fetched_.end(); ++it) {
      if (it->header["id"].asString() != id) continue;
      Fetch fetch = std::move(*it);
      fetched_.erase(it);
      return fetch;
    }
    if (Clock::now() >= end) break;
    pump(std::min(remaining(end), Timeout(50)));
  }
  const auto asked = std::find(fetches_in_flight_.begin(), fetches_in_flight_.end(), id);
  if (asked != fetches_in_flight_.end()) fetches_in_flight_.erase(asked);
  Fetch fetch;
  fetch.timed_out = true;
  fetch.error = "fetch timed out";
  return fetch;
}

TestController::Fetch TestController::fetch(const std::string& id, Timeout timeout) {
  if (data_endpoint_.empty()) {
    Fetch fetch;
    fetch.error = "no data endpoint known";
    return fetch;
  }
  request_fetch(id);
  return wait_fetch(id, timeout);
}

std::optional<TestController::Fetch> TestController::wait_any_fetch(Timeout timeout) {
  const auto end = Clock::now() + timeout;
  while (fetched_.empty()) {
    if (Clock::now() >= end) return std::nullopt;
    pump(std::min(remaining(end), Timeout(50)));
  }
  Fetch fetch = std::move(fetched_.front());
  fetched_.pop_front();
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
