#pragma once
/// The process-wide lock of every HDF5 call made on bulk-data archives.
///
/// The HDF5 high-level library keeps global state that is not protected even
/// in a thread-safe HDF5 build, so archive code (and the dataset readers and
/// writers of the tasks) holds this lock around each call. It is recursive
/// because archive members may run while a reader already holds it.

#include <cstdint>
#include <mutex>

namespace vexa::common::bulkdata {

extern std::recursive_mutex hdf5_global_mutex;

/// Turns HDF5's automatic error printing off for the calling thread. HDF5
/// keeps its error stack per thread, so every thread that touches an archive
/// needs this once; later calls cost a thread-local test.
void silence_hdf5_errors_in_this_thread();

/// Lets the library keep the blocks of a closed file's metadata cache for
/// the next file it opens or creates. Each open file's cache is half a
/// megabyte that the library zeroes; by default it goes back to the system
/// allocator at close and a worker's next request first-touches it afresh,
/// about 130 pages at every open or create. Applies once per process;
/// callers hold `hdf5_global_mutex`.
void keep_hdf5_file_caches();

/// Holds `hdf5_global_mutex` for the guard's lifetime and silences HDF5's
/// error printing in this thread. Use one around every HDF5 call on archives.
class Hdf5CallGuard {
public:
  Hdf5CallGuard();
  ~Hdf5CallGuard();
  Hdf5CallGuard(const Hdf5CallGuard&) = delete;
  Hdf5CallGuard& operator=(const Hdf5CallGuard&) = delete;

private:
  std::unique_lock<std::recursive_mutex> lock_;
};

namespace detail {
/// Counters kept by `Hdf5CallGuard`, so tests can show that guarded calls of
/// different threads never overlap.
struct Hdf5CallStats {
  int peak_concurrent = 0;     ///< most threads inside guards at one moment
  std::uint64_t guarded = 0;   ///< outermost guards taken
};
Hdf5CallStats hdf5_call_stats();
void reset_hdf5_call_stats();
}  // namespace detail

}  // namespace vexa::common::bulkdata
