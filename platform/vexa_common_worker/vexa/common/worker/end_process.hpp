#pragma once
/// How a serving process ends once its work is done and its last reply is
/// sent.
///
/// A normal `exit` runs the static destructors and exit handlers of every
/// library. Those of HDF5 take the library's global lock; a runner stuck
/// inside the library (a file on which it loops, a FIFO it opens) holds
/// that lock for good, so the process would never end although it has
/// logged that it stopped. Nothing those destructors do is needed: every
/// file the worker writes is complete before its reply goes out.

namespace vexa::common::worker {

/// Flushes the log records and the standard streams, then ends the process
/// with `code` at once (`_exit`), without destructors or exit handlers.
[[noreturn]] void end_process(int code) noexcept;

}  // namespace vexa::common::worker
