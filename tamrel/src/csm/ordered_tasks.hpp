#pragma once
/// A per-element loop split in two: values computed as tasks on the threads
/// of the current OpenMP team, then stored on the calling thread in index
/// order, so that the graph sees the same writes as from a plain loop.

#include <cstddef>
#include <exception>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace tamrel::csm::detail {

/// Computes `compute(i)` for every i < n, then calls `store(i, value)` for
/// i = 0, 1, ... in order. At the first i whose computation threw, the
/// stores stop and that exception is raised: what a plain loop of
/// `store(i, compute(i))` leaves, provided `compute` reads nothing that
/// `store` writes.
///
/// The tasks run on the threads of the team the caller is in, including
/// threads idle at the end of an enclosing worksharing loop: the model
/// update orients its sets in one parallel loop, and a model with one large
/// set would otherwise leave all but one thread waiting. Outside a parallel
/// region, or without OpenMP, the loop runs on the calling thread.
///
/// `T` must be trivially destructible: each value is made where it is
/// computed, in room no thread has written before, so that a large loop's
/// values are first written by the tasks, together, rather than cleared on
/// the calling thread first.
template <typename T, typename Compute, typename Store>
void compute_then_store_in_order(std::size_t n, Compute&& compute, Store&& store) {
  static_assert(std::is_trivially_destructible_v<T>, "values are left without being destroyed");
  struct Room {
    alignas(T) unsigned char bytes[sizeof(T)];
  };
  const std::unique_ptr<Room[]> room(new Room[n]);
  Room* const values = room.get();
  // The first failure by index: rare, so kept once, not per element.
  std::size_t failed = n;
  std::exception_ptr failure;
  const long count = static_cast<long>(n);
#ifdef _OPENMP
#pragma omp taskloop default(shared) grainsize(1024)
#endif
  for (long i = 0; i < count; ++i) {
    const auto k = static_cast<std::size_t>(i);
    // Nothing may leave a task; the failure of the lowest index is raised below.
    try {
      ::new (static_cast<void*>(values[k].bytes)) T(compute(k));
    } catch (...) {
#ifdef _OPENMP
#pragma omp critical(compute_then_store_in_order)
#endif
      {
        if (k < failed) {
          failed = k;
          failure = std::current_exception();
        }
      }
    }
  }
  // Every value below the first failure was made.
  for (std::size_t k = 0; k < failed; ++k) store(k, *std::launder(reinterpret_cast<const T*>(values[k].bytes)));
  if (failure) std::rethrow_exception(failure);
}

}  // namespace tamrel::csm::detail
