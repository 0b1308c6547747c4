#pragma once
/// Blocks of `aligned_block_bytes`, each starting at a multiple of its size,
/// cut in turn from larger regions that the thread taking them maps from
/// the kernel. Aligned blocks from the heap cost a long search, leave up to
/// a block of slack beside each, and write the heap's own headers into
/// fresh pages just before and after the block, each such page a trap.
///
/// A region lives until it hands out no more blocks and its last block is
/// given back, on whichever thread that happens; the thread cutting from a
/// region holds it until the region is used up or the thread ends. A block
/// given back is not cut again: its region's pages stay with the process
/// until the region goes. A region is mapped, not touched: only the pages
/// a block's user writes (or maps ahead) are memory.

#include <cstddef>

namespace orvo {

inline constexpr std::size_t aligned_block_bytes = 64 * 1024;

/// The region a block was cut from, kept by the block's user to give it back.
class BlockRegion;

struct AlignedBlock {
  void* data;
  BlockRegion* region;
};

/// A fresh block of `aligned_block_bytes` aligned to its size. Throws
/// `std::bad_alloc` when the kernel grants no region.
AlignedBlock take_aligned_block();

/// Gives back a block taken from `region`; the region's last one unmaps it.
void give_back_aligned_block(BlockRegion* region) noexcept;

/// Regions mapped and not yet unmapped, in the whole process.
std::size_t live_block_regions() noexcept;

}  // namespace orvo
