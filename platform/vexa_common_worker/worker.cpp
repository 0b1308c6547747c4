/*
 * Runs a worker that takes requests from a controller over a ZeroMQ DEALER socket, executes them
 * on a pool of runner threads and serves stored outputs through a separate ROUTER socket. The
 * thread that calls run owns the DEALER: it parses control messages and admits requests to a
 * bounded queue. Runners take jobs from that queue and hand their replies back through a second
 * queue, with an inproc socket pair to wake the network thread. Job state is guarded by jobs_mutex
 * and outgoing messages by out_mutex; where both are needed, jobs_mutex is taken first. Shutdown
 * stops admission, cancels work, flushes replies and ends the threads before the sockets close.
 */
#include "vexa/common/worker/worker.hpp"

#include <unistd.h>
#include <zmq.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <zmq.hpp>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "output_store.hpp"
#include "vexa/common/bulkdata/recycled_buffers.hpp"
#include "vexa/common/worker/supervisor.hpp"
#include "zmq_helpers.hpp"

namespace vexa::common::worker {

namespace {
using detail::poll_items;
using detail::recv_all;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Serves two purposes: how long the closed DEALER may go on sending, and how long the loop keeps
// trying to send after the stragglers are answered.
constexpr int socket_linger_ms = 500;
// Upper bound on each poll in both socket loops, and so on how late a stop flag is noticed.
constexpr milliseconds stop_poll_interval{100};
// Bytes allowed in one frame of a fetch, which is only a small JSON object; libzmq disconnects a
// peer that sends a larger one.
constexpr std::int64_t fetch_request_limit = 64 * 1024;

// A zero-copy reply body is freed by libzmq's I/O thread, after a hand-over
// through libzmq's own lock-free queues. libzmq is not instrumented, so
// ThreadSanitizer cannot see that hand-over; these two calls tell it.
#if defined(__SANITIZE_THREAD__)
#define KEST_TSAN_ANNOTATE 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KEST_TSAN_ANNOTATE 1
#endif
#endif
#ifdef KEST_TSAN_ANNOTATE
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
inline void hand_over_to_zmq(void* addr) { __tsan_release(addr); }
inline void taken_back_from_zmq(void* addr) { __tsan_acquire(addr); }
#else
inline void hand_over_to_zmq(void*) {}
inline void taken_back_from_zmq(void*) {}
#endif

// Compares text without resolving names, and only decides whether the constructor logs its
// warning. The wildcard host "*" counts as non-loopback.
bool is_loopback_host(const std::string& host) {
  return host == "localhost" || host == "::1" || host == "[::1]" || host.rfind("127.", 0) == 0;
}

// The uid becomes the DEALER's routing id, which ZeroMQ limits to 255 bytes; ids with a leading
// zero byte are reserved for those a ROUTER makes up itself.
void check_uid(const std::string& uid) {
  if (uid.empty() || uid.size() > 255)
    ORVO_RUNTIME_ERROR("Worker uid must be 1 to 255 bytes long; got " + std::to_string(uid.size()));
  if (uid.front() == '\0') ORVO_RUNTIME_ERROR("Worker uid must not start with a zero byte");
}

void check_controller_uri(const std::string& uri) {
  // Throws, so the code after each call may rely on the check having passed; the substr calls
  // below need a valid separator position.
  const auto bad = [&](const std::string& why) {
    ORVO_RUNTIME_ERROR("Invalid controller endpoint '" + uri + "': " + why);
  };
  const auto sep = uri.find("://");
  if (sep == std::string::npos) bad("expected tcp://host:port, ipc://path or inproc://name");
  const std::string scheme = uri.substr(0, sep);
  const std::string rest = uri.substr(sep + 3);
  if (scheme != "tcp" && scheme != "ipc" && scheme != "inproc") bad("unsupported transport " + scheme);
  if (rest.empty()) bad("empty address");
  if (scheme != "tcp") return;
  // The last colon splits host from port, so an IPv6 address keeps its own: "[::1]:5555" gives
  // host "[::1]" and port "5555".
  const auto colon = rest.rfind(':');
  if (colon == std::string::npos || colon == 0) bad("expected host:port");
  const std::string port = rest.substr(colon + 1);
  // The order matters: the length and digit tests run first, so stoul sees one to five digits and
  // can neither throw nor overflow. "70000" passes those two tests and is refused by the range
  // test.
  if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), ::isdigit) ||
      std::stoul(port) == 0 || std::stoul(port) > 65535)
    bad("port must be 1 to 65535");
}

// The host is pasted into the bind endpoint, so only characters of names, IPv4 and bracketed IPv6
// addresses and the "*" wildcard are let through; a slash or a space is refused.
void check_data_host(const std::string& host) {
  const bool ok = !host.empty() && host.size() <= 255 &&
                  std::all_of(host.begin(), host.end(), [](char c) {
                    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ||
                           c == ':' || c == '[' || c == ']' || c == '*' || c == '_';
                  });
  if (!ok) ORVO_RUNTIME_ERROR("Invalid bulk-data host '" + host + "'");
}

