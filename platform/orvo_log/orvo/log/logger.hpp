#pragma once
/// The one process-wide severity logger. It lives in the shared library
/// `orvo_log` so every module of the process writes through the same object.
///
/// Only the thin front end is here: Boost.Log's sources and stream headers
/// cost more to parse than most files that log, so they stay in logger.cpp.
/// Code that needs the logger object itself includes logger_source.hpp.

#include <ostream>

namespace orvo::log {

enum severity_level { trace, debug, info, warning, error, fatal };

/// Streams the level's lower-case name ("trace" ... "fatal").
std::ostream& operator<<(std::ostream& out, severity_level level);

/// Sends records at `minimum` and above to standard error as
/// "[level] message", replacing the library's default console output (which
/// does not know this severity type). Call once, early in a program.
void log_to_console(severity_level minimum);

namespace detail {
/// One record on its way to the sinks. It is open only when the sinks' filters
/// accept the level, so a message nobody reads is never formatted; `push`
/// sends it and closes it, and a record still open when it is destroyed
/// (the message threw) is dropped.
class log_record {
public:
  explicit log_record(severity_level level);
  ~log_record();
  log_record(const log_record&) = delete;
  log_record& operator=(const log_record&) = delete;

  explicit operator bool() const noexcept { return stream_ != nullptr; }
  std::ostream& stream() const noexcept { return *stream_; }
  void push();

private:
  // Boost.Log's record handle (one pointer), built in place by logger.cpp:
  // the record's stream refers to it until it is pushed.
  alignas(void*) unsigned char record_[sizeof(void*)];
  void* compound_ = nullptr;
  std::ostream* stream_ = nullptr;
};
}  // namespace detail

}  // namespace orvo::log

/// Writes one record at `level` (trace, debug, info, warning, error, fatal):
/// `ORVO_LOG(debug) << "text";`
#define ORVO_LOG(level)                                                                        \
  for (::orvo::log::detail::log_record orvo_log_record_(::orvo::log::severity_level::level); \
       orvo_log_record_; orvo_log_record_.push())                                             \
  orvo_log_record_.stream()
