#include <cstdlib>
#include <new>

#include "vexa/common/worker/huge_pages.hpp"
#include "vexa/cpp/kest/vexa/layered_records.hpp"

namespace kest::vexa::bulk_memory {

using ::vexa::common::worker::huge_page_bytes;

void* allocate(std::size_t bytes) {
  if (bytes < huge_page_bytes) {
    if (void* block = std::malloc(bytes == 0 ? 1 : bytes)) return block;
    throw std::bad_alloc();
  }
  // Rounded up to whole huge pages: aligned_alloc wants a multiple of the
  // alignment, and the tail page is used by the advice anyway.
  const std::size_t rounded = (bytes + huge_page_bytes - 1) / huge_page_bytes * huge_page_bytes;
  void* block = std::aligned_alloc(huge_page_bytes, rounded);
  if (!block) throw std::bad_alloc();
  ::vexa::common::worker::advise_huge_pages(block, rounded);
  return block;
}

void release(void* block, std::size_t) noexcept { std::free(block); }

}  // namespace kest::vexa::bulk_memory
