#pragma once
/// Lets SIGTERM and SIGINT end a worker program cleanly: while an object of
/// this type lives, either signal asks the given worker to stop, so `run`
/// returns and the program exits with its usual code.

#include "vexa/common/worker/worker.hpp"

namespace vexa::common::worker {

class StopOnSignal {
public:
  /// Installs the handlers (sigaction) for SIGTERM and SIGINT. One at a time
  /// per process.
  explicit StopOnSignal(Worker& worker);
  /// Later signals find no worker and are ignored; the handlers stay.
  ~StopOnSignal();
  StopOnSignal(const StopOnSignal&) = delete;
  StopOnSignal& operator=(const StopOnSignal&) = delete;
};

}  // namespace vexa::common::worker
