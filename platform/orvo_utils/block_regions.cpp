#include "orvo/block_regions.hpp"

#include <sys/mman.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <mutex>
#include <new>

namespace orvo {

namespace {

/// Blocks per region: few enough that a thread making a small graph maps
/// little address space, many enough that a mesh's thousands of blocks
/// take a map request per 2 MiB. A region's waiting blocks fit a mask.
constexpr std::size_t blocks_per_region = 32;
constexpr std::size_t region_bytes = blocks_per_region * aligned_block_bytes;
static_assert((region_bytes & (region_bytes - 1)) == 0, "a region is aligned to its own size");
using BlockMask = std::uint32_t;
static_assert(sizeof(BlockMask) * 8 == blocks_per_region);

/// Guards every region's waiting mask, cutting flag and place in the list
/// of regions with waiting blocks, and the unmapping. A block is given back
/// once per 64 KiB of objects or nodes, so one lock for the process costs
/// little; cutting a thread's own region takes none.
std::mutex regions_lock;

std::atomic<std::size_t> live_regions{0};
std::atomic<std::size_t> blocks_out{0};
std::atomic<std::size_t> regions_mapped{0};
std::size_t blocks_waiting = 0;  // under regions_lock

}  // namespace

class BlockRegion {
public:
  /// Maps a region of `region_bytes` starting on a multiple of its own
  /// size: the kernel aligns to pages only, so twice the region is asked
  /// for and the ends around the aligned span are unmapped again. So placed,
  /// the region may be backed by one huge page (asked for here), and a
  /// mesh's blocks then cost one trap per region: on a host that keeps the
  /// page tables, the first write to each fresh small page was most of what
  /// loading a mesh into a graph cost. The region starts held by the thread
  /// that will cut it.
  static BlockRegion* map() {
    const std::size_t asked = 2 * region_bytes;
    void* raw = ::mmap(nullptr, asked, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto at = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t first = (at + region_bytes - 1) & ~(region_bytes - 1);
    if (first > at) ::munmap(raw, first - at);
    if (const std::uintptr_t end = at + asked, used_end = first + region_bytes; end > used_end)
      ::munmap(reinterpret_cast<void*>(used_end), end - used_end);
#ifdef MADV_HUGEPAGE
    // Advisory: without huge pages the region is mapped page by page as before.
    (void)::madvise(reinterpret_cast<void*>(first), region_bytes, MADV_HUGEPAGE);
#endif
    BlockRegion* region = new (std::nothrow) BlockRegion(reinterpret_cast<unsigned char*>(first));
    if (region == nullptr) {
      ::munmap(reinterpret_cast<void*>(first), region_bytes);
      throw std::bad_alloc();
    }
    live_regions.fetch_add(1, std::memory_order_relaxed);
    regions_mapped.fetch_add(1, std::memory_order_relaxed);
    return region;
  }

  /// For the cutting thread only, with no lock: while it cuts, the region
  /// is not unmapped, whatever its other blocks do.
  bool used_up() const noexcept { return cut_ == blocks_per_region; }

  void* cut() noexcept {
    out_.fetch_add(1, std::memory_order_relaxed);
    blocks_out.fetch_add(1, std::memory_order_relaxed);
    return base_ + aligned_block_bytes * cut_++;
  }

  /// The cutting thread lets go: the blocks it had not cut wait to be taken
  /// like given-back ones. Then ask `idle`.
  void stop_cutting() noexcept {
    cutting_ = false;
    if (cut_ < blocks_per_region) add_waiting(static_cast<BlockMask>(~BlockMask{0} << cut_), blocks_per_region - cut_);
  }

  /// Takes a waiting block for a thread that cuts no region.
  void* take_waiting() noexcept {
    const int index = std::countr_zero(waiting_);
    waiting_ &= waiting_ - 1;
    --blocks_waiting;
    if (waiting_ == 0) unlink();
    out_.fetch_add(1, std::memory_order_relaxed);
    blocks_out.fetch_add(1, std::memory_order_relaxed);
    return base_ + aligned_block_bytes * static_cast<std::size_t>(index);
  }

  /// `data` comes back from its user. Then ask `idle`.
  void give_back(const void* data) noexcept {
    const auto index = static_cast<std::size_t>(static_cast<const unsigned char*>(data) - base_) / aligned_block_bytes;
    out_.fetch_sub(1, std::memory_order_relaxed);
    blocks_out.fetch_sub(1, std::memory_order_relaxed);
    add_waiting(BlockMask{1} << index, 1);
  }

  /// Every block back and no thread cutting: the region leaves the list and
  /// its waiting blocks leave the count, so no thread can take one, and the
  /// caller unmaps it once it has let go of the lock.
  bool idle() noexcept {
    if (cutting_ || out_.load(std::memory_order_relaxed) != 0) return false;
    blocks_waiting -= static_cast<std::size_t>(std::popcount(waiting_));
    waiting_ = 0;
    unlink();
    return true;
  }

  /// Returns the region's pages and address space to the system; called
  /// with the lock released, once `idle` said so under it.
  void unmap() noexcept {
    ::munmap(base_, region_bytes);
    live_regions.fetch_sub(1, std::memory_order_relaxed);
    delete this;
  }

  /// The head of the regions with waiting blocks, under the lock.
  static BlockRegion*& with_waiting() noexcept {
    static BlockRegion* head = nullptr;
    return head;
  }

private:
  explicit BlockRegion(unsigned char* base) noexcept : base_(base) {}

  void add_waiting(BlockMask blocks, std::size_t count) noexcept {
    if (waiting_ == 0) link();
    waiting_ |= blocks;
    blocks_waiting += count;
  }

  void link() noexcept {
    BlockRegion*& head = with_waiting();
    next_ = head;
    prev_ = nullptr;
    if (head) head->prev_ = this;
    head = this;
    linked_ = true;
  }

  void unlink() noexcept {
    if (!linked_) return;
    if (prev_) prev_->next_ = next_;
    else with_waiting() = next_;
    if (next_) next_->prev_ = prev_;
    next_ = prev_ = nullptr;
    linked_ = false;
  }

  unsigned char* base_;
  std::size_t cut_ = 0;  // only the cutting thread reads or writes it
  /// Blocks out; the cutting thread adds to it without the lock, which is
  /// why it is atomic, and it reaches zero only under the lock.
  std::atomic<std::size_t> out_{0};
  // Under regions_lock:
  bool cutting_ = true;
  bool linked_ = false;
  BlockMask waiting_ = 0;
  BlockRegion* next_ = nullptr;
  BlockRegion* prev_ = nullptr;
};

namespace {

/// The region this thread cuts blocks from. A plain thread-local, read
/// without a guard; the holder that lets go of it when the thread ends is
/// touched only when a region is started.
thread_local BlockRegion* cutting_region = nullptr;

void stop_cutting(BlockRegion* region) noexcept {
  bool unmap;
  {
    std::lock_guard lock(regions_lock);
    region->stop_cutting();
    unmap = region->idle();
  }
  if (unmap) region->unmap();
}

struct CuttingRegionHolder {
  CuttingRegionHolder() noexcept = default;
  CuttingRegionHolder(const CuttingRegionHolder&) = delete;
  CuttingRegionHolder& operator=(const CuttingRegionHolder&) = delete;
  ~CuttingRegionHolder() {
    if (BlockRegion* region = cutting_region) {
      cutting_region = nullptr;
      stop_cutting(region);
    }
  }
};

}  // namespace

AlignedBlock take_aligned_block() {
  if (BlockRegion* region = cutting_region; region != nullptr && !region->used_up()) return {region->cut(), region};
  static thread_local CuttingRegionHolder holder;
  (void)holder;
  BlockRegion* idle = nullptr;
  AlignedBlock taken{nullptr, nullptr};
  {
    // The used-up region is let go of and a waiting block taken in one
    // hold of the lock. The thread then cuts no region, so its next block
    // looks for a waiting one again before a region is mapped.
    std::lock_guard lock(regions_lock);
    BlockRegion* old = cutting_region;
    cutting_region = nullptr;
    if (old) old->stop_cutting();
    if (BlockRegion* region = BlockRegion::with_waiting()) taken = {region->take_waiting(), region};
    // All the old region's blocks may be back already: unless the block
    // just taken is one of them, it goes.
    if (old && old->idle()) idle = old;
  }
  if (idle) idle->unmap();
  if (taken.data) return taken;
  // Mapped without the lock: other threads give back and take meanwhile.
  BlockRegion* region = BlockRegion::map();
  cutting_region = region;
  return {region->cut(), region};
}

void give_back_aligned_block(AlignedBlock block) noexcept {
  bool unmap;
  {
    std::lock_guard lock(regions_lock);
    block.region->give_back(block.data);
    unmap = block.region->idle();
  }
  if (unmap) block.region->unmap();
}

std::size_t live_block_regions() noexcept { return live_regions.load(std::memory_order_relaxed); }

BlockRegionCounts block_region_counts() noexcept {
  std::lock_guard lock(regions_lock);
  return {live_regions.load(std::memory_order_relaxed), blocks_out.load(std::memory_order_relaxed), blocks_waiting,
          regions_mapped.load(std::memory_order_relaxed)};
}

}  // namespace orvo
