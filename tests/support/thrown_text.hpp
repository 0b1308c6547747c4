#pragma once
/// The text of the exception a call throws, for tests that check exact
/// messages.

#include <string>
#include <utility>

namespace kest::test_support {

/// Runs `f`; returns the `what()` of the `E` it throws, or `none` when it
/// throws nothing. Other exceptions pass through.
template <typename E, typename F>
std::string thrown_text(F&& f, const std::string& none = "") {
  try {
    std::forward<F>(f)();
  } catch (const E& e) {
    return e.what();
  }
  return none;
}

}  // namespace kest::test_support
