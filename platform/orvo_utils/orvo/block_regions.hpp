#pragma once
/// Blocks of `aligned_block_bytes`, each starting at a multiple of its size,
/// cut in turn from larger regions that the thread taking them maps from
/// the kernel. Aligned blocks from the heap cost a long search, leave up to
/// a block of slack beside each, and write the heap's own headers into
/// fresh pages just before and after the block, each such page a trap.
///
/// A thread cuts the blocks of the region it holds in turn, with no lock;
/// once that region is used up it takes a block given back by any thread
/// before it maps a new region, so a process that keeps making and dropping
/// blocks keeps about as many regions as its blocks at their peak need. A
/// given-back block keeps its pages, as a heap's freed block does, and is
/// handed out again as it is. A region is unmapped, and its pages go back
/// to the system, once all its blocks are given back and no thread cuts
/// from it; the blocks a thread had not cut when it let go of its region
/// (it ended) wait to be taken like given-back ones. A region is mapped, not
/// touched; once a block is written, its pages, or the region's huge page, are memory.

#include <cstddef>

namespace orvo {

inline constexpr std::size_t aligned_block_bytes = 64 * 1024;

/// The region a block was cut from, kept by the block's user to give it back.
class BlockRegion;

struct AlignedBlock {
  void* data;
  BlockRegion* region;
};

/// A block of `aligned_block_bytes` aligned to its size: a given-back one
/// (its bytes as its last user left them) or a fresh one. Throws
/// `std::bad_alloc` when the kernel grants no region.
AlignedBlock take_aligned_block();

/// Gives back `block`, on any thread; the last block of a region that no
/// thread cuts from unmaps it.
void give_back_aligned_block(AlignedBlock block) noexcept;

/// Regions mapped and not yet unmapped, in the whole process.
std::size_t live_block_regions() noexcept;

/// The allocator's own counts, in the whole process, read together.
struct BlockRegionCounts {
  std::size_t live_regions = 0;    ///< mapped and not yet unmapped
  std::size_t blocks_out = 0;      ///< taken and not given back
  std::size_t blocks_waiting = 0;  ///< in a live region, given back or left uncut, to be taken again
  std::size_t regions_mapped = 0;  ///< mapped since the process started
};
BlockRegionCounts block_region_counts() noexcept;

}  // namespace orvo
