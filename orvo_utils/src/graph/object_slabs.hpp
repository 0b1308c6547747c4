#pragma once
/// Memory for entity objects that one pass creates by the ten thousand and
/// that the graph shares from then on (a mesh's nodes and elements as it is
/// loaded): each object and its count are carved, in creation order, from a
/// large block instead of taking a heap allocation of their own. The heap's
/// path for a fresh small block is long, and a worker thread's heap grows a
/// page at a time; the blocks here cost one bump each and keep the objects
/// of a mesh together in memory.
///
/// A block lives until the last object carved from it is released, on
/// whichever thread that happens: an object may outlive its graph and the
/// `ObjectSlabs` that made it. One `ObjectSlabs` carves on one thread; the
/// counts of its blocks are atomic, so the objects move and die anywhere.
/// An object kept alive alone keeps its whole block: use this for objects
/// that live and die with a model, not for short-lived ones.
///
/// Built with a sanitizer, every object takes a heap allocation of its own,
/// so that a use after release or an overrun stays visible to it.

#include <atomic>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/smart_ptr/detail/sp_counted_base.hpp>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <utility>

#include "orvo/block_regions.hpp"
#include "orvo/fresh_memory.hpp"
#include "orvo_utils/src/assertion.hpp"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVO_OBJECT_SLABS_PLAIN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORVO_OBJECT_SLABS_PLAIN 1
#endif
#endif

namespace orvo::graph {

namespace detail {

/// Every block starts at a multiple of this and is at most this long, so the
/// block of an object is found from the object's address: an object's
/// count needs no pointer to it.
inline constexpr std::size_t slab_alignment = orvo::aligned_block_bytes;

/// The head of a block; the objects follow it. The block is freed once
/// every object carved from it is released and its carving thread has let
/// go of it (`stop_carving`).
///
/// A carve is a bump and a plain count: an atomic add per object, millions
/// of them for a mesh, cost as much as the rest of the carve. The shared
/// count `holds_` instead starts at `carve_budget`, more objects than a
/// block can hold, so no release can bring it to zero while the block is
/// carved from; letting go takes back the budget less what was carved, and
/// the count is then the objects still held, as if each carve had added one.
class Slab {
public:
  static Slab* create(std::size_t bytes) {
    ORVO_ASSERT(bytes > sizeof(Slab) && bytes <= slab_alignment,
                "object slab: blocks hold at most " + std::to_string(slab_alignment) + " bytes.");
    const orvo::AlignedBlock block = orvo::take_aligned_block();
    // A block is carved front to back at once by the pass that made it:
    // mapped in one request, its pages cost no trap each on first write.
    orvo::map_for_writing(block.data, bytes);
    live_count().fetch_add(1, std::memory_order_relaxed);
    return ::new (block.data) Slab(bytes, block.region);
  }

  /// The block that `object`, carved from some block, lies in.
  static Slab* of(const void* object) noexcept {
    return reinterpret_cast<Slab*>(reinterpret_cast<std::uintptr_t>(object) & ~(slab_alignment - 1));
  }

  /// Blocks allocated and not yet freed, in the whole process.
  static std::atomic<std::size_t>& live_count() noexcept {
    static std::atomic<std::size_t> count{0};
    return count;
  }

  /// Room left for an object of `bytes` aligned to `align` (a power of two).
  bool fits(std::size_t bytes, std::size_t align) const noexcept {
    return aligned(used_, align) + bytes <= size_;
  }

  /// Hands out the next `bytes` at `align`; the caller made sure they fit.
  /// Only the carving thread calls it.
  void* carve(std::size_t bytes, std::size_t align) {
    const std::size_t at = aligned(used_, align);
    ORVO_ASSERT(at + bytes <= size_, "object slab: no room for " + std::to_string(bytes) + " bytes.");
    used_ = at + bytes;
    ++carved_;
    return reinterpret_cast<unsigned char*>(this) + at;
  }

  /// Drops the hold of one carved object; the last hold frees the block.
  /// Acquire-release, so that every thread's last writes to its objects
  /// happen before the block is freed, whichever thread frees it.
  void release() noexcept { drop(1); }

  /// The carving thread lets go of the block: it carves no more from it.
  void stop_carving() noexcept { drop(carve_budget - carved_); }

private:
  Slab(std::size_t bytes, orvo::BlockRegion* region) noexcept : size_(bytes), region_(region) {}

