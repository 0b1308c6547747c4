#pragma once
/// Memory for the nodes of a container that a graph fills by the hundred
/// thousand (the model graph's edge list as a mesh is loaded): each node is
/// carved, in creation order, from a 64 KiB block that the allocating
/// thread holds, instead of taking a heap allocation of its own. The heap's
/// path for a small block is long and a worker thread's heap grows a page at
/// a time; a carve is a bump and a count, and the edges made together lie
/// together in memory, beside nothing else.
///
/// The allocator is stateless and all its instances compare equal, so lists
/// using it splice, swap and move as with the standard allocator. A block
/// counts its live nodes atomically and is freed by the last one, on
/// whichever thread that happens, so a node outlives the thread that carved
/// it. The thread carving from a block holds it too, until the block is
/// full, the thread ends or it calls `release_node_block`. A node kept alive
/// alone keeps its whole block: this suits nodes that live and die with a
/// model, not a container whose nodes churn.
///
/// Built with a sanitizer, every node takes a heap allocation of its own
/// (the same switch as `ObjectSlabs`), so that a use after release or an
/// overrun stays visible to it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

#include "orvo/thread_word.hpp"
#include "orvo_utils/src/graph/object_slabs.hpp"

namespace orvo::graph {

namespace detail {

/// Nodes larger than this take the heap: a block should hold many of them.
inline constexpr std::size_t node_block_limit = 1024;

inline constexpr std::size_t cache_line_bytes = 64;

/// The block this thread carves nodes from, and the hold it has on it; the
/// hold is dropped when the thread ends. The pointer itself is a plain
/// thread-local, so the carving path reads it without the guard that a
/// thread-local with a destructor costs on every access; the holder that
/// drops it at the thread's end is touched only when a block is started.
inline thread_local Slab* carving_node_block = nullptr;

/// A copy of `carving_node_block` for the one thread inside a
/// `NodeCarving` that claimed it (`thread`, 0 while none has). In a shared
/// library that may be loaded at run time each look-up of a thread-local is
/// a call, one per node carved; comparing `thread` with the thread pointer
/// is a load. Only the claiming thread reads or writes `block`, and hands
/// it on to the next through `thread` (release, acquire). On a line of its
/// own, read by every carve and written once per claim and block.
struct alignas(64) ClaimedNodeBlock {
  std::atomic<std::uintptr_t> thread{0};
  Slab* block = nullptr;
};
inline ClaimedNodeBlock claimed_node_block;

/// Whether this thread holds `claimed_node_block`.
inline bool holds_claimed_node_block() noexcept {
  return claimed_node_block.thread.load(std::memory_order_relaxed) == orvo::this_thread_word();
}

/// Sets this thread's carving block, and its copy where the thread holds one.
inline void set_carving_node_block(Slab* slab) noexcept {
  carving_node_block = slab;
  if (holds_claimed_node_block()) claimed_node_block.block = slab;
}

struct NodeBlockHolder {
  NodeBlockHolder() noexcept = default;
  NodeBlockHolder(const NodeBlockHolder&) = delete;
  NodeBlockHolder& operator=(const NodeBlockHolder&) = delete;
  // A `NodeCarving` closes before its thread ends: no copy to clear here.
  ~NodeBlockHolder() {
    if (Slab* slab = carving_node_block) {
      carving_node_block = nullptr;
      slab->stop_carving();
    }
  }
};

/// Starts a fresh block for this thread and drops the hold on the old one.
inline Slab* start_node_block() {
  static thread_local NodeBlockHolder holder;
  (void)holder;
  Slab* next = Slab::create(slab_alignment);
  if (Slab* old = carving_node_block) old->stop_carving();
  set_carving_node_block(next);
  return next;
}

inline void* carve_node(std::size_t bytes, std::size_t align) {
  Slab* slab = holds_claimed_node_block() ? claimed_node_block.block : carving_node_block;
  if (slab == nullptr || !slab->fits(bytes, align)) slab = start_node_block();
  return slab->carve(bytes, align);
}

}  // namespace detail

#ifdef ORVO_OBJECT_SLABS_PLAIN
inline constexpr bool node_blocks_carve = false;
#else
inline constexpr bool node_blocks_carve = true;
#endif

/// Drops this thread's hold on the block it carves nodes from; the next node
/// it allocates starts a fresh block. The block itself lives on while any
/// of its nodes does. For a thread that made a model and lives on without
/// making more, and for checks that count blocks.
inline void release_node_block() noexcept {
  if (detail::Slab* slab = detail::carving_node_block) {
    detail::set_carving_node_block(nullptr);
    slab->stop_carving();
  }
}

/// While it lives, the nodes this thread carves find its block without a
/// look-up of a thread-local each, unless another thread's `NodeCarving`
/// came first: for a loop that adds edges by the hundred thousand. The
/// nodes, their blocks and the holds are the same either way. Opened and
/// closed on one thread; one inside another changes nothing.
class NodeCarving {
public:
  NodeCarving() noexcept {
    std::uintptr_t none = 0;
    claimed_ = detail::claimed_node_block.thread.compare_exchange_strong(
        none, orvo::this_thread_word(), std::memory_order_acquire, std::memory_order_relaxed);
    if (claimed_) detail::claimed_node_block.block = detail::carving_node_block;
  }
  ~NodeCarving() {
    if (!claimed_) return;
    detail::claimed_node_block.block = nullptr;
    detail::claimed_node_block.thread.store(0, std::memory_order_release);
  }
  NodeCarving(const NodeCarving&) = delete;
  NodeCarving& operator=(const NodeCarving&) = delete;

private:
  bool claimed_;
};

/// A stateless allocator carving from this thread's node block; requests
/// of more than `detail::node_block_limit` bytes take the heap. Its
/// blocks are counted in `ObjectSlabs::live_blocks`.
template <typename T>
class NodeBlockAllocator {
public:
  using value_type = T;
  using is_always_equal = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;

  NodeBlockAllocator() noexcept = default;
  template <typename U>
  NodeBlockAllocator(const NodeBlockAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
#ifdef ORVO_OBJECT_SLABS_PLAIN
    return std::allocator<T>().allocate(n);
#else
    if (!carved(n)) return std::allocator<T>().allocate(n);
    // A node of whole cache lines starts on a line, so that a walk reading
    // it later reads no line more than the node spans.
    const std::size_t bytes = n * sizeof(T);
    return static_cast<T*>(
        detail::carve_node(bytes, bytes % detail::cache_line_bytes == 0 ? detail::cache_line_bytes : alignof(T)));
#endif
  }

  void deallocate(T* p, std::size_t n) noexcept {
#ifdef ORVO_OBJECT_SLABS_PLAIN
    std::allocator<T>().deallocate(p, n);
#else
    // `n` is the count `allocate` had, so the two take the same branch.
    if (!carved(n)) {
      std::allocator<T>().deallocate(p, n);
      return;
    }
    detail::Slab::of(p)->release();
#endif
  }

  template <typename U>
  bool operator==(const NodeBlockAllocator<U>&) const noexcept {
    return true;
  }

private:
  static constexpr bool carved(std::size_t n) noexcept {
    return alignof(T) <= alignof(std::max_align_t) && n <= detail::node_block_limit / sizeof(T);
  }
};

}  // namespace orvo::graph
