#pragma once
/// A process-wide count of changes to the wrappers on graph vertices and
/// edges. Every change of a graph's structure constructs, copies, moves,
/// assigns, resets or destroys such a wrapper (an edge's wrapper lives in
/// the edge list, a vertex's in the vertex vector), so a value derived from
/// a graph's structure stays good while this count is where it was when the
/// value was derived. Lives in the shared library `orvo_utils` so that every
/// module counts on the same word.
///
/// Relaxed order is enough: a graph is changed by one thread at a time, and
/// a reader on another thread must already be ordered after the change by
/// whatever hands it the graph (a lock, a join), which orders this count too.

#include <atomic>
#include <cstdint>

#include "orvo/thread_word.hpp"

namespace orvo::graph {

extern std::atomic<std::uint64_t> structure_changes;

/// Open `StructureChangeBatch`es on this thread.
extern constinit thread_local unsigned structure_batch_depth;

/// The thread whose batches are open and that has claimed this word
/// (`this_thread_word`), 0 while none has. A wrapper changed in a bulk load
/// looks up its thread's batch depth, and in a shared library that may be
/// loaded at run time each look-up of a thread-local is a call (millions of
/// them for a large mesh); comparing this word with the thread pointer is a
/// load. One thread holds it at a time: the batches of others look up their
/// depth as before. Only the thread that claimed it writes its own word, and
/// a live thread's word is no other's, so relaxed order suffices. On a line
/// of its own, so that the adds to the counts leave it cached.
alignas(64) extern std::atomic<std::uintptr_t> structure_batch_thread;

inline std::uint64_t structure_stamp() { return structure_changes.load(std::memory_order_relaxed); }
inline void note_structure_change() {
  if (structure_batch_thread.load(std::memory_order_relaxed) == orvo::this_thread_word()) return;
  if (structure_batch_depth == 0) structure_changes.fetch_add(1, std::memory_order_relaxed);
}

/// While it lives, the changes this thread makes count once, as it opens,
/// and once more as it closes: a bulk load that constructs and resets
/// millions of wrappers pays two atomic adds instead of one each (on this
/// kind of machine an add costs tens of nanoseconds). A value derived on
/// another thread before or during the batch is seen stale once it closes.
/// Only for code that derives no stamped value itself between opening and
/// closing: such a value would carry the stamp of the open batch and be
/// taken for good after later changes of the same batch.
class StructureChangeBatch {
public:
  StructureChangeBatch() noexcept {
    note_structure_change();
    if (structure_batch_depth++ == 0) {
      std::uintptr_t none = 0;
      structure_batch_thread.compare_exchange_strong(none, orvo::this_thread_word(), std::memory_order_relaxed);
    }
  }
  // The last batch to close lets go of the word, whichever opened first:
  // batches held in optionals need not close in the order they opened.
  ~StructureChangeBatch() {
    if (--structure_batch_depth == 0 &&
        structure_batch_thread.load(std::memory_order_relaxed) == orvo::this_thread_word())
      structure_batch_thread.store(0, std::memory_order_relaxed);
    note_structure_change();
  }
  StructureChangeBatch(const StructureChangeBatch&) = delete;
  StructureChangeBatch& operator=(const StructureChangeBatch&) = delete;
};

/// A second process-wide count, of changes to the values inside entity and
/// edge-property objects that a graph's index keeps flat beside its
/// structure (node coordinates, a ply's thickness, factor and angle on an
/// element). Each setter of such a value, and each assignment of an object
/// holding one, adds one (`ValueChangeMark`). Apart from the structure
/// count, so that a model update that only sets values keeps the structure
/// part of an index and rebuilds only its values. Same order rules.
extern std::atomic<std::uint64_t> value_changes;

inline std::uint64_t value_stamp() { return value_changes.load(std::memory_order_relaxed); }
inline void note_value_change() { value_changes.fetch_add(1, std::memory_order_relaxed); }

/// A member that makes every assignment of the object holding it count on
/// `value_stamp`, whichever member the assignment writes, also those added
/// later. Copying or moving into a new object counts nothing: a new object
/// reaches a graph only through a wrapper, which counts as structure.
struct ValueChangeMark {
  ValueChangeMark() = default;
  ValueChangeMark(const ValueChangeMark&) noexcept {}
  ValueChangeMark& operator=(const ValueChangeMark&) noexcept {
    note_value_change();
    return *this;
  }
};

/// The same for an object of which an index keeps a value beside the
/// structure (a ply edge's orientation flag, which orders an element's
/// plies): every assignment counts as a change of structure, so the whole
/// index, its values with it, is built anew.
struct StructureChangeMark {
  StructureChangeMark() = default;
  StructureChangeMark(const StructureChangeMark&) noexcept {}
  StructureChangeMark& operator=(const StructureChangeMark&) noexcept {
    note_structure_change();
    return *this;
  }
};

}  // namespace orvo::graph
