#include "vexa/common/worker/huge_pages.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace vexa::common::worker {

void advise_huge_pages(void* data, std::size_t bytes) noexcept {
  if (data == nullptr || bytes < huge_page_bytes) return;
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page <= 0) return;
  // madvise takes whole pages; the partial pages at either end stay as
  // they are.
  const auto p = static_cast<std::uintptr_t>(page);
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (start + p - 1) / p * p;
  const std::uintptr_t end = (start + bytes) / p * p;
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace vexa::common::worker
