#include "orvo/io/h5/checked_read.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <cstring>
#include <exception>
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

/// What the library may still allocate for variable-length values, and
/// where its blocks come from: `take(size, source)`, which gives null
/// instead of throwing through the library.
struct VlenBudget {
  std::size_t left;
  void* (*take)(std::size_t size, void* source);
  void* source;
  bool exceeded = false;
};

void* allocate_within(std::size_t size, void* info) {
  auto* budget = static_cast<VlenBudget*>(info);
  if (size > budget->left) {
    budget->exceeded = true;
    return nullptr;
  }
  budget->left -= size;
  return budget->take(size, budget->source);
}

void* take_from_arena(std::size_t size, void* source) {
  return static_cast<VlenArena*>(source)->allocate(size);
}

/// The blocks of a read whose rows keep their values: one vector per row,
/// in the order the library asked for them. A failed allocation is kept to
/// be raised once the library has returned.
struct RowBlocks {
  std::vector<std::vector<std::uint32_t>> blocks;
  std::exception_ptr failure;
};

void* take_row_block(std::size_t size, void* source) {
  auto* rows = static_cast<RowBlocks*>(source);
  try {
    // Never empty: a null block would fail the read.
    rows->blocks.emplace_back(std::max<std::size_t>((size + 3) / 4, 1));
    return rows->blocks.back().data();
  } catch (...) {
    rows->failure = std::current_exception();
    return nullptr;
  }
}

// Arena blocks go back with the arena; the library's own frees change nothing.
void release_nothing(void*, void*) {}

}  // namespace

void* VlenArena::allocate(std::size_t size) {
  const std::size_t bytes = (size == 0 ? 1 : size + alignment - 1) / alignment * alignment;
  if (bytes > left_) {
    const std::size_t chunk = std::max(bytes, chunk_bytes);
    // Not zeroed: every block is written by the read before it is used.
    chunks_.push_back(std::make_unique_for_overwrite<std::max_align_t[]>(chunk / alignment));
    next_ = reinterpret_cast<char*>(chunks_.back().get());
    left_ = chunk;
  }
  void* block = next_;
  next_ += bytes;
  left_ -= bytes;
  return block;
}

namespace {

/// The bounded read itself, the blocks taken from `take(size, source)`.
void read_within_budget(const H5::DataSet& dataset, const std::string& name, void* buffer,
                        const H5::DataType& memory_type, void* (*take)(std::size_t, void*),
                        void* source, std::size_t narrowing) {
  const hsize_t file_size = containing_file_size(dataset.getId());
  const auto rows = static_cast<std::size_t>(dataset.getSpace().getSimpleExtentNpoints());
  // Values widen at most twofold in memory (32-bit entries read as 64-bit);
  // every row may take a small block even when empty.
  constexpr std::size_t per_row = 16;
  VlenBudget budget{file_size == 0 ? std::numeric_limits<std::size_t>::max()
                                   : (2 * static_cast<std::size_t>(file_size) + per_row * rows) / narrowing,
                    take, source};
  H5::DSetMemXferPropList transfer;
  H5Pset_vlen_mem_manager(transfer.getId(), &allocate_within, &budget, &release_nothing, nullptr);
  // Every such read converts, and the library zeroes a conversion buffer of
  // its own for each one. One of the same size given here is used as it is:
  // the library writes each byte of it before reading it. The same size
  // keeps the strips the read is done in.
  const std::size_t conversion_bytes = H5Pget_buffer(H5P_DATASET_XFER_DEFAULT, nullptr, nullptr);
  const auto conversion = std::make_unique_for_overwrite<std::max_align_t[]>(
      (conversion_bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));
  if (conversion_bytes > 0)
    H5Pset_buffer(transfer.getId(), conversion_bytes, conversion.get(), nullptr);
  try {
    dataset.read(buffer, memory_type, H5::DataSpace::ALL, H5::DataSpace::ALL, transfer);
  } catch (const H5::Exception&) {
    std::memset(buffer, 0, rows * memory_type.getSize());
    if (!budget.exceeded) throw;
  }
  if (budget.exceeded) {
    std::memset(buffer, 0, rows * memory_type.getSize());
    ORVO_RUNTIME_ERROR("DataSet " + name + " refers to more variable-length data than its file of " +
                       std::to_string(file_size) + " bytes holds.");
  }
}

}  // namespace

void read_vlen_bounded(const H5::DataSet& dataset, const std::string& name, void* buffer,
                       const H5::DataType& memory_type, VlenArena& arena, std::size_t narrowing) {
  read_within_budget(dataset, name, buffer, memory_type, &take_from_arena, &arena, narrowing);
}

void read_vlen_rows_bounded(const H5::DataSet& dataset, const std::string& name,
                            const H5::DataType& memory_type,
                            std::vector<std::vector<std::uint32_t>>& values, std::size_t narrowing) {
  const auto count = static_cast<std::size_t>(dataset.getSpace().getSimpleExtentNpoints());
  std::vector<hvl_t> rows(count, hvl_t{0, nullptr});
  RowBlocks blocks;
  values.clear();
  if (count == 0) return;
  try {
    read_within_budget(dataset, name, rows.data(), memory_type, &take_row_block, &blocks, narrowing);
  } catch (const H5::Exception&) {
    if (blocks.failure) std::rethrow_exception(blocks.failure);
    throw;
  }
  values.resize(count);
  // The library asks for the rows' blocks in row order; a row whose values
  // lie elsewhere (never seen) is copied from there, so the rows come out
  // right whatever the order.
  std::size_t next = 0;
  for (std::size_t row = 0; row < count; ++row) {
    const std::size_t len = rows[row].len;
    const auto* entries = static_cast<const std::uint32_t*>(rows[row].p);
    if (len == 0) {
      if (next < blocks.blocks.size() && entries == blocks.blocks[next].data()) ++next;
      continue;
    }
    if (next < blocks.blocks.size() && entries == blocks.blocks[next].data() &&
        blocks.blocks[next].size() >= len) {
      values[row] = std::move(blocks.blocks[next++]);
      values[row].resize(len);
    } else {
      values[row].assign(entries, entries + len);
    }
  }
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