// hardware_concurrency may return 0 when the count is unknown, which becomes 2; 4 stays 4 and 32
// becomes 8.
std::size_t default_scheduler_threads() {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8);
}

// Copies the text into the message, so the caller may free or change its string straight away.
zmq::message_t text_frame(const std::string& text) { return zmq::message_t(text.data(), text.size()); }

}  // namespace

// State shared by the network, data and runner threads. It is held by shared_ptr because a runner
// that has to be detached at shutdown goes on using it after run has returned.
struct Worker::Impl {
  // One admitted request. Jobs are compared by pointer as well as by id, since an id may be used
  // again once its first request has been answered.
  struct Job {
    std::shared_ptr<TaskProxy> proxy;
    // Guarded by jobs_mutex and set in the same critical section that takes the job off the queue,
    // so a job in flight is either queued or marked running.
    bool running = false;
  };

  TaskFactory factory;
  std::string uid;
  std::string controller_uri;
  std::string data_host;
  std::uint16_t data_port;
  WorkerOptions options;

  std::atomic<bool> stop_requested{false};
  std::atomic<bool> started{false};
  // Separate from stop_requested because outputs can still be fetched while the worker drains; it
  // is set only after the network loop has ended.
  std::atomic<bool> data_stop{false};

  // Requests admitted and not yet answered; `queue` holds those waiting for a runner.
  std::mutex jobs_mutex;
  // Used in two directions: it tells runners about new jobs or a stop, and tells run during
  // tear-down that a runner has left.
  std::condition_variable jobs_cv;
  // Keyed by request id and holding both waiting and running jobs. Being in this map means that
  // the final reply is still owed.
  std::map<std::string, std::shared_ptr<Job>> in_flight;
  std::deque<std::shared_ptr<Job>> queue;
  bool runners_stop = false;
  std::size_t live_runners = 0;

  // Messages other threads hand to the network thread, which alone owns the
  // DEALER; a byte on the inproc pair wakes it.
  std::mutex out_mutex;
  std::deque<std::string> outgoing;
  // Used only under out_mutex, because many threads post and a ZeroMQ socket must not be used by
  // two threads at once.
  std::unique_ptr<zmq::socket_t> wake_tx;
  // Set at tear-down so that a late post from a detached runner is logged and dropped.
  bool out_closed = false;

  // Filled through each request's store_output callback and emptied by the data thread.
  OutputStore outputs;
  std::shared_ptr<jsonrpc::IOServiceTaskScheduler> scheduler;
  // The address actually bound, known only after the bind when data_port is 0; the hello message
  // passes it on.
  std::string data_endpoint;

  Impl(TaskFactory f, std::string u, std::string c, std::string h, std::uint16_t p, WorkerOptions o)
      : factory(std::move(f)),
        uid(std::move(u)),
        controller_uri(std::move(c)),
        data_host(std::move(h)),
        data_port(p),
        options(o),
        outputs(o.unfetched_output_cap) {
    if (!factory) ORVO_RUNTIME_ERROR("Worker needs a task factory");
    check_uid(uid);
    check_controller_uri(controller_uri);
    check_data_host(data_host);
    // A zero interval would make a heartbeat due on every pass and keep the network loop from ever
    // waiting.
    options.heartbeat_ms = std::max<std::uint32_t>(options.heartbeat_ms, 10);
    if (options.scheduler_threads == 0) options.scheduler_threads = default_scheduler_threads();
    if (options.runner_threads == 0) options.runner_threads = 4;
    // A request always goes through the queue, even with idle runners, so a cap of 0 would refuse
    // every one.
    if (options.queue_cap == 0) options.queue_cap = 1;
    if (!is_loopback_host(data_host))
      ORVO_LOG(warning) << "Bulk-data endpoint on non-loopback host " << data_host
                        << ": outputs are served without authentication to any peer that reaches it";
  }

  // Hands a message to the network thread and may be called from any thread. The JSON is written
  // before the lock is taken, to keep the critical section short.
  void post(const Json::Value& message) {
    const std::string text = to_compact_json(message);
    std::lock_guard lock(out_mutex);
    if (out_closed) {
      ORVO_LOG(warning) << "Worker " << uid << ": message after shutdown dropped: " << text;
      return;
    }
    const bool was_empty = outgoing.empty();
    outgoing.push_back(text);
    // Only the post that finds the queue empty sends a wake-up; later ones rely on it, because
    // flush empties the queue under the same lock. Three posts between two flushes cause one
    // wake-up. Before run has made the socket, the message simply waits in the queue.
    if (was_empty && wake_tx) {
      try {
        wake_tx->send(zmq::const_buffer("", 0), zmq::send_flags::dontwait);
      } catch (const zmq::error_t&) {
        // a full pipe means a wake-up is pending already
      }
    }
  }

