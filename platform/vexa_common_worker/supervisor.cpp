#include "vexa/common/worker/supervisor.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "orvo/log/logger.hpp"
#include "vexa/common/worker/end_process.hpp"
#include "vexa/common/worker/task_proxy.hpp"

namespace vexa::common::worker {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The serving child writes one line per event into a pipe: "S id\tinputs"
// when a request starts, "E id" when it is answered, "O name" and "D name"
// when it starts and ends opening an input file. Lines stay below the
// size the kernel writes at once, so the runner threads never interleave.
constexpr std::size_t max_line = PIPE_BUF - 1;
constexpr int pipe_size = 1 << 20;
constexpr int poll_interval_ms = 50;
std::atomic<int> report_fd{-1};

// The supervisor's view of the serving child, for its signal handler.
std::atomic<pid_t> serving_child{0};
std::atomic<int> stop_signal{0};

extern "C" void forward_stop_signal(int signal) {
  stop_signal.store(signal);
  const pid_t child = serving_child.load();
  if (child > 0) ::kill(child, signal);
}

/// Control characters would break the line format; ids and paths are shown,
/// not parsed, so a stand-in is enough.
std::string printable(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return out;
}

void report(std::string line) {
  const int fd = report_fd.load();
  if (fd < 0) return;
  if (line.size() > max_line) line.resize(max_line);
  line.back() = '\n';
  // A lost note would leave a finished request "running" until the watchdog
  // kills a healthy process, so the write waits while the pipe is full (the
  // supervisor empties it within a poll interval; one line is written whole).
  while (::write(fd, line.data(), line.size()) < 0 && errno == EINTR) {
  }
}

struct Running {
  std::string inputs;
  Clock::time_point since;
};

/// What the serving child was doing, as its reports tell.
struct Progress {
  std::map<std::string, Running> running;
  std::multiset<std::string> opening;  ///< input files being opened
};

/// "; opening a, b" for the files being opened, else empty.
std::string opening_text(const std::multiset<std::string>& opening) {
  std::string text;
  for (auto name = opening.begin(); name != opening.end(); name = opening.upper_bound(*name))
    text += (text.empty() ? "; opening " : ", ") + *name;
  return text;
}

std::string describe(const Progress& progress) {
  std::string text;
  for (const auto& [id, request] : progress.running) {
    if (!text.empty()) text += "; ";
    text += "request " + id;
    if (!request.inputs.empty()) text += " (inputs " + request.inputs + ")";
  }
  if (text.empty()) text = "no request in progress";
  return text + opening_text(progress.opening);
}

/// Applies the child's complete lines in `buffer` to `progress`.
void read_reports(std::string& buffer, Progress& progress) {
  auto& running = progress.running;
  for (auto end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n')) {
    const std::string line = buffer.substr(0, end);
    buffer.erase(0, end + 1);
    if (line.size() < 2) continue;
    const std::string body = line.substr(2);
    if (line[0] == 'S') {
      const auto tab = body.find('\t');
      running[body.substr(0, tab)] =
          Running{tab == std::string::npos ? "" : body.substr(tab + 1), Clock::now()};
    } else if (line[0] == 'E') {
      running.erase(body);
    } else if (line[0] == 'O') {
      progress.opening.insert(body);
    } else if (line[0] == 'D') {
      if (const auto found = progress.opening.find(body); found != progress.opening.end())
        progress.opening.erase(found);
    }
  }
}

void drain(int fd, std::string& buffer) {
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      buffer.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return;  // empty (EAGAIN) or closed
  }
}

std::string exit_text(int status) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    const char* name = ::strsignal(signal);
    return "signal " + std::to_string(signal) + (name != nullptr ? " (" + std::string(name) + ")" : "");
  }
  return "exit code " + std::to_string(WEXITSTATUS(status));
}

[[noreturn]] void run_child(const std::function<int()>& serve, int write_end, pid_t parent) {
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  sigaction(SIGTERM, &plain, nullptr);
  sigaction(SIGINT, &plain, nullptr);
  // A child whose supervisor is gone would serve on unwatched: it is told
  // to stop, as by the supervisor.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) std::_Exit(1);  // it went before the request took effect
  report_fd.store(write_end);
  int code = 1;
  try {
    code = serve();
  } catch (const std::exception& e) {
    ORVO_LOG(error) << "Error: " << e.what();
  } catch (...) {
    ORVO_LOG(error) << "Error: unknown exception";
  }
  // Library destructors could wait for ever on a lock a stuck runner holds.
  end_process(code);
}

}  // namespace

void note_request_started(const TaskProxy& proxy) {
  if (report_fd.load() < 0) return;
  std::set<std::string> inputs;
  for (const auto& [key, uris] : proxy.inputs) inputs.insert(uris.begin(), uris.end());
  for (const auto& scope : proxy.scopes)
    for (const auto& [key, uris] : scope.data_sources) inputs.insert(uris.begin(), uris.end());
  std::string line = "S " + printable(proxy.id) + "\t";
  bool first = true;
  for (const auto& input : inputs) {
    if (input.empty()) continue;
    if (!first) line += ", ";
    line += printable(input);
    first = false;
  }
  report(line + "\n");
}

