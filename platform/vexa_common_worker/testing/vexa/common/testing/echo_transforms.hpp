#pragma once
/// Small transforms that exercise the framework: "sum", "echo", "sleep" and
/// "throw". Used by the echo worker program, the tests and the benchmark.
///
/// - sum: adds `params.values` and the "values" dataset of every input of
///   every scope; writes "sum" (one double).
/// - echo: writes "echo", the bytes of the compact JSON of the params.
/// - sleep: waits `params.ms` (default 10000), polling `cancelled()` every
///   2 ms; throws `CancellationException` when cancelled; writes "slept".
/// - throw: throws by `params.kind`: runtime, orvo, io, cancelled, archive,
///   write (a failed dataset write the task ignores), other, unknown (not a std::exception).
/// - crash: kills its own process with SIGKILL.
/// - block_in_hdf5: opens `params.path` with HDF5 (on a FIFO it blocks in
///   the library until a writer comes); writes "getpid getppid" to
///   `params.pid_file` first when given; writes "opened".
/// Any of them with `params.callback_throws` true throws from its callbacks.

#include <memory>

#include "vexa/common/worker/request.hpp"

namespace vexa::common::testing {

/// The factory; unknown methods fail with "Unknown transform" + the name.
std::shared_ptr<worker::Transform> make_echo_transform(
    std::shared_ptr<jsonrpc::IOServiceTaskScheduler> scheduler,
    std::shared_ptr<worker::TaskProxy> proxy);

inline worker::TaskFactory echo_factory() { return &make_echo_transform; }

}  // namespace vexa::common::testing
