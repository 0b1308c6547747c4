#pragma once
#include <cstddef>

namespace vexa::common::worker {

/// The CPUs this process may run on (its affinity mask), at least one: how
/// many parts a large read or write is split into.
std::size_t usable_cpus();

}  // namespace vexa::common::worker
