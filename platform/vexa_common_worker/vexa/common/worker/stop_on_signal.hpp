#pragma once
/// Lets SIGTERM and SIGINT end a worker program cleanly: while an object of
/// this type lives, either signal asks the given worker to stop, so `run`
/// returns and the program exits with its usual code.

#include "vexa/common/worker/worker.hpp"

namespace vexa::common::worker {

class StopOnSignal {
public:
  /// Installs the handlers (sigaction) for SIGTERM and SIGINT. One at a time
  /// per process. With `hard_stop_s` above 0 the first signal also sets an
  /// alarm: a process still alive that many seconds later (a drain that
  /// cannot end) is ended by SIGALRM, also when no supervisor watches it.
  explicit StopOnSignal(Worker& worker, unsigned hard_stop_s = 0);
  /// Later signals find no worker and are ignored; the handlers stay.
  ~StopOnSignal();
  StopOnSignal(const StopOnSignal&) = delete;
  StopOnSignal& operator=(const StopOnSignal&) = delete;
};

}  // namespace vexa::common::worker
