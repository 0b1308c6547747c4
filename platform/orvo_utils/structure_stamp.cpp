/*
 * Defines the process-wide counters, all constant-initialised, so that static constructors in any
 * module can already count.
 */
#include "orvo/structure_stamp.hpp"

namespace orvo::graph {

std::atomic<std::uint64_t> structure_changes{0};
constinit thread_local unsigned structure_batch_depth = 0;
alignas(64) std::atomic<std::uintptr_t> structure_batch_thread{0};
std::atomic<std::uint64_t> value_changes{0};

}  // namespace orvo::graph
