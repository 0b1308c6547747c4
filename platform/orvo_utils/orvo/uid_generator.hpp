#pragma once
/// Process-wide source of unique numbers for entities. Lives in the shared
/// library `orvo_utils` so every module draws from the same counter.

#include <atomic>
#include <cstdint>

namespace orvo {

class UidGenerator {
public:
  static UidGenerator& instance();

  /// A number no live entity holds. Thread-safe. Numbers are never reused, so
  /// a freed number cannot come back while a stale copy of it is around.
  std::uint64_t generate();
  /// Takes back a number drawn before. Thread-safe.
  void free(std::uint64_t uid);

private:
  UidGenerator() = default;
  std::atomic<std::uint64_t> next_{1};
};

}  // namespace orvo
