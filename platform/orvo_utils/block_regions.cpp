#include "orvo/block_regions.hpp"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <new>

namespace orvo {

namespace {

/// Blocks per region: few enough that a thread making a small graph maps
/// little address space, many enough that a mesh's thousands of blocks
/// take a map request per 2 MiB.
constexpr std::size_t blocks_per_region = 32;
constexpr std::size_t region_bytes = blocks_per_region * aligned_block_bytes;

std::atomic<std::size_t> live_regions{0};

}  // namespace

class BlockRegion {
public:
  /// Maps a region of `region_bytes` starting on a block boundary: the
  /// kernel aligns to pages only, so a block less a page more is asked for
  /// and the ends around the aligned span are unmapped again.
  static BlockRegion* map() {
    const std::size_t asked = region_bytes + aligned_block_bytes;
    void* raw = ::mmap(nullptr, asked, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto at = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t first = (at + aligned_block_bytes - 1) & ~(aligned_block_bytes - 1);
    if (first > at) ::munmap(raw, first - at);
    if (const std::uintptr_t end = at + asked, used_end = first + region_bytes; end > used_end)
      ::munmap(reinterpret_cast<void*>(used_end), end - used_end);
    BlockRegion* region = new (std::nothrow) BlockRegion(reinterpret_cast<unsigned char*>(first));
    if (region == nullptr) {
      ::munmap(reinterpret_cast<void*>(first), region_bytes);
      throw std::bad_alloc();
    }
    live_regions.fetch_add(1, std::memory_order_relaxed);
    return region;
  }

  bool used_up() const noexcept { return cut_ == blocks_per_region; }

  void* cut() noexcept {
    holds_.fetch_add(1, std::memory_order_relaxed);
    return base_ + aligned_block_bytes * cut_++;
  }

  /// Drops one hold, of a block or of the cutting thread; the last unmaps
  /// the region. Acquire-release, so that every thread's writes to its
  /// blocks happen before the unmapping, whichever thread unmaps.
  void release() noexcept {
    if (holds_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    ::munmap(base_, region_bytes);
    delete this;
    live_regions.fetch_sub(1, std::memory_order_relaxed);
  }

private:
  explicit BlockRegion(unsigned char* base) noexcept : base_(base) {}

  unsigned char* base_;
  std::size_t cut_ = 0;  // only the cutting thread reads or writes it
  std::atomic<std::size_t> holds_{1};
};

namespace {

/// The region this thread cuts blocks from. A plain thread-local, read
/// without a guard; the holder that drops the hold when the thread ends is
/// touched only when a region is started.
thread_local BlockRegion* cutting_region = nullptr;

struct CuttingRegionHolder {
  CuttingRegionHolder() noexcept = default;
  CuttingRegionHolder(const CuttingRegionHolder&) = delete;
  CuttingRegionHolder& operator=(const CuttingRegionHolder&) = delete;
  ~CuttingRegionHolder() {
    if (BlockRegion* region = cutting_region) {
      cutting_region = nullptr;
      region->release();
    }
  }
};

BlockRegion* start_region() {
  static thread_local CuttingRegionHolder holder;
  (void)holder;
  BlockRegion* next = BlockRegion::map();
  if (BlockRegion* old = cutting_region) old->release();
  cutting_region = next;
  return next;
}

}  // namespace

AlignedBlock take_aligned_block() {
  BlockRegion* region = cutting_region;
  if (region == nullptr || region->used_up()) region = start_region();
  return {region->cut(), region};
}

void give_back_aligned_block(BlockRegion* region) noexcept { region->release(); }

std::size_t live_block_regions() noexcept { return live_regions.load(std::memory_order_relaxed); }

}  // namespace orvo
