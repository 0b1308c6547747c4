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

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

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

struct NodeBlockHolder {
  NodeBlockHolder() noexcept = default;
  NodeBlockHolder(const NodeBlockHolder&) = delete;
  NodeBlockHolder& operator=(const NodeBlockHolder&) = delete;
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
  carving_node_block = next;
  return next;
}

inline void* carve_node(std::size_t bytes, std::size_t align) {
  Slab* slab = carving_node_block;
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
    detail::carving_node_block = nullptr;
    slab->stop_carving();
  }
}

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