  /// Sends the final reply of `job` unless one was sent already. The reply
  /// is queued before the job leaves the in-flight set: the network loop
  /// ends once that set is empty and the queue is sent, so the other order
  /// could lose a reply posted after its last flush.
  void finish(const std::shared_ptr<Job>& job, const Json::Value& message) {
    std::lock_guard lock(jobs_mutex);
    const auto found = in_flight.find(job->proxy->id);
    // The first final answer wins. If the drain timeout has already answered this job, the
    // runner's late result ends here, and the pointer comparison keeps it from answering a newer
    // request with the same id.
    if (found == in_flight.end() || found->second != job) return;
    // Takes out_mutex while jobs_mutex is held, so no code may take jobs_mutex while holding
    // out_mutex, or the two could deadlock.
    post(message);
    in_flight.erase(found);
  }

  bool still_in_flight(const std::shared_ptr<Job>& job) {
    std::lock_guard lock(jobs_mutex);
    const auto found = in_flight.find(job->proxy->id);
    return found != in_flight.end() && found->second == job;
  }

  // Body of each runner thread: takes one job at a time, executes it and sends its final reply
  // through finish, until a stop is asked for and the queue is empty.
  void runner_loop() {
    for (;;) {
      std::shared_ptr<Job> job;
      {
        std::unique_lock lock(jobs_mutex);
        jobs_cv.wait(lock, [&] { return runners_stop || !queue.empty(); });
        // Tests the queue and not the stop flag, so jobs still waiting at a stop would be run;
        // begin_drain clears the queue first to prevent that.
        if (queue.empty()) break;
        job = queue.front();
        queue.pop_front();
        job->running = true;
      }
      // The reference stays valid for the whole pass because job keeps the proxy alive, even after
      // finish has removed it from in_flight.
      const std::string& id = job->proxy->id;
      note_request_started(*job->proxy);
      Outcome outcome = execute_request(factory, scheduler, job->proxy, [&] {
        // Without this test, a request already answered by the drain timeout would still be
        // reported as accepted.
        if (!still_in_flight(job)) return;
        Json::Value accepted(Json::objectValue);
        accepted["type"] = "accepted";
        accepted["id"] = id;
        post(accepted);
      });
      if (outcome.ok) {
        Json::Value result(Json::objectValue);
        result["type"] = "result";
        result["id"] = id;
        // The reply gives the size and the archive value; an output placed in the store is fetched
        // separately through the data endpoint.
        result["bytes"] = Json::UInt64(outcome.bytes);
        result["archive"] = outcome.archive;
        finish(job, result);
      } else {
        finish(job, error_message(id, outcome.error));
      }
      // Only after the reply: what the task frees is no part of the answer.
      outcome.task.reset();
      note_request_finished(id);
    }
    // The count drops under the lock that run waits with, so the last runner's exit cannot slip
    // between run's test and its wait.
    std::lock_guard lock(jobs_mutex);
    --live_runners;
    jobs_cv.notify_all();
  }

  // The data endpoint is a ROUTER that keeps the envelope a REP would: the
  // routing frames up to the empty delimiter go back in front of the reply.
  // So a REQ peer sees no difference, while a DEALER peer that sends the
  // delimiter itself may keep many fetches in flight.
  void data_loop(zmq::socket_t& router) {
    zmq::pollitem_t item{router.handle(), 0, ZMQ_POLLIN, 0};
    while (!data_stop) {
      try {
        if (poll_items(&item, 1, stop_poll_interval) == 0) continue;
        // Handles everything that has arrived before polling again. An exception ends only this
        // batch: it is logged and the endpoint keeps serving.
        for (auto frames = recv_all(router); !frames.empty(); frames = recv_all(router))
          serve_fetch(router, frames);
      } catch (const std::exception& e) {
        ORVO_LOG(error) << "Bulk-data endpoint: " << e.what();
      }
    }
  }

