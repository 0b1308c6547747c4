#pragma once
// Saving one file from two threads and two processes at once while it is
// loaded again and again: the harness behind the concurrent-save tests of
// the model file and the material document.

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kest::test_support {

/// What a run of `save_concurrently` saw.
struct ConcurrentSaveReport {
  std::size_t saves_by_threads = 0;
  std::size_t loads = 0;
  std::vector<std::string> failures;  ///< "<who>: <what>", empty when all went well
};

/// Forks two processes, then starts two threads; each calls `save(who)`
/// ("process 1", "process 2", "thread 1", "thread 2") in a loop while the
/// calling thread calls `load()` in a loop. An exception of either is a
/// failure; a child that fails exits with 1. The processes are forked
/// before any thread starts, so that they inherit no lock another thread
/// holds.
///
/// The run lasts at least `duration` and goes on until the threads have
/// saved and the loader has loaded `rounds` times in all: how many rounds
/// fit into a time depends on the machine (a sanitized build on a loaded
/// machine loads a few times a second), so the saves are made to meet
/// rather than assumed to. A run stops at `limit` whatever it reached, so
/// savers that hang show as too few rounds, not as a test that never ends.
inline ConcurrentSaveReport save_concurrently(const std::function<void(const std::string&)>& save,
                                              const std::function<void()>& load,
                                              std::chrono::milliseconds duration, std::size_t rounds,
                                              std::chrono::seconds limit = std::chrono::seconds(120)) {
  using clock = std::chrono::steady_clock;
  ConcurrentSaveReport report;
  const auto start = clock::now();
  const auto until = start + duration;
  const auto give_up = start + limit;
  // The processes save until this pipe's writing end closes: when the run
  // is over, or when this process dies, so no saver outlives its test.
  int stop_pipe[2];
  if (::pipe(stop_pipe) != 0) {
    report.failures.push_back("pipe failed");
    return report;
  }
  std::vector<pid_t> children;
  for (int p = 1; p <= 2; ++p) {
    const pid_t pid = ::fork();
    if (pid < 0) {
      report.failures.push_back("fork failed");
      break;
    }
    if (pid == 0) {
      ::close(stop_pipe[1]);
      const auto stopped = [&] {
        pollfd end{stop_pipe[0], POLLIN, 0};
        return ::poll(&end, 1, 0) != 0 || clock::now() >= give_up;
      };
      int status = 0;
      try {
        while (!stopped()) save("process " + std::to_string(p));
      } catch (const std::exception& e) {
        std::fprintf(stderr, "process %d: %s\n", p, e.what());
        status = 1;
      }
      ::_exit(status);
    }
    children.push_back(pid);
  }
  ::close(stop_pipe[0]);
  std::mutex mutex;
  std::atomic<bool> stop{false}, failed{false};
  std::atomic<std::size_t> thread_saves{0};
  std::vector<std::thread> threads;
  for (int t = 1; t <= 2; ++t)
    threads.emplace_back([&, t] {
      const std::string who = "thread " + std::to_string(t);
      try {
        while (!stop) {
          save(who);
          ++thread_saves;
        }
      } catch (const std::exception& e) {
        const std::lock_guard<std::mutex> lock(mutex);
        report.failures.push_back(who + ": " + e.what());
        failed = true;
      }
    });
  const auto done = [&] {
    const auto now = clock::now();
    return failed || now >= give_up ||
           (now >= until && thread_saves >= rounds && report.loads >= rounds);
  };
  while (!done()) {
    try {
      load();
      ++report.loads;
    } catch (const std::exception& e) {
      const std::lock_guard<std::mutex> lock(mutex);
      report.failures.push_back(std::string("load: ") + e.what());
      break;
    }
  }
  stop = true;
  ::close(stop_pipe[1]);
  for (auto& thread : threads) thread.join();
  for (const pid_t pid : children) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      report.failures.push_back("a saving process failed");
  }
  report.saves_by_threads = thread_saves;
  return report;
}

}  // namespace kest::test_support