void note_request_finished(const std::string& id) {
  if (report_fd.load() < 0) return;
  report("E " + printable(id) + "\n");
}

OpeningInput::OpeningInput(std::string name) : name_(std::move(name)) {
  if (report_fd.load() >= 0) report("O " + printable(name_) + "\n");
}

OpeningInput::~OpeningInput() {
  if (report_fd.load() >= 0) report("D " + printable(name_) + "\n");
}

int supervise(const std::function<int()>& serve, const SupervisorOptions& options) {
  stop_signal.store(0);
  struct sigaction forward {};
  forward.sa_handler = &forward_stop_signal;
  sigemptyset(&forward.sa_mask);
  sigaction(SIGTERM, &forward, nullptr);
  sigaction(SIGINT, &forward, nullptr);

  milliseconds delay = options.restart_delay;
  for (;;) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
      throw std::system_error(errno, std::generic_category(), "cannot create the supervisor pipe");
    ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    // Room for the notes of many thousand requests between two polls; the
    // system's limit may refuse the size, which only makes a writer wait.
    ::fcntl(ends[0], F_SETPIPE_SZ, pipe_size);
    const Clock::time_point started = Clock::now();
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
      const int error = errno;
      ::close(ends[0]);
      ::close(ends[1]);
      throw std::system_error(error, std::generic_category(), "cannot start the serving process");
    }
    if (child == 0) {
      ::close(ends[0]);
      run_child(serve, ends[1], parent);
    }
    ::close(ends[1]);
    serving_child.store(child);
    // A stop that came before the child's pid was known reaches it now.
    if (const int signal = stop_signal.load(); signal != 0) ::kill(child, signal);
    ORVO_LOG(info) << "Supervisor: serving process " << child << " started";

    Progress progress;
    const auto& running = progress.running;
    std::string buffer;
    int status = 0;
    bool hung = false;
    std::optional<Clock::time_point> stop_seen;
    for (;;) {
      // Notes are read in batches: waking at each one would take a core
      // from the serving process at every request.
      ::poll(nullptr, 0, poll_interval_ms);
      drain(ends[0], buffer);
      read_reports(buffer, progress);
      const pid_t ended = ::waitpid(child, &status, WNOHANG);
      if (ended == child) break;
      // A stopping child gets a bounded time: one that does not end (a
      // runner stuck where no cancellation reaches) is killed.
      if (stop_signal.load() != 0 && options.stop_timeout.count() > 0) {
        if (!stop_seen) stop_seen = Clock::now();
        if (Clock::now() - *stop_seen > options.stop_timeout) {
          ORVO_LOG(error) << "Supervisor: serving process " << child << " did not end within "
                          << options.stop_timeout.count() << " ms of the stop"
                          << (running.empty() ? "" : " (" + describe(progress) + ")")
                          << "; killing it";
          ::kill(child, SIGKILL);
          while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
          }
          break;
        }
      }
      if (options.request_timeout.count() > 0 && stop_signal.load() == 0) {
        const auto now = Clock::now();
        const auto late = std::find_if(running.begin(), running.end(), [&](const auto& entry) {
          return now - entry.second.since > options.request_timeout;
        });
        if (late != running.end()) {
          ORVO_LOG(error) << "Supervisor: request " << late->first << " ran longer than "
                          << options.request_timeout.count() << " ms"
                          << (late->second.inputs.empty() ? "" : " (inputs " + late->second.inputs + ")")
                          << opening_text(progress.opening) << "; stopping serving process "
                          << child;
          hung = true;
          ::kill(child, SIGKILL);
          while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
          }
          break;
        }
      }
    }
    drain(ends[0], buffer);
    read_reports(buffer, progress);
    ::close(ends[0]);
    serving_child.store(0);

    const bool abnormal = hung || WIFSIGNALED(status);
    if (stop_signal.load() != 0 || !abnormal) {
      ORVO_LOG(info) << "Supervisor: serving process " << child << " ended with "
                     << exit_text(status);
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ORVO_LOG(error) << "Supervisor: serving process " << child << " ended with "
                    << exit_text(status) << " during " << describe(progress)
                    << "; starting a new one";
    // A child that dies right after its start would otherwise be restarted
    // in a tight loop: the pause grows while that goes on.
    if (Clock::now() - started > 5 * options.max_restart_delay) delay = options.restart_delay;
    const auto resume = Clock::now() + delay;
    delay = std::min(delay * 2, options.max_restart_delay);
    while (Clock::now() < resume && stop_signal.load() == 0)
      std::this_thread::sleep_for(milliseconds(10));
    if (stop_signal.load() != 0) return 0;  // stopped with nothing left to serve
  }
}

}  // namespace vexa::common::worker
