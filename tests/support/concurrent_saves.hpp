#pragma once
// Saving one file from two threads and two processes at once while it is
// loaded again and again: the harness behind the concurrent-save tests of
// the model file and the material document.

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
/// ("process 1", "process 2", "thread 1", "thread 2") in a loop for
/// `duration` while the calling thread calls `load()` in a loop. An
/// exception of either is a failure; a child that fails exits with 1.
/// The processes are forked before any thread starts, so that they inherit
/// no lock another thread holds.
inline ConcurrentSaveReport save_concurrently(const std::function<void(const std::string&)>& save,
                                              const std::function<void()>& load,
                                              std::chrono::milliseconds duration) {
  using clock = std::chrono::steady_clock;
  ConcurrentSaveReport report;
  const auto until = clock::now() + duration;
  std::vector<pid_t> children;
  for (int p = 1; p <= 2; ++p) {
    const pid_t pid = ::fork();
    if (pid < 0) {
      report.failures.push_back("fork failed");
      break;
    }
    if (pid == 0) {
      int status = 0;
      try {
        while (clock::now() < until) save("process " + std::to_string(p));
      } catch (const std::exception& e) {
        std::fprintf(stderr, "process %d: %s\n", p, e.what());
        status = 1;
      }
      ::_exit(status);
    }
    children.push_back(pid);
  }
  std::mutex mutex;
  std::atomic<std::size_t> thread_saves{0};
  std::vector<std::thread> threads;
  for (int t = 1; t <= 2; ++t)
    threads.emplace_back([&, t] {
      const std::string who = "thread " + std::to_string(t);
      try {
        while (clock::now() < until) {
          save(who);
          ++thread_saves;
        }
      } catch (const std::exception& e) {
        const std::lock_guard<std::mutex> lock(mutex);
        report.failures.push_back(who + ": " + e.what());
      }
    });
  while (clock::now() < until) {
    try {
      load();
      ++report.loads;
    } catch (const std::exception& e) {
      const std::lock_guard<std::mutex> lock(mutex);
      report.failures.push_back(std::string("load: ") + e.what());
      break;
    }
  }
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