  // Answers one fetch with a JSON header, followed by the output as a second frame if there is
  // one. Bad requests get a header with an error, so a waiting peer is not left without a reply.
  void serve_fetch(zmq::socket_t& router, std::vector<zmq::message_t>& frames) {
    const auto delimiter = std::find_if(frames.begin(), frames.end(),
                                        [](const zmq::message_t& f) { return f.size() == 0; });
    // Without a delimiter there is no envelope to answer on; a REP drops such
    // a message too.
    if (delimiter == frames.begin() || delimiter == frames.end()) return;
    // Counts the delimiter too. A REQ peer's fetch arrives as routing id, empty frame, body: the
    // delimiter is at index 1, so the envelope has 2 frames and the body 1.
    const std::size_t envelope_size = std::size_t(delimiter - frames.begin()) + 1;
    const std::size_t body_frames = frames.size() - envelope_size;

    std::string error;
    std::string id;
    if (body_frames != 1) {
      error = "a fetch request is one frame";
    } else {
      const zmq::message_t& body = frames.back();
      try {
        const Json::Value message =
            parse_json_object(static_cast<const char*>(body.data()), body.size());
        // A missing key reads as null here, so it gives the same error as a value of the wrong
        // type.
        if (!message["get"].isString()) throw std::runtime_error("expected {\"get\": id}");
        id = message["get"].asString();
      } catch (const std::exception& e) {
        error = e.what();
      }
    }
    std::optional<std::vector<char>> image;
    if (error.empty()) {
      // Removes the output from the store, so a second fetch of the same id is answered with an
      // error.
      image = outputs.take(id);
      if (!image) error = "no output for id '" + id + "' (unknown, already fetched or dropped)";
    }
    Json::Value header(Json::objectValue);
    // The id is left out when none could be read, so a malformed request gets only the error
    // field.
    if (!id.empty() || error.empty()) header["id"] = id;
    if (!error.empty())
      header["error"] = error;
    else
      header["bytes"] = Json::UInt64(image->size());

    // A peer that left before its reply cannot be routed to (mandatory
    // routing): its output goes back to the store instead of being lost.
    try {
      // The routing id goes first, and that is where ZeroMQ reports an unreachable peer. The
      // output has not yet been moved into a message at that point, so it can still be put back.
      for (std::size_t i = 0; i < envelope_size; ++i)
        router.send(frames[i], zmq::send_flags::sndmore);
    } catch (const zmq::error_t& e) {
      if (e.num() != EHOSTUNREACH) throw;
      if (image) outputs.put(id, std::move(*image));
      ORVO_LOG(warning) << "Bulk-data endpoint: the peer fetching '" << id << "' has gone";
      return;
    }
    if (!image) {
      router.send(text_frame(to_compact_json(header)), zmq::send_flags::none);
      return;
    }
    router.send(text_frame(to_compact_json(header)), zmq::send_flags::sndmore);
    // The bytes are sent without copying, so the vector must outlive this function. It moves to
    // the heap and belongs to libzmq until the callback below, which may run on another thread,
    // releases it.
    auto* owned = new std::vector<char>(std::move(*image));
    hand_over_to_zmq(owned);
    zmq::message_t body(
        owned->data(), owned->size(),
        [](void*, void* hint) {
          taken_back_from_zmq(hint);
          // Large buffers are given to the recycling pool; the vector object itself is deleted
          // either way.
          auto* sent = static_cast<std::vector<char>*>(hint);
          // The next output of the same size is written into these pages.
          if (sent->capacity() >= bulkdata::recycled_image_min_bytes)
            bulkdata::recycled_output_images().give(std::move(*sent));
          delete sent;
        },
        owned);
    router.send(body, zmq::send_flags::none);
  }

  // First message after each connection is made. It reports the interval in use after the
  // constructor's minimum, so a setting of 5 is announced as 10.
  Json::Value hello() const {
    Json::Value message(Json::objectValue);
    message["type"] = "hello";
    message["uid"] = uid;
    message["pid"] = Json::Int64(::getpid());
    message["data_endpoint"] = data_endpoint;
    message["setting"] = Json::UInt(options.heartbeat_ms);
    return message;
  }

  // ---- network thread only -------------------------------------------------

  bool draining = false;
  // Meaningful only while draining is true.
  Clock::time_point drain_deadline;

  // Turns a MessageError into an error reply, so that a bad message does not end the loop. Any
  // other exception goes on to run's catch block and starts the shutdown.
  void handle_control(std::vector<zmq::message_t>& frames) {
    try {
      if (frames.size() != 1)
        throw MessageError({"parse", "bad_message",
                            "a control message is one frame; got " + std::to_string(frames.size())});
      // Reached by messages between this limit and the transport's larger bound. With the default
      // of 64 MiB the bound is 80 MiB plus 4096 bytes, so a 70 MiB message arrives and is answered
      // here.
      if (frames[0].size() > options.message_limit)
        throw MessageError({"parse", "bad_message",
                            "message of " + std::to_string(frames[0].size()) +
                                " bytes exceeds the limit of " +
                                std::to_string(options.message_limit)});
      ControlMessage control =
          parse_control_message(static_cast<const char*>(frames[0].data()), frames[0].size());
      const Json::Value& message = control.root;
      const Json::Value& type = message["type"];
      if (!type.isString()) throw MessageError({"parse", "bad_message", "missing message type"});
      const std::string kind = type.asString();
      if (kind == "request")
        admit(control);
      else if (kind == "cancel")
        cancel(message["id"]);
      else if (kind == "shutdown")
        begin_drain("shutdown requested by the controller");
      else
        throw MessageError({"parse", "bad_message", "unknown message type '" + kind + "'"});
    } catch (const MessageError& e) {
      ORVO_LOG(warning) << "Worker " << uid << ": rejected message: " << e.what();
      post(error_message(e.id(), e.info()));
    }
  }

