#include "vexa/common/worker/stop_on_signal.hpp"

#include <signal.h>

#include <atomic>

namespace vexa::common::worker {

namespace {
std::atomic<Worker*> running_worker{nullptr};

// `request_stop` only stores an atomic flag, which is safe here.
extern "C" void on_stop_signal(int) {
  if (auto* worker = running_worker.load()) worker->request_stop();
}
}  // namespace

StopOnSignal::StopOnSignal(Worker& worker) {
  running_worker = &worker;
  struct sigaction action {};
  action.sa_handler = &on_stop_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

StopOnSignal::~StopOnSignal() { running_worker = nullptr; }

}  // namespace vexa::common::worker
