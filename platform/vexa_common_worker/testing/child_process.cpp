/*
 * Starts child programs, polls for their end against a deadline and signals them. The pid from the
 * spawn is the only link between these steps. Once a wait has collected the exit status, the
 * system may reuse that pid, so it must not be waited for or signalled again.
 */
#include "vexa/common/testing/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vexa::common::testing {

pid_t spawn_process(const std::string& program, const std::vector<std::string>& args,
                    const std::string& stdout_path, const std::string& stderr_path,
                    const std::string& working_dir) {
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  // These pointers lead into the strings of the vector above, which must stay unchanged until the
  // spawn returns.
  std::vector<char*> argv;
  for (auto& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!stdout_path.empty())
    posix_spawn_file_actions_addopen(&actions, 1, stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  if (!stderr_path.empty())
    posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  // File actions run in the order added, so relative output paths are opened before the directory
  // changes.
  if (!working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number instead of setting errno.
  if (rc != 0) throw std::runtime_error("cannot start \"" + program + "\": " + std::strerror(rc));
  return pid;
}

// No value means the child still runs. A zero timeout still checks once. Death by signal follows
// the shell convention: SIGKILL, 9, gives 137.
std::optional<int> wait_process(pid_t pid, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
      return -1;
    }
    if (done < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void signal_process(pid_t pid, int signal) {
  // For kill, zero and negative pids address whole process groups.
  if (pid <= 0) return;
  ::kill(pid, signal);
  // SIGKILL cannot be caught, so this blocking wait collects the child and leaves no zombie.
  if (signal == SIGKILL) {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
}

}  // namespace vexa::common::testing