  /// More carves than a block has bytes.
  static constexpr std::size_t carve_budget = std::size_t{1} << 40;

  void drop(std::size_t holds) noexcept {
    if (holds_.fetch_sub(holds, std::memory_order_acq_rel) != holds) return;
    const orvo::AlignedBlock block{this, region_};
    this->~Slab();
    live_count().fetch_sub(1, std::memory_order_relaxed);
    orvo::give_back_aligned_block(block);
  }

  // A mask, not a division: every alignment is a power of two.
  static std::size_t aligned(std::size_t offset, std::size_t align) noexcept {
    return (offset + align - 1) & ~(align - 1);
  }

  std::atomic<std::size_t> holds_{carve_budget};
  std::size_t size_;
  std::size_t used_ = sizeof(Slab);
  std::size_t carved_ = 0;  // only the carving thread reads or writes it
  orvo::BlockRegion* region_;
};

/// An object and its count carved as one: the count's table pointer and
/// its two counts, then the object. `boost::allocate_shared` keeps a
/// pointer to the object, a flag and the allocator beside them as well,
/// 24 bytes more for every node and element of a mesh. The object dies
/// with the last share, the carve with the last weak reference, which
/// drops the hold of the block it lies in.
template <typename T>
class SlabCount final : public boost::detail::sp_counted_base {
public:
  SlabCount() noexcept = default;

  void* room() noexcept { return storage_; }
  T* object() noexcept { return std::launder(reinterpret_cast<T*>(storage_)); }

  void dispose() noexcept override { object()->~T(); }
  void destroy() noexcept override {
    Slab* const slab = Slab::of(this);
    this->~SlabCount();
    slab->release();
  }
  // No deleter to hand out: nothing asks one of these objects for it.
  void* get_deleter(const boost::detail::sp_typeinfo_&) noexcept override { return nullptr; }
  void* get_local_deleter(const boost::detail::sp_typeinfo_&) noexcept override { return nullptr; }
  void* get_untyped_deleter() noexcept override { return nullptr; }

private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace detail

/// Makes shared objects in blocks of `block_bytes` (at most 64 KiB). Objects
/// too large to share a block with many others get a heap allocation of
/// their own.
class ObjectSlabs {
public:
  static constexpr std::size_t default_block_bytes = 64 * 1024;
#ifdef ORVO_OBJECT_SLABS_PLAIN
  static constexpr bool carves = false;
#else
  static constexpr bool carves = true;
#endif

  /// Blocks that some object (or a carving `ObjectSlabs`) still holds, in
  /// the whole process.
  static std::size_t live_blocks() noexcept {
    return detail::Slab::live_count().load(std::memory_order_relaxed);
  }

  explicit ObjectSlabs(std::size_t block_bytes = default_block_bytes) : block_bytes_(block_bytes) {}
  ObjectSlabs(const ObjectSlabs&) = delete;
  ObjectSlabs& operator=(const ObjectSlabs&) = delete;
  ~ObjectSlabs() {
    if (slab_) slab_->stop_carving();
  }

  template <typename T, typename... Args>
  boost::shared_ptr<T> make(Args&&... args) {
#ifdef ORVO_OBJECT_SLABS_PLAIN
    return boost::make_shared<T>(std::forward<Args>(args)...);
#else
    using Count = detail::SlabCount<T>;
    if (sizeof(Count) * 8 > block_bytes_) return boost::make_shared<T>(std::forward<Args>(args)...);
    if (!slab_ || !slab_->fits(sizeof(Count), alignof(Count))) {
      detail::Slab* next = detail::Slab::create(block_bytes_);
      if (slab_) slab_->stop_carving();
      slab_ = next;
    }
    Count* const count = ::new (slab_->carve(sizeof(Count), alignof(Count))) Count();
    T* object;
    try {
      object = ::new (count->room()) T(std::forward<Args>(args)...);
    } catch (...) {
      count->~Count();
      slab_->release();
      throw;
    }
    // As the count's base: from its own type the count would be taken for
    // an object to own.
    boost::detail::sp_counted_base* const base = count;
    boost::shared_ptr<T> made(boost::detail::sp_internal_constructor_tag(), object,
                              boost::detail::shared_count(base));
    boost::detail::sp_enable_shared_from_this(&made, object, object);
    return made;
#endif
  }

private:
  std::size_t block_bytes_;
  detail::Slab* slab_ = nullptr;
};

}  // namespace orvo::graph
