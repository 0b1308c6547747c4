/*
 * Turns SIGTERM and SIGINT into a stop request to one shared worker and, given a nonzero limit, an
 * alarm that by default ends a process still running.
 */
#include "vexa/common/worker/stop_on_signal.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace vexa::common::worker {

namespace {
std::atomic<Worker*> running_worker{nullptr};
std::atomic<unsigned> hard_stop_seconds{0};
std::atomic<bool> hard_stop_armed{false};

// `request_stop` only stores an atomic flag and `alarm` is async-signal-safe.
extern "C" void on_stop_signal(int) {
  if (auto* worker = running_worker.load()) worker->request_stop();
  const unsigned seconds = hard_stop_seconds.load();
  // Only the first signal arms the alarm; calling it again would restart the countdown.
  if (seconds > 0 && !hard_stop_armed.exchange(true)) ::alarm(seconds);
}
}  // namespace

StopOnSignal::StopOnSignal(Worker& worker, unsigned hard_stop_s) {
  running_worker = &worker;
  hard_stop_seconds = hard_stop_s;
  hard_stop_armed = false;
  struct sigaction action {};
  action.sa_handler = &on_stop_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

// The handlers stay installed; a later signal finds null and skips the worker.
StopOnSignal::~StopOnSignal() { running_worker = nullptr; }

}  // namespace vexa::common::worker