  void admit(ControlMessage& message) {
    // Refused before the request is parsed, so the id is read directly; if it is not a string, the
    // error carries a null id.
    if (draining) {
      const Json::Value& root = message.root;
      const Json::Value id = root["id"].isString() ? root["id"] : Json::Value();
      throw MessageError({"admit", "busy", "the worker is shutting down"}, id);
    }
    auto proxy = parse_request(message);
    proxy->decompression_budget =
        std::make_shared<bulkdata::DecompressionBudget>(options.max_decompressed_bytes);
    // The callback keeps a plain pointer into Impl and must not outlive it; the shared_ptr held by
    // each runner thread ensures that while a task runs there.
    OutputStore* store = &outputs;
    proxy->store_output = [store](const std::string& id, std::vector<char> image) {
      store->put(id, std::move(image));
    };
    auto job = std::make_shared<Job>();
    job->proxy = proxy;
    std::lock_guard lock(jobs_mutex);
    // Both tests and the insertion happen under one lock, and a throw comes before anything is
    // stored, so a refused request leaves no trace.
    if (in_flight.count(proxy->id) != 0)
      throw MessageError({"admit", "duplicate_id", "request id '" + proxy->id + "' is in flight"},
                         proxy->id);
    // Only waiting requests count towards the cap. With 256 places and 4 busy runners, up to 260
    // requests can be in flight.
    if (queue.size() >= options.queue_cap)
      throw MessageError({"admit", "busy",
                          "the request queue is full (" + std::to_string(queue.size()) + " waiting)"},
                         proxy->id);
    in_flight[proxy->id] = job;
    queue.push_back(job);
    jobs_cv.notify_one();
  }

  void cancel(const Json::Value& id_value) {
    if (!id_value.isString()) {
      ORVO_LOG(warning) << "Worker " << uid << ": cancel without a string id ignored";
      return;
    }
    const std::string id = id_value.asString();
    std::shared_ptr<Job> dequeued;
    {
      std::lock_guard lock(jobs_mutex);
      const auto found = in_flight.find(id);
      if (found == in_flight.end()) {
        ORVO_LOG(debug) << "Worker " << uid << ": cancel of unknown request " << id << " ignored";
        return;
      }
      if (found->second->running) {
        // Only a flag is set; the runner still owns the job and sends the one final reply when the
        // task ends.
        found->second->proxy->cancel_requested = true;
        return;
      }
      dequeued = found->second;
      // The job must be in the queue here, because it is in flight and not running; erase relies
      // on find succeeding.
      queue.erase(std::find(queue.begin(), queue.end(), dequeued));
      in_flight.erase(found);
    }
    // Posted after the removal, unlike in finish. This is the network thread itself, so the loop
    // cannot test for an empty set in between.
    post(error_message(id, {"queue", "cancelled", "request cancelled before it started"}));
  }

  void begin_drain(const std::string& why) {
    // Later calls change nothing, so the first deadline stands.
    if (draining) return;
    draining = true;
    drain_deadline = Clock::now() + milliseconds(options.drain_timeout_ms);
    ORVO_LOG(info) << "Worker " << uid << ": " << why << "; draining";
    std::vector<std::shared_ptr<Job>> dropped;
    {
      std::lock_guard lock(jobs_mutex);
      // Jobs no runner has taken are answered below; running ones are only flagged and keep their
      // place in flight until they reply.
      for (auto& job : queue) {
        in_flight.erase(job->proxy->id);
        dropped.push_back(job);
      }
      queue.clear();
      for (auto& [id, job] : in_flight) job->proxy->cancel_requested = true;
      // With the queue cleared above, idle runners leave at once and busy ones after their current
      // job.
      runners_stop = true;
      jobs_cv.notify_all();
    }
    for (auto& job : dropped)
      post(error_message(job->proxy->id, {"queue", "cancelled", "the worker is shutting down"}));
  }

  bool drained() {
    std::lock_guard lock(jobs_mutex);
    return in_flight.empty();
  }

  bool nothing_to_send() {
    std::lock_guard lock(out_mutex);
    return outgoing.empty();
  }

