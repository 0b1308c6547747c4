#include "orvo/fresh_memory.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace orvo {

void map_for_writing(void* data, std::size_t bytes) noexcept {
#ifdef MADV_POPULATE_WRITE
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto at = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (at + page - 1) & ~(page - 1), last = (at + bytes) & ~(page - 1);
  if (data == nullptr || bytes < page || last <= first) return;
#ifdef MADV_HUGEPAGE
  // The whole 2 MiB spans inside the range may each be one huge page: on a
  // host that keeps the page tables, each fresh small page costs a trap of
  // its own, and a buffer of tens of megabytes thousands of them. Only
  // spans that the request maps anyway are asked for, so no byte outside
  // the range becomes memory.
  constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
  const std::uintptr_t huge_first = (first + huge - 1) & ~(huge - 1), huge_last = last & ~(huge - 1);
  if (huge_last > huge_first)
    (void)::madvise(reinterpret_cast<void*>(huge_first), huge_last - huge_first, MADV_HUGEPAGE);
#endif
  // Older kernels refuse the request (EINVAL); the first writes then map
  // the pages one by one as before.
  (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace orvo
