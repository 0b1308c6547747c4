#include <cstdlib>
#include <new>

#include "vexa/common/bulkdata/recycled_buffers.hpp"
#include "vexa/common/worker/huge_pages.hpp"
#include "vexa/cpp/kest/vexa/layered_records.hpp"

namespace kest::vexa::bulk_memory {

namespace {

using ::vexa::common::worker::huge_page_bytes;

struct Block {
  void* data = nullptr;
  std::size_t bytes = 0;  ///< whole huge pages
};

struct BlockTraits {
  static std::size_t bytes(const Block& block) { return block.bytes; }
  static void release(Block& block) {
    std::free(block.data);
    block.data = nullptr;
  }
};

/// Blocks are rounded up to whole huge pages: aligned_alloc wants a
/// multiple of the alignment, and the tail page is used by the advice anyway.
std::size_t rounded(std::size_t bytes) {
  return (bytes + huge_page_bytes - 1) / huge_page_bytes * huge_page_bytes;
}

::vexa::common::bulkdata::RecycledBuffers<Block, BlockTraits>& kept_blocks() {
  // Never destroyed: tables that outlive static destruction still give
  // their blocks back. A request's tables hold a few blocks per input.
  static auto* const kept = new ::vexa::common::bulkdata::RecycledBuffers<Block, BlockTraits>(16);
  return *kept;
}

}  // namespace

void* allocate(std::size_t bytes) {
  if (bytes < huge_page_bytes) {
    if (void* block = std::malloc(bytes == 0 ? 1 : bytes)) return block;
    throw std::bad_alloc();
  }
  const std::size_t size = rounded(bytes);
  if (const auto kept = kept_blocks().take(size)) return kept->data;
  void* block = std::aligned_alloc(huge_page_bytes, size);
  if (!block) throw std::bad_alloc();
  ::vexa::common::worker::advise_huge_pages(block, size);
  return block;
}

void release(void* block, std::size_t bytes) noexcept {
  if (block == nullptr) return;
  if (bytes < huge_page_bytes) {
    std::free(block);
    return;
  }
  kept_blocks().give(Block{block, rounded(bytes)});
}

}  // namespace kest::vexa::bulk_memory
