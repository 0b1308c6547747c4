// A worker told to stop ends within a bound, also with a runner stuck
// inside the HDF5 library (opening a FIFO, as on a file the library loops
// on), also when its supervisor dies, and a client that gives up takes its
// worker with it. Every wait has a bound: on failure the test frees the
// stuck runner by opening the FIFO's other end, so no process outlives it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "orvo/log/capture_sink.hpp"
#include "vexa/common/testing/child_process.hpp"
#include "vexa/common/testing/test_controller.hpp"
#include "vexa/common/worker/supervisor.hpp"
#include "worker_test_support.hpp"

namespace {
using namespace vexa::common;
using namespace vexa::common::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr Timeout wait_bound = 30s;
// The drain timeout (5 s) and the tear-down after it, with room to spare.
constexpr Timeout stop_bound = 15s;

/// True once `pid` has ended (gone, or a zombie its parent has yet to reap).
bool ended(pid_t pid) {
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

bool ends_within(pid_t pid, Timeout bound) {
  const auto end = Clock::now() + bound;
  while (!ended(pid)) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

/// A FIFO that an HDF5 open blocks on; the destructor frees whoever still
/// waits in that open.
class BlockingFifo {
public:
  explicit BlockingFifo(const TempDir& dir)
      : path(dir.file("model.kesth5")), pid_file(dir.file("pids")) {
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
  }
  ~BlockingFifo() { release(); }

  /// Plays the writer that the blocked open waits for.
  void release() const {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }

  Json::Value request(const std::string& id) const {
    Json::Value params(Json::objectValue);
    params["path"] = path;
    params["pid_file"] = pid_file;
    return make_request(id, "block_in_hdf5", params);
  }

  /// The serving process and its parent, once the runner has started;
  /// then waits a moment so that it is inside the open.
  std::pair<pid_t, pid_t> runner_pids() const {
    const auto end = Clock::now() + wait_bound;
    long pid = 0, parent = 0;
    while (Clock::now() < end) {
      std::ifstream in(pid_file);
      if (in >> pid >> parent) break;
      std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(200ms);
    return {static_cast<pid_t>(pid), static_cast<pid_t>(parent)};
  }

  std::string path;
  std::string pid_file;
};

TEST(StoppingWorker, ARunnerBlockedInsideHdf5DoesNotKeepTheWorkerFromEnding) {
  TempDir dir;
  const BlockingFifo fifo(dir);
  TestController controller;
  controller.spawn(VEXA_ECHO_WORKER,
                   {controller.endpoint(), "--data-host", "127.0.0.1", "--supervised"});
  ASSERT_TRUE(controller.wait_hello(wait_bound));
  ASSERT_TRUE(controller.send_request(fifo.request("stuck")));
  const auto [serving, supervisor] = fifo.runner_pids();
  ASSERT_GT(serving, 0);
  EXPECT_EQ(supervisor, controller.child_pid());

  signal_process(controller.child_pid(), SIGTERM);
  // The stuck request is answered when the drain gives up on it; then the
  // serving process ends without waiting for the library it is stuck in.
  const auto reply = controller.wait_reply("stuck", stop_bound);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["type"], "error");
  EXPECT_EQ((*reply)["kind"], "cancelled");
  EXPECT_EQ(controller.wait_exit(stop_bound), 0);
  EXPECT_TRUE(ends_within(serving, 1s));
}

TEST(StoppingWorker, TheServingProcessEndsWithItsSupervisor) {
  TempDir dir;
  const BlockingFifo fifo(dir);
  TestController controller;
  controller.spawn(VEXA_ECHO_WORKER,
                   {controller.endpoint(), "--data-host", "127.0.0.1", "--supervised"});
  ASSERT_TRUE(controller.wait_hello(wait_bound));
  ASSERT_TRUE(controller.send_request(fifo.request("orphaned")));
  const auto [serving, supervisor] = fifo.runner_pids();
  ASSERT_GT(serving, 0);

  signal_process(controller.child_pid(), SIGKILL);
  EXPECT_TRUE(ends_within(serving, stop_bound));
}

// The bound the supervisor itself keeps: a serving process that ignores the
// stop is killed once the stop timeout has passed. Supervision runs in a
// process of its own (it must start before any thread exists), in its own
// process group, so the test can end all of it whatever happens.
TEST(StoppingWorker, AServingProcessThatIgnoresTheStopIsKilledAfterTheStopTimeout) {
  const pid_t supervisor = ::fork();
  ASSERT_GE(supervisor, 0);
  if (supervisor == 0) {
    ::setpgid(0, 0);
    orvo::log::CaptureSink sink;
    worker::SupervisorOptions options;
    options.stop_timeout = 300ms;
    const int code = worker::supervise(
        [] {
          ::signal(SIGTERM, SIG_IGN);
          ::kill(::getppid(), SIGTERM);  // the stop, forwarded back and ignored
          for (;;) ::pause();
          return 0;
        },
        options);
    bool logged = false;
    for (const auto& [level, text] : sink.records())
      logged |= level == orvo::log::error &&
                text.find("did not end within 300 ms of the stop; killing it") != std::string::npos;
    ::_exit(code == 128 + SIGKILL && logged ? 0 : 1);
  }
  const auto code = wait_process(supervisor, 10s);
  if (!code) {
    ::kill(-supervisor, SIGKILL);
    wait_process(supervisor, 10s);
  }
  EXPECT_EQ(code, 0);
}

TEST(TestClient, AClientThatTimesOutLeavesNoProcessBehind) {
  TempDir dir;
  const BlockingFifo fifo(dir);
  const std::string request = dir.file("blocked.json");
  std::ofstream(request) << fifo.request("blocked");
  // The client's time-out must outlast the worker's start and the request's
  // way to the runner, which an instrumented build slows down.
  const pid_t client = spawn_process(
      VEXA_TEST_CLIENT, {"--spawn", VEXA_ECHO_WORKER, "--spawn-arg", "--supervised", "--request",
                         request, "--timeout", std::to_string(2 * KEST_TEST_TIMEOUT_SCALE)},
      dir.file("client.out"), dir.file("client.err"));
  const auto code = wait_process(client, 2 * wait_bound);
  if (!code) signal_process(client, SIGKILL);
  EXPECT_EQ(code, 3) << read_text(dir.file("client.err"));
  std::ifstream in(fifo.pid_file);
  long serving = 0, supervisor = 0;
  ASSERT_TRUE(in >> serving >> supervisor);
  EXPECT_TRUE(ends_within(static_cast<pid_t>(serving), 1s));
  EXPECT_TRUE(ends_within(static_cast<pid_t>(supervisor), 1s));
}

}  // namespace
