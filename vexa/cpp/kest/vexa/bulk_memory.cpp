#include <sys/mman.h>

#include <cstdlib>
#include <new>

#include "vexa/cpp/kest/vexa/layered_records.hpp"

namespace kest::vexa::bulk_memory {

namespace {
constexpr std::size_t huge_page = std::size_t{2} << 20;
}

void* allocate(std::size_t bytes) {
  if (bytes < huge_page) {
    if (void* block = std::malloc(bytes == 0 ? 1 : bytes)) return block;
    throw std::bad_alloc();
  }
  // Rounded up to whole huge pages: aligned_alloc wants a multiple of the
  // alignment, and the tail page is used by the advice anyway.
  const std::size_t rounded = (bytes + huge_page - 1) / huge_page * huge_page;
  void* block = std::aligned_alloc(huge_page, rounded);
  if (!block) throw std::bad_alloc();
  // Only advice: where the kernel keeps huge pages off, the block is plain.
  ::madvise(block, rounded, MADV_HUGEPAGE);
  return block;
}

void release(void* block, std::size_t) noexcept { std::free(block); }

}  // namespace kest::vexa::bulk_memory
