#include "orvo/uid_generator.hpp"

namespace orvo {

UidGenerator& UidGenerator::instance() {
  static UidGenerator generator;
  return generator;
}

std::uint64_t UidGenerator::generate() { return next_.fetch_add(1, std::memory_order_relaxed); }

void UidGenerator::free(std::uint64_t /*uid*/) {
  // A 64-bit counter cannot run out in a process lifetime; not reusing
  // numbers is what keeps a stale uid from ever matching a new entity.
}

}  // namespace orvo
