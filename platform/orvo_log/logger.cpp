#include "orvo/log/logger.hpp"

#include <ostream>

namespace orvo::log {

std::ostream& operator<<(std::ostream& out, severity_level level) {
  static const char* const names[] = {"trace", "debug", "info", "warning", "error", "fatal"};
  const int index = static_cast<int>(level);
  if (index >= 0 && index < 6) return out << names[index];
  return out << index;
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
