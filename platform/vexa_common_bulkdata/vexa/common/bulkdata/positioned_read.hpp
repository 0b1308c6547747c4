#pragma once
/// Large reads out of the page cache, and large copies, done in parts on
/// several threads: one thread copies a hundred megabytes at a fraction of
/// the memory's speed, and a request's input is that and more.

#include <cstddef>
#include <cstdint>

namespace vexa::common::bulkdata {

/// The CPUs this process may run on (its affinity mask), at least one: how
/// many parts a large read or copy is split into.
std::size_t usable_cpus();

/// Reads `bytes` bytes of `fd` from `offset` on into `data`; returns -1
/// when all arrived, else the errno of the failure (0 for a file that ended
/// early). Never writes outside `data[0 .. bytes)`. A thread that cannot be
/// had leaves its part to the caller.
int read_range(int fd, char* data, std::size_t bytes, std::uint64_t offset);

/// Copies `bytes` bytes from `from` to `to` (not overlapping), as above.
void copy_range(char* to, const char* from, std::size_t bytes);

}  // namespace vexa::common::bulkdata
