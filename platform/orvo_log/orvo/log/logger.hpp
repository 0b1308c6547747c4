#pragma once
/// The one process-wide severity logger. It lives in the shared library
/// `orvo_log` so every module of the process writes through the same object.

#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/sources/severity_logger.hpp>
#include <iosfwd>

namespace orvo::log {

enum severity_level { trace, debug, info, warning, error, fatal };

/// Streams the level's lower-case name ("trace" ... "fatal").
std::ostream& operator<<(std::ostream& out, severity_level level);

/// Sends records at `minimum` and above to standard error as
/// "[level] message", replacing the library's default console output (which
/// does not know this severity type). Call once, early in a program.
void log_to_console(severity_level minimum);

namespace detail {
class logger {
public:
  using logger_type = boost::log::sources::severity_logger_mt<severity_level>;
  /// The process-wide logger; safe to call from any thread.
  static logger_type& get();
};
}  // namespace detail

}  // namespace orvo::log

/// Writes one record at `level` (trace, debug, info, warning, error, fatal):
/// `ORVO_LOG(debug) << "text";`
#define ORVO_LOG(level) \
  BOOST_LOG_SEV(::orvo::log::detail::logger::get(), ::orvo::log::severity_level::level)
