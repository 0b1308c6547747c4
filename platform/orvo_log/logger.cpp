#include "orvo/log/logger_source.hpp"

#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/utility/setup/console.hpp>
#include <iostream>
#include <new>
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

// The same steps as Boost.Log's own stream macro: the record's stream comes
// from the library's per-thread pool and writes straight into its message.
namespace {
using stream_provider = boost::log::aux::stream_provider<char>;
static_assert(sizeof(boost::log::record) <= sizeof(void*) &&
              alignof(boost::log::record) <= alignof(void*));
}  // namespace

log_record::log_record(severity_level level) {
  auto* rec = new (record_) boost::log::record(
      logger::get().open_record(boost::log::keywords::severity = level));
  if (!*rec) return;
  try {
    auto* compound = stream_provider::allocate_compound(*rec);
    compound_ = compound;
    stream_ = &compound->stream.stream();
  } catch (...) {
    // No destructor runs for a constructor that throws.
    rec->~record();
    throw;
  }
}

log_record::~log_record() {
  if (compound_) stream_provider::release_compound(static_cast<stream_provider::stream_compound*>(compound_));
  std::launder(reinterpret_cast<boost::log::record*>(record_))->~record();
}

void log_record::push() {
  auto* compound = static_cast<stream_provider::stream_compound*>(compound_);
  compound_ = nullptr;
  stream_ = nullptr;
  struct release {
    stream_provider::stream_compound* c;
    ~release() { stream_provider::release_compound(c); }
  } cleanup{compound};
  logger::get().push_record(boost::move(compound->stream.get_record()));
}
}  // namespace detail

}  // namespace orvo::log