  // Answers requests still running at the deadline in place of their runners. The jobs are copied
  // first because finish takes jobs_mutex itself and erases from the map; a job that completes in
  // the meantime is skipped by finish.
  void answer_stragglers() {
    std::vector<std::shared_ptr<Job>> left;
    {
      std::lock_guard lock(jobs_mutex);
      for (auto& [id, job] : in_flight) left.push_back(job);
    }
    for (auto& job : left) {
      ORVO_LOG(error) << "Worker " << uid << ": request " << job->proxy->id
                      << " still running after the drain timeout";
      finish(job, error_message(job->proxy->id,
                                {"run", "cancelled", "still running when the drain timeout passed"}));
    }
  }
};

Worker::Worker(TaskFactory factory, const std::string& uid, const std::string& controller_uri,
               const std::string& data_host, std::uint16_t data_port, std::uint32_t setting)
    : Worker(std::move(factory), uid, controller_uri, data_host, data_port, [setting] {
        WorkerOptions options;
        options.heartbeat_ms = setting;
        return options;
      }()) {}

Worker::Worker(TaskFactory factory, const std::string& uid, const std::string& controller_uri,
               const std::string& data_host, std::uint16_t data_port, WorkerOptions options)
    : impl_(std::make_shared<Impl>(std::move(factory), uid, controller_uri, data_host, data_port,
                                   options)) {}

Worker::~Worker() = default;

void Worker::request_stop() noexcept { impl_->stop_requested.store(true); }

// Shows the values after the constructor's adjustments: runner_threads given as 0 reads 4.
const WorkerOptions& Worker::options() const { return impl_->options; }

