#pragma once
/// Objects that one pass makes by the hundred thousand and the graph then
/// shares one by one (the element-ply properties of a ply, the element links
/// of an oriented set), made side by side in blocks that each hold one
/// count for all their objects. A count block of its own per object took as
/// much room again as the object: each object's pointer here shares its
/// block's count instead (the aliasing form of `boost::shared_ptr`), so a
/// block lives until the last pointer to any of its objects is dropped, on
/// whichever thread, and then destroys them all. An object kept alive alone keeps its whole block, as with
/// `orvo::graph::ObjectSlabs`: this suits objects that live and die with
/// their ply or set.
///
/// Built with a sanitizer, every object takes a heap allocation of its own
/// (the same switch as `ObjectSlabs`), so that a use after release or an
/// overrun stays visible to it.

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <new>
#include <utility>

#include "orvo_utils/src/graph/object_slabs.hpp"

namespace tamrel::csm {

/// Makes objects of `T` in blocks of `N`. One `SharedBlocks` makes on one
/// thread; the objects it made move and die anywhere. A block's count is
/// shared by its `N` objects: kept small, threads that copy the pointers
/// of neighbouring objects seldom meet on one count.
template <typename T, std::size_t N = 64>
class SharedBlocks {
public:
  SharedBlocks() = default;
  SharedBlocks(const SharedBlocks&) = delete;
  SharedBlocks& operator=(const SharedBlocks&) = delete;

  template <typename... Args>
  boost::shared_ptr<T> make(Args&&... args) {
#ifdef ORVO_OBJECT_SLABS_PLAIN
    return boost::make_shared<T>(std::forward<Args>(args)...);
#else
    if (!block_ || block_->made == N) block_ = boost::make_shared<Block>();
    T* object = ::new (static_cast<void*>(block_->room + block_->made * sizeof(T))) T(std::forward<Args>(args)...);
    // Counted only once made: an object whose constructor raised is not
    // destroyed with its block.
    ++block_->made;
    return boost::shared_ptr<T>(block_, object);
#endif
  }

private:
  struct Block {
    // Written by the making thread only; the block's count, released with
    // acquire-release ordering, makes it visible to the thread that ends it.
    std::size_t made = 0;
    alignas(T) unsigned char room[N * sizeof(T)];

    // User-provided, so that making a block does not zero its room first:
    // each object's bytes are written once, by its constructor.
    Block() noexcept {}
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block() {
      for (std::size_t i = 0; i < made; ++i) std::launder(reinterpret_cast<T*>(room + i * sizeof(T)))->~T();
    }
  };

  boost::shared_ptr<Block> block_;
};

}  // namespace tamrel::csm
