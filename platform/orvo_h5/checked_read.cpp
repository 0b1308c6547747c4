#include "orvo/io/h5/checked_read.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <cstring>
#include <string>
#include <vector>

#include "orvo/io/h5/layout_checks.hpp"
#include "orvo_utils/src/assertion.hpp"

namespace orvo::io::h5 {

namespace {

struct ConversionState {
  bool out_of_range = false;
};

/// Installed through `H5Pset_type_conv_cb`: a range exception stops the
/// read instead of being saturated; others keep the library's handling.
H5T_conv_ret_t refuse_out_of_range(H5T_conv_except_t kind, hid_t, hid_t, void*, void*,
                                   void* user) {
  if (kind != H5T_CONV_EXCEPT_RANGE_HI && kind != H5T_CONV_EXCEPT_RANGE_LOW)
    return H5T_CONV_UNHANDLED;
  static_cast<ConversionState*>(user)->out_of_range = true;
  return H5T_CONV_ABORT;
}

struct Range {
  bool is_signed;
  std::size_t bits;
  std::int64_t min() const {
    return is_signed ? -(std::int64_t{1} << (bits - 1)) : 0;
  }
  std::uint64_t max() const {
    if (bits >= 64) return is_signed ? std::numeric_limits<std::int64_t>::max()
                                     : std::numeric_limits<std::uint64_t>::max();
    return is_signed ? (std::uint64_t{1} << (bits - 1)) - 1 : (std::uint64_t{1} << bits) - 1;
  }
  std::string name() const {
    return std::string(is_signed ? "signed " : "unsigned ") + std::to_string(bits) + "-bit";
  }
};

/// Finds the first stored value outside `range` by reading the data wide.
[[noreturn]] void report_out_of_range(const H5::DataSet& dataset, const Range& range) {
  const H5::DataSpace space = dataset.getSpace();
  const auto n = static_cast<std::size_t>(space.getSimpleExtentNpoints());
  hsize_t dims[2] = {0, 1};
  if (space.getSimpleExtentNdims() == 2) space.getSimpleExtentDims(dims);
  const std::size_t n_columns = dims[1] == 0 ? 1 : static_cast<std::size_t>(dims[1]);
  const bool stored_signed = dataset.getIntType().getSign() != H5T_SGN_NONE;
  std::string value;
  std::size_t index = 0;
  if (stored_signed) {
    std::vector<std::int64_t> wide(n);
    dataset.read(wide.data(), H5::PredType::NATIVE_INT64);
    for (; index < n; ++index) {
      const std::int64_t v = wide[index];
      if (v < range.min() || (v > 0 && static_cast<std::uint64_t>(v) > range.max())) break;
    }
    if (index < n) value = std::to_string(wide[index]);
  } else {
    std::vector<std::uint64_t> wide(n);
    dataset.read(wide.data(), H5::PredType::NATIVE_UINT64);
    for (; index < n && wide[index] <= range.max(); ++index) {
    }
    if (index < n) value = std::to_string(wide[index]);
  }
  if (value.empty())
    ORVO_RUNTIME_ERROR("DataSet " + dataset.getObjName() + " holds a value outside the " +
                       range.name() + " range");
  ORVO_RUNTIME_ERROR("DataSet " + dataset.getObjName() + " holds " + value + " in row " +
                     std::to_string(index / n_columns) + ", outside the " + range.name() +
                     " range");
}

/// What the library may still allocate for variable-length values.
/// Blocks handed out are tracked: a read that fails half way drops blocks it
/// had converted before they reach the caller's buffer, so the caller's
/// reclaim could never free them. A read hands out one block per string, so
/// the record is two plain lists (a node per block in a hash set cost more
/// than the read); what is still live is sorted out only after a failure.
struct VlenBudget {
  std::size_t left;
  bool exceeded = false;
  std::vector<void*> handed_out;
  /// Blocks the library gave back during the read; an address may come
  /// back from malloc again, so both lists may hold it more than once.
  std::vector<void*> released;
};

// The library's default manager is malloc and free, so memory handed out
// here is reclaimed as usual.
void* allocate_within(std::size_t size, void* info) {
  auto* budget = static_cast<VlenBudget*>(info);
  if (size > budget->left) {
    budget->exceeded = true;
    return nullptr;
  }
  budget->left -= size;
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory != nullptr) budget->handed_out.push_back(memory);
  return memory;
}

void release(void* memory, void* info) {
  if (info != nullptr && memory != nullptr)
    static_cast<VlenBudget*>(info)->released.push_back(memory);
  std::free(memory);
}

/// After a failed read: frees every block handed out and not released, and
/// clears the caller's buffer, so its reclaim frees nothing twice. An
/// address is live when it was handed out more often than released.
void free_handed_out(VlenBudget& budget, void* buffer, std::size_t buffer_bytes) {
  std::sort(budget.handed_out.begin(), budget.handed_out.end());
  std::sort(budget.released.begin(), budget.released.end());
  auto released = budget.released.begin();
  for (auto it = budget.handed_out.begin(); it != budget.handed_out.end();) {
    void* const memory = *it;
    const auto next = std::upper_bound(it, budget.handed_out.end(), memory);
    released = std::lower_bound(released, budget.released.end(), memory);
    const auto released_end = std::upper_bound(released, budget.released.end(), memory);
    if (next - it > released_end - released) std::free(memory);
    released = released_end;
    it = next;
  }
  budget.handed_out.clear();
  budget.released.clear();
  std::memset(buffer, 0, buffer_bytes);
}

}  // namespace

void read_vlen_bounded(const H5::DataSet& dataset, const std::string& name, void* buffer,
                       const H5::DataType& memory_type) {
  const hsize_t file_size = containing_file_size(dataset.getId());
  const auto rows = static_cast<std::size_t>(dataset.getSpace().getSimpleExtentNpoints());
  // Values widen at most twofold in memory (32-bit entries read as 64-bit);
  // every row may take a small block even when empty.
  constexpr std::size_t per_row = 16;
  VlenBudget budget{file_size == 0 ? std::numeric_limits<std::size_t>::max()
                                   : 2 * static_cast<std::size_t>(file_size) + per_row * rows,
                    false, {}, {}};
  // One block per row is the usual case.
  budget.handed_out.reserve(rows);
  H5::DSetMemXferPropList transfer;
  H5Pset_vlen_mem_manager(transfer.getId(), &allocate_within, &budget, &release, &budget);
  try {
    dataset.read(buffer, memory_type, H5::DataSpace::ALL, H5::DataSpace::ALL, transfer);
  } catch (const H5::Exception&) {
    free_handed_out(budget, buffer, rows * memory_type.getSize());
    if (!budget.exceeded) throw;
  }
  if (budget.exceeded)
    ORVO_RUNTIME_ERROR("DataSet " + name + " refers to more variable-length data than its file of " +
                       std::to_string(file_size) + " bytes holds.");
}

void read_integers_checked(const H5::DataSet& dataset, void* buffer,
                           const H5::PredType& memory_type) {
  ConversionState state;
  H5::DSetMemXferPropList transfer;
  H5Pset_type_conv_cb(transfer.getId(), refuse_out_of_range, &state);
  try {
    dataset.read(buffer, memory_type, H5::DataSpace::ALL, H5::DataSpace::ALL, transfer);
  } catch (const H5::Exception&) {
    if (!state.out_of_range) throw;
  }
  if (!state.out_of_range) return;
  const Range range{H5Tget_sign(memory_type.getId()) != H5T_SGN_NONE,
                    8 * H5Tget_size(memory_type.getId())};
  report_out_of_range(dataset, range);
}

}  // namespace orvo::io::h5