// Sets up the sockets, starts the threads, runs the network loop on the calling thread and tears
// everything down in an order that lets no thread use a closed socket.
int Worker::run() {
  Impl& s = *impl_;
  // The flag stays set even if the set-up below throws, so another attempt needs a new Worker.
  if (s.started.exchange(true)) throw std::logic_error("Worker::run called twice");
  zmq::context_t context;

  // ---- set-up: every failure here throws before a thread starts ------------
  zmq::socket_t data_router(context, zmq::socket_type::router);
  // Unsent output replies are discarded on close, so a slow reader cannot hold up shutdown.
  data_router.set(zmq::sockopt::linger, 0);
  data_router.set(zmq::sockopt::maxmsgsize, fetch_request_limit);
  // Makes a send to a vanished peer fail with EHOSTUNREACH, which serve_fetch needs in order to
  // put the output back; by default a ROUTER drops such a message silently.
  data_router.set(zmq::sockopt::router_mandatory, 1);
  // Replies wait for a slow reader instead of being dropped; each holds an
  // output that the store gave up already.
  data_router.set(zmq::sockopt::sndhwm, 0);
  const std::string bind_endpoint =
      "tcp://" + s.data_host + ":" + (s.data_port == 0 ? std::string("*") : std::to_string(s.data_port));
  try {
    data_router.bind(bind_endpoint);
  } catch (const zmq::error_t& e) {
    ORVO_RUNTIME_ERROR("Cannot bind the bulk-data endpoint " + bind_endpoint + ": " + e.what());
  }
  s.data_endpoint = data_router.get(zmq::sockopt::last_endpoint);

  zmq::socket_t dealer(context, zmq::socket_type::dealer);
  dealer.set(zmq::sockopt::routing_id, zmq::buffer(s.uid));
  dealer.set(zmq::sockopt::linger, socket_linger_ms);
  // These are the transport's own pings, separate from the JSON heartbeats sent in the loop below.
  dealer.set(zmq::sockopt::heartbeat_ivl, static_cast<int>(s.options.heartbeat_ms));
  dealer.set(zmq::sockopt::heartbeat_timeout, static_cast<int>(3 * s.options.heartbeat_ms));
  // The ttl travels as a 16-bit count of tenths of a second, so 65535 x 100 = 6553500 ms is the
  // most it can hold. An interval of 5000 gives 15000.
  dealer.set(zmq::sockopt::heartbeat_ttl,
             static_cast<int>(std::min<std::uint32_t>(3 * s.options.heartbeat_ms, 6553500)));
  // A guard against memory exhaustion: far larger frames make the transport
  // drop the connection (the worker then reconnects); those between the limit
  // and this bound arrive and are answered with an error.
  dealer.set(zmq::sockopt::maxmsgsize,
             static_cast<std::int64_t>(s.options.message_limit + s.options.message_limit / 4 + 4096));
  dealer.set(zmq::sockopt::reconnect_ivl, 100);
  dealer.set(zmq::sockopt::reconnect_ivl_max, 1000);
  dealer.set(zmq::sockopt::sndhwm, 100000);
  const std::string tag = std::to_string(::getpid()) + "-" +
                          std::to_string(reinterpret_cast<std::uintptr_t>(impl_.get()));
  const std::string monitor_endpoint = "inproc://vexa-worker-monitor-" + tag;
  // Started before the connect, so that the first connected event, which triggers the hello
  // message, is not missed.
  if (zmq_socket_monitor(dealer.handle(), monitor_endpoint.c_str(),
                         ZMQ_EVENT_CONNECTED | ZMQ_EVENT_DISCONNECTED |
                             ZMQ_EVENT_CONNECT_RETRIED) != 0)
    ORVO_RUNTIME_ERROR("Cannot monitor the controller connection: " + std::string(zmq_strerror(zmq_errno())));
  zmq::socket_t monitor(context, zmq::socket_type::pair);
  monitor.connect(monitor_endpoint);
  try {
    dealer.connect(s.controller_uri);
  } catch (const zmq::error_t& e) {
    ORVO_RUNTIME_ERROR("Cannot connect to the controller " + s.controller_uri + ": " + e.what());
  }
  const std::string wake_endpoint = "inproc://vexa-worker-wake-" + tag;
  zmq::socket_t wake_rx(context, zmq::socket_type::pair);
  wake_rx.bind(wake_endpoint);
  {
    std::lock_guard lock(s.out_mutex);
    s.wake_tx = std::make_unique<zmq::socket_t>(context, zmq::socket_type::pair);
    s.wake_tx->connect(wake_endpoint);
  }

  // ---- threads --------------------------------------------------------------
  s.scheduler = std::make_shared<jsonrpc::IOServiceTaskScheduler>(s.options.scheduler_threads);
  std::vector<std::thread> runners;
  {
    // Set before any runner starts, since each one decrements the count when it leaves.
    std::lock_guard lock(s.jobs_mutex);
    s.live_runners = s.options.runner_threads;
  }
  // Each thread holds its own shared_ptr to Impl, which is what makes detaching it at tear-down
  // possible.
  for (std::size_t i = 0; i < s.options.runner_threads; ++i)
    runners.emplace_back([impl = impl_] { impl->runner_loop(); });
  // Uses references to locals of run, so it must be joined before they go. Until then only this
  // thread may use the router.
  std::thread data_thread([&s, &data_router] { s.data_loop(data_router); });
  ORVO_LOG(info) << "Worker " << s.uid << " connecting to " << s.controller_uri
                 << "; bulk data at " << s.data_endpoint;

  // ---- network loop ------------------------------------------------------------
  std::exception_ptr failure;
  try {
    // Belongs to the network thread alone, so sending from it needs no lock and does not hold up
    // threads that post.
    std::deque<std::string> outbox;
    bool connected = false;
    // The transport retries a lost connection by itself, except after a
    // protocol error (such as a frame above the size bound), when it gives
    // the endpoint up; a disconnect without a retry soon after means that.
    bool awaiting_retry = false;
    Clock::time_point retry_expected_by{};
    const milliseconds heartbeat(s.options.heartbeat_ms);
    auto next_heartbeat = Clock::now() + heartbeat;
    zmq::pollitem_t items[] = {{dealer.handle(), 0, ZMQ_POLLIN, 0},
                               {monitor.handle(), 0, ZMQ_POLLIN, 0},
                               {wake_rx.handle(), 0, ZMQ_POLLIN, 0}};
    const auto flush = [&] {
      {
        std::lock_guard lock(s.out_mutex);
        for (auto& text : s.outgoing) outbox.push_back(std::move(text));
        s.outgoing.clear();
      }
      while (!outbox.empty()) {
        // A message is removed only after it was sent. When the socket cannot take more, the rest
        // stays in order for the next pass.
        if (!detail::retry_interrupted(
                [&] { return dealer.send(text_frame(outbox.front()), zmq::send_flags::dontwait); }))
          break;
        outbox.pop_front();
      }
    };
    // After the drain timeout the stragglers are answered, and their replies
    // get a last short while to leave.
    bool stragglers_answered = false;
    Clock::time_point send_deadline{};
    for (;;) {
      if (!s.draining && s.stop_requested) s.begin_drain("stop requested");
      if (s.draining) {
        if (!stragglers_answered && Clock::now() >= s.drain_deadline) {
          s.answer_stragglers();
          stragglers_answered = true;
          send_deadline = Clock::now() + milliseconds(socket_linger_ms);
          flush();
        }
        // The order matters: a job posts its reply before it leaves the
        // in-flight set, so once that set is empty every reply is queued.
        if (s.drained() && s.nothing_to_send() && outbox.empty()) break;
        if (stragglers_answered && Clock::now() >= send_deadline) {
          if (!outbox.empty() || !s.nothing_to_send())
            ORVO_LOG(error) << "Worker " << s.uid << ": replies still unsent at shutdown";
          break;
        }
      }
      const auto now = Clock::now();
      // A heartbeat due in 3200 ms gives a wait of 100 ms, and an overdue one gives 0. The cap
      // also makes the loop look at the stop flag and the drain deadlines often enough.
      const auto wait = std::clamp(std::chrono::duration_cast<milliseconds>(next_heartbeat - now),
                                   milliseconds(0), stop_poll_interval);
      poll_items(items, 3, wait);
      if (items[1].revents & ZMQ_POLLIN) {
        for (auto event = recv_all(monitor); !event.empty(); event = recv_all(monitor)) {
          std::uint16_t code = 0;
          // The first frame of a monitor event starts with a 16-bit event number; memcpy avoids an
          // unaligned read. A shorter frame leaves 0, which matches none of the cases.
          if (event[0].size() >= sizeof code) std::memcpy(&code, event[0].data(), sizeof code);
          if (code == ZMQ_EVENT_CONNECTED) {
            connected = true;
            awaiting_retry = false;
            ORVO_LOG(info) << "Worker " << s.uid << ": connected to " << s.controller_uri;
            // Goes to the front, ahead of replies and heartbeats still waiting in the outbox.
            outbox.push_front(to_compact_json(s.hello()));
          } else if (code == ZMQ_EVENT_DISCONNECTED) {
            connected = false;
            awaiting_retry = true;
            retry_expected_by = Clock::now() + milliseconds(1000);
            ORVO_LOG(warning) << "Worker " << s.uid << ": lost the controller; reconnecting";
          } else if (code == ZMQ_EVENT_CONNECT_RETRIED) {
            awaiting_retry = false;
          }
        }
      }
      if (awaiting_retry && Clock::now() >= retry_expected_by) {
        awaiting_retry = false;
        ORVO_LOG(warning) << "Worker " << s.uid << ": the transport gave up " << s.controller_uri
                          << "; connecting again";
        // Removes what is left of the old endpoint first, so that connecting again does not add a
        // second connection beside it.
        try {
          dealer.disconnect(s.controller_uri);
        } catch (const zmq::error_t&) {
          // already gone
        }
        dealer.connect(s.controller_uri);
      }
      if (items[0].revents & ZMQ_POLLIN) {
        for (auto frames = recv_all(dealer); !frames.empty(); frames = recv_all(dealer))
          s.handle_control(frames);
      }
      if (items[2].revents & ZMQ_POLLIN) {
        // The content means nothing; all wake-ups are read so that the next poll does not return
        // at once, and the flush below sends what they announced.
        while (!recv_all(wake_rx).empty()) {
        }
      }
      if (Clock::now() >= next_heartbeat) {
        // Skipped while disconnected, so that stale heartbeats do not pile up in the outbox.
        if (connected) {
          Json::Value beat(Json::objectValue);
          beat["type"] = "heartbeat";
          beat["uid"] = s.uid;
          {
            std::lock_guard lock(s.jobs_mutex);
            // Counts waiting and running requests together: 3 queued and 4 running give 7.
            beat["active"] = Json::UInt64(s.in_flight.size());
          }
          outbox.push_back(to_compact_json(beat));
        }
        // Counted from now and not from the missed time, so a delayed loop does not send a burst
        // of heartbeats.
        next_heartbeat = Clock::now() + heartbeat;
      }
      flush();
    }
  } catch (...) {
    // Kept until after the tear-down, because leaving here with joinable threads would terminate
    // the program.
    failure = std::current_exception();
    ORVO_LOG(error) << "Worker " << s.uid << ": the network loop failed";
    s.begin_drain("network failure");
  }

  // ---- tear-down --------------------------------------------------------------
  s.data_stop = true;
  // Must come before the router is closed; it returns once the current poll or batch is finished.
  data_thread.join();
  bool runners_done = false;
  {
    std::unique_lock lock(s.jobs_mutex);
    s.runners_stop = true;
    s.jobs_cv.notify_all();
    // A last second for runners to leave. The wait releases jobs_mutex, which they need in order
    // to count themselves out.
    runners_done = s.jobs_cv.wait_for(lock, milliseconds(1000), [&] { return s.live_runners == 0; });
  }
  for (auto& runner : runners) {
    if (runners_done)
      runner.join();
    else
      runner.detach();  // a task ignoring cancellation; it keeps the shared state alive
  }
  // Left running when a runner was detached, since its task may still use the scheduler.
  if (runners_done) s.scheduler->stop();
  {
    std::lock_guard lock(s.out_mutex);
    // Closing the queue and the wake socket under one lock means that a post either happens before
    // both or is dropped. The socket must also go before the context, whose close waits for every
    // socket.
    s.out_closed = true;
    s.wake_tx.reset();
  }
  zmq_socket_monitor(dealer.handle(), nullptr, 0);
  monitor.close();
  wake_rx.close();
  dealer.close();
  data_router.close();
  // Blocks until the DEALER has sent its last replies or its linger time has passed.
  context.close();
  ORVO_LOG(info) << "Worker " << s.uid << " stopped";
  if (failure) std::rethrow_exception(failure);
  return 0;
}

}  // namespace vexa::common::worker
