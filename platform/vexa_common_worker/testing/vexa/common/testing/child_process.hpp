#pragma once
/// Child processes for end-to-end tests; each is handled by its pid only.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vexa::common::testing {

/// Starts `program` with `args` (posix_spawn). With `stdout_path` or
/// `stderr_path` set, the child's standard output or error goes to that file;
/// with `working_dir` set, the child starts there. Throws on failure.
pid_t spawn_process(const std::string& program, const std::vector<std::string>& args,
                    const std::string& stdout_path = "", const std::string& stderr_path = "",
                    const std::string& working_dir = "");

/// Waits up to `timeout` for the child to end; its exit code, or 128 + the
/// signal number when a signal ended it; empty on timeout.
std::optional<int> wait_process(pid_t pid, std::chrono::milliseconds timeout);

/// Sends `signal` to the child and, for SIGKILL, reaps it.
void signal_process(pid_t pid, int signal);

}  // namespace vexa::common::testing
