#include "vexa/common/bulkdata/hdf5_global_mutex.hpp"

#include <hdf5.h>

#include <algorithm>
#include <atomic>

namespace vexa::common::bulkdata {

std::recursive_mutex hdf5_global_mutex;

namespace {
std::atomic<int> active_holders{0};
std::atomic<int> peak_holders{0};
std::atomic<std::uint64_t> guarded_calls{0};
thread_local int guard_depth = 0;
thread_local bool errors_silenced = false;
}  // namespace

void silence_hdf5_errors_in_this_thread() {
  if (errors_silenced) return;
  // The archive code reports failures through exceptions; HDF5's own dump
  // to stderr would only repeat them in a less useful form.
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  errors_silenced = true;
}

void keep_hdf5_file_caches() {
  static bool kept = false;
  if (kept) return;
  kept = true;
  // Room for a few caches in the lists of single structures; the limits of
  // the other kinds of lists stay the library's defaults.
  constexpr int single_structures = 4 << 20;
  constexpr int each_list = 2 << 20;
  H5set_free_list_limits(single_structures, each_list, 4 << 20, 256 << 10, 16 << 20, 1 << 20);
}

Hdf5CallGuard::Hdf5CallGuard() : lock_(hdf5_global_mutex) {
  silence_hdf5_errors_in_this_thread();
  if (guard_depth++ == 0) {
    const int now = ++active_holders;
    int peak = peak_holders.load();
    while (now > peak && !peak_holders.compare_exchange_weak(peak, now)) {
    }
    ++guarded_calls;
  }
}

Hdf5CallGuard::~Hdf5CallGuard() {
  if (--guard_depth == 0) --active_holders;
}

namespace detail {
Hdf5CallStats hdf5_call_stats() { return {peak_holders.load(), guarded_calls.load()}; }
void reset_hdf5_call_stats() {
  peak_holders = 0;
  guarded_calls = 0;
}
}  // namespace detail

}  // namespace vexa::common::bulkdata
