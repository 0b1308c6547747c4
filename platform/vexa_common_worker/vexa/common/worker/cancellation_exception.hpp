#pragma once

#include <exception>
#include <string>

namespace vexa::common::worker {

/// Thrown by a task that stops because its request was cancelled. Derives
/// from `std::exception` only, so runtime-error handlers do not take it.
class CancellationException : public std::exception {
public:
  CancellationException() = default;
  explicit CancellationException(std::string text) : text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }

private:
  std::string text_ = "task cancelled";
};

}  // namespace vexa::common::worker
