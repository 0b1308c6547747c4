#pragma once
/// The two error classes every part of the system raises, and the raisers that
/// build their texts. Header-only on purpose: each deliverable compiles its own
/// copy and all copies behave alike.

#include <sstream>
#include <stdexcept>
#include <string>

namespace orvo {

/// Failure of the data or of an operation; the text is complete as given.
class runtime_error : public std::runtime_error {
public:
  explicit runtime_error(const std::string& text) : std::runtime_error(text) {}
};

/// Broken precondition or invariant; the text starts with the tested expression.
class assertion_error : public runtime_error {
public:
  explicit assertion_error(const std::string& text) : runtime_error(text) {}
};

namespace detail {
/// "Assertion '<expression>' failed. <message>" with an expression, the message alone without.
inline std::string error_text(const std::string& message, const char* expression) {
  std::ostringstream text;
  if (expression != nullptr) text << "Assertion '" << expression << "' failed. ";
  text << message;
  return text.str();
}
}  // namespace detail

/// Throws `assertion_error`. Function, file and line are accepted for the call
/// sites' benefit but take no part in the text.
[[noreturn]] inline void raise_assertion_error(const std::string& message, const char* /*function*/,
                                               const char* /*file*/, int /*line*/,
                                               const char* expression) {
  throw assertion_error(detail::error_text(message, expression));
}

/// Throws `runtime_error`; call sites usually pass a null expression.
[[noreturn]] inline void raise_runtime_error(const std::string& message, const char* /*function*/,
                                             const char* /*file*/, int /*line*/,
                                             const char* expression) {
  throw runtime_error(detail::error_text(message, expression));
}

}  // namespace orvo

/// Raises an assertion error with the text of `expr` when `expr` is false.
/// `msg` may be any expression yielding a std::string; it is only built on failure.
#define ORVO_ASSERT(expr, msg)                                                             \
  do {                                                                                     \
    if (!(expr))                                                                           \
      ::orvo::raise_assertion_error((msg), __PRETTY_FUNCTION__, __FILE__, __LINE__, #expr); \
  } while (false)

/// Raises an assertion error that reports `expr_text` as the failed expression.
#define ORVO_ASSERT_TEXT(cond, expr_text, msg)                                                 \
  do {                                                                                         \
    if (!(cond))                                                                               \
      ::orvo::raise_assertion_error((msg), __PRETTY_FUNCTION__, __FILE__, __LINE__, expr_text); \
  } while (false)

/// Raises a runtime error carrying `msg` alone.
#define ORVO_RUNTIME_ERROR(msg) \
  ::orvo::raise_runtime_error((msg), __PRETTY_FUNCTION__, __FILE__, __LINE__, nullptr)
