#pragma once
/// Where a graph keeps one index derived from its structure between
/// queries. The index is built on first use and handed out as a shared
/// snapshot; once any wrapper of any graph has changed since it was built
/// (`structure_stamp`), the next use builds it again, so a stale index is
/// never read. A copy of the slot is empty: a copied graph, or a record
/// saved and restored by the change guard, builds its own index.

#include <cstdint>
#include <memory>
#include <mutex>

#include "orvo/structure_stamp.hpp"

namespace orvo::graph {

class DerivedIndexSlot {
public:
  DerivedIndexSlot() = default;
  DerivedIndexSlot(const DerivedIndexSlot&) noexcept {}
  DerivedIndexSlot& operator=(const DerivedIndexSlot&) {
    drop();
    return *this;
  }

  /// The kept index when the graph is unchanged since it was built, else
  /// `build()`'s, kept for the next call. Callers on several threads share
  /// one build; each keeps its snapshot alive as long as it reads it.
  template <typename Index, typename Build>
  std::shared_ptr<const Index> get(Build&& build) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Read before building: a change during the build leaves the index
    // older than the stamp, and the next call builds again.
    const std::uint64_t now = structure_stamp();
    if (!index_ || stamp_ != now) {
      index_.reset();  // the old one goes first, so two are never kept at once
      std::shared_ptr<const Index> fresh = build();
      index_ = fresh;
      stamp_ = now;
      return fresh;
    }
    return std::static_pointer_cast<const Index>(index_);
  }

  /// Forgets the index; the next `get` builds.
  void drop() {
    std::lock_guard<std::mutex> lock(mutex_);
    index_.reset();
  }

private:
  mutable std::mutex mutex_;
  mutable std::shared_ptr<const void> index_;
  mutable std::uint64_t stamp_ = 0;
};

}  // namespace orvo::graph
