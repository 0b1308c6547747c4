#pragma once
/// The process-wide Boost.Log source behind ORVO_LOG, for the few places that
/// write to it with Boost.Log's own macros, add attributes to it or check its
/// identity; code that only logs includes logger.hpp.

#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/sources/severity_logger.hpp>

#include "orvo/log/logger.hpp"

namespace orvo::log::detail {

class logger {
public:
  using logger_type = boost::log::sources::severity_logger_mt<severity_level>;
  /// The process-wide logger; safe to call from any thread.
  static logger_type& get();
};

}  // namespace orvo::log::detail
