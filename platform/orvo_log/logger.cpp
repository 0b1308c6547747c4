#include "orvo/log/logger.hpp"

#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/utility/setup/console.hpp>
#include <iostream>
#include <ostream>

namespace orvo::log {

std::ostream& operator<<(std::ostream& out, severity_level level) {
  static const char* const names[] = {"trace", "debug", "info", "warning", "error", "fatal"};
  const int index = static_cast<int>(level);
  if (index >= 0 && index < 6) return out << names[index];
  return out << index;
}

void log_to_console(severity_level minimum) {
  namespace expr = boost::log::expressions;
  const auto severity = expr::attr<severity_level>("Severity");
  boost::log::add_console_log(std::clog,
                              boost::log::keywords::format = (expr::stream << "[" << severity
                                                                           << "] " << expr::smessage),
                              boost::log::keywords::filter = severity >= minimum);
}

namespace detail {
logger::logger_type& logger::get() {
  // Function-local static: built once, thread-safe, shared by every module
  // because it lives in this one shared library.
  static logger_type instance;
  return instance;
}
}  // namespace detail

}  // namespace orvo::log
