#pragma once
/// Contains what cannot be fixed in this process: a damaged HDF5 input can
/// crash or hang the library that reads it. The worker program therefore
/// serves from a child process that a small parent watches. When the child
/// ends abnormally (killed by a signal) or one request runs past the
/// watchdog time, the parent logs the requests in progress with their inputs
/// and the input files being opened at that moment, and
/// starts a new child, which connects and says hello as after a normal
/// start; the controller then fails the requests it lost instead of waiting.

#include <chrono>
#include <functional>
#include <string>

namespace vexa::common::worker {

struct TaskProxy;

struct SupervisorOptions {
  /// A single request running longer than this counts as hung: the serving
  /// process is killed and restarted. Zero turns the watchdog off.
  std::chrono::milliseconds request_timeout{0};
  /// Pause before a restart; it doubles (up to `max_restart_delay`) while
  /// the serving process keeps dying soon after its start.
  std::chrono::milliseconds restart_delay{100};
  std::chrono::milliseconds max_restart_delay{5000};
  /// After a stop signal, how long the serving process may take to drain
  /// and end before it is killed. Zero waits without a limit.
  std::chrono::milliseconds stop_timeout{30000};
};

/// Runs `serve` in a child process, restarting it after an abnormal end, and
/// returns the exit code of the child that ended normally (a clean stop or a
/// failure it reported itself). SIGTERM and SIGINT sent to the supervisor
/// reach the serving child and end supervision; a child that has not ended
/// `stop_timeout` after them is killed (the code is then 128 + SIGKILL).
/// The child gets SIGTERM when the supervisor dies. Call it before any
/// thread exists. In the child, `serve`'s return value (1 after an
/// exception, logged as "Error: " and its text) ends the process through
/// `end_process`, so no library destructor runs there.
int supervise(const std::function<int()>& serve, const SupervisorOptions& options);

/// Reports to the supervisor, if there is one, that a request starts or has
/// been answered (no-ops otherwise; safe from any thread).
void note_request_started(const TaskProxy& proxy);
void note_request_finished(const std::string& id);

/// While it lives, tells the supervisor (if there is one) that the input
/// `name` (a URI or path) is being opened, so that a crash or hang inside
/// the library that reads it is logged with the file. Safe from any thread;
/// the same name may be open several times at once.
class OpeningInput {
public:
  explicit OpeningInput(std::string name);
  ~OpeningInput();
  OpeningInput(const OpeningInput&) = delete;
  OpeningInput& operator=(const OpeningInput&) = delete;

private:
  std::string name_;
};

}  // namespace vexa::common::worker
