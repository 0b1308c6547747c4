/*
 * Writes vectors of numbers, pairs and 3-vectors as rank-2 HDF5 datasets and reads datasets back
 * into vectors. The writers all end in write_rows, which creates the dataset and transfers the
 * caller's storage directly. The named readers first look the dataset up and stop with false when
 * it is absent. Where the read is done here, the layout check supplies the row count, a local
 * vector takes the data, and a swap hands it over last, so an exception on the way leaves the
 * caller's vector as it was. Variable-length rows take one of two routes, chosen by the stored
 * integer type.
 */
#include "orvo_utils/src/io/h5/hdf5_helpers.hpp"

#include <algorithm>
#include <limits>

#include "orvo/io/h5/checked_read.hpp"
#include "orvo/io/h5/datasets.hpp"
#include "orvo/io/h5/layout_checks.hpp"
#include "orvo/io/h5/nodes.hpp"
#include "orvo/io/h5/vlen_memory.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"

namespace orvo::io::h5 {

namespace {

// The pair writer and reader pass a pointer to the first double and treat the whole vector as one
// flat array; padding inside a pair would shift every later row.
static_assert(sizeof(boost::array<double, 2>) == 2 * sizeof(double),
              "pairs are written and read in place as rows of two doubles");
// The same condition for 3-vectors, whose writer passes only the address of the first component.
static_assert(sizeof(orvo::linalg::Vector3) == 3 * sizeof(double),
              "3-vectors are written in place as rows of three doubles");

// The writers of 3-vectors and pairs hand their values' storage over as it
// is: their layout is already the row-major flat array, so no copy is made.
H5::DataSet write_rows(const H5::Group& group, const std::string& name, const void* data,
                       std::uint64_t n_rows, std::uint64_t n_columns, const H5::DataType& type) {
  // The row index comes first and varies slowest: the pairs {1,2} and {3,4} become dims {2,2} over
  // the flat sequence 1, 2, 3, 4.
  const hsize_t dims[2] = {n_rows, n_columns};
  const H5::DataSpace space(2, dims);
  H5::DataSet dataset = group.createDataSet(name, type, space);
  // With no elements the data pointer may be null, so the transfer is skipped; the dataset still
  // exists, with its zero extent.
  if (n_rows * n_columns > 0) dataset.write(data, type);
  return dataset;
}


}  // namespace

// `type` describes both the file elements and the memory behind `data_`, so it has to match the
// layout of T; nothing here compares the two.
template <typename T>
H5::DataSet create_2d_dataset(const H5::Group& group, const std::string& name,
                              const std::vector<T>& data_, std::uint64_t nrows_,
                              std::uint64_t ncols_, const H5::DataType& type) {
  // Checked before the dataset is created, so a refused shape leaves no dataset behind. Six values
  // pass as 2 x 3, but not as 2 x 4.
  ORVO_ASSERT(nrows_ * ncols_ == data_.size(), "Shape missmatch");
  return write_rows(group, name, data_.data(), nrows_, ncols_, type);
}

H5::DataSet create_2d_dataset(const H5::Group& group, const std::string& name,
                              const std::vector<double>& data_, std::uint64_t nrows_,
                              std::uint64_t ncols_) {
  return create_2d_dataset<double>(group, name, data_, nrows_, ncols_, get_pred_type(double{}));
}

// The value T{} only selects the element type; its content is not used. An empty vector gives a 0
// x 1 dataset.
template <typename T>
H5::DataSet create_column_dataset(const H5::Group& group, const std::string& name,
                                  const std::vector<T>& data) {
  return create_2d_dataset<T>(group, name, data, data.size(), 1, get_pred_type(T{}));
}

H5::DataSet create_vector3_dataset(const H5::Group& group, const std::string& name,
                                   const std::vector<orvo::linalg::Vector3>& data) {
  // front() must not be called on an empty vector, hence the null pointer, which write_rows then
  // never hands to the library.
  return write_rows(group, name, data.empty() ? nullptr : data.front().data(), data.size(), 3,
                    get_pred_type(double{}));
}

H5::DataSet create_array2_dataset(const H5::Group& group, const std::string& name,
                                  const std::vector<boost::array<double, 2>>& data) {
  return write_rows(group, name, data.empty() ? nullptr : data.front().data(), data.size(), 2,
                    get_pred_type(double{}));
}

// A missing dataset returns before anything touches `data`. Otherwise the rows are collected
// locally and swapped in after the read has succeeded.
template <typename T>
bool load_column_dataset(const H5::Group& group, const std::string& name, std::vector<T>& data,
                         bool& found) {
  const H5::DataSet dataset = get_dataset(group, name, found, false);
  if (!found) {
    ORVO_LOG(debug) << "DataSet " << name << " not found.";
    return false;
  }
  // Decided at compile time from T: double accepts the broader number kind, while the integer
  // types ask for integer elements.
  constexpr ElementKind kind =
      std::is_floating_point_v<T> ? ElementKind::number : ElementKind::integer;
  const hsize_t n_rows = check_dataset_layout(dataset, name, 1, kind);
  std::vector<T> rows(n_rows);
  // Integer targets go through the checked read, whereas for double the library's own conversion
  // to the memory type is enough.
  if constexpr (std::is_integral_v<T>) {
    if (n_rows > 0) read_integers_checked(dataset, rows.data(), get_pred_type(T{}));
  } else {
    if (n_rows > 0) dataset.read(rows.data(), get_pred_type(T{}));
  }
  data.swap(rows);
  return true;
}

bool load_array2_dataset(const H5::Group& group, const std::string& name,
                         std::vector<boost::array<double, 2>>& data, bool& found) {
  const H5::DataSet dataset = get_dataset(group, name, found, false);
  if (!found) {
    ORVO_LOG(warning) << "Cannot open DataSet " << name;
    return false;
  }
  const hsize_t n_rows = check_dataset_layout(dataset, name, 2, ElementKind::number);
  std::vector<boost::array<double, 2>> rows(n_rows);
  // One pointer to the first double serves for all rows because the pairs lie contiguously; the
  // size assertion at the top guarantees that. The row test also keeps front() off an empty
  // vector.
  if (n_rows > 0) dataset.read(rows.front().data(), get_pred_type(double{}));
  data.swap(rows);
  return true;
}

// Lookup, checks and transfer are all left to load_dataset_named, unlike in the pair reader above.
bool load_vector3_dataset(const H5::Group& group, const std::string& name,
                          std::vector<orvo::linalg::Vector3>& data, bool& found) {
  return load_dataset_named(group, name, data, found);
}

bool load_string_dataset_named(const H5::Group& group, const std::string& name,
                               std::vector<std::string>& data, bool& found) {
  const H5::DataSet dataset = get_dataset(group, name, found, false);
  if (!found) {
    ORVO_LOG(warning) << "DataSet " << name << " missing.";
    return false;
  }
  load_string_dataset(dataset, data);
  return true;
}

bool load_vlen_dataset_named(const H5::Group& group, const std::string& name,
                             std::vector<std::vector<std::uint32_t>>& data, bool& found) {
  const H5::DataSet dataset = get_dataset(group, name, found, false);
  if (!found) {
    ORVO_LOG(warning) << "DataSet " << name << " missing.";
    return false;
  }
  load_vlen_dataset(dataset, data);
  return true;
}

namespace {

/// The rows of `dataset` read with entries of type `Entry` (`memory`),
/// each entry refused unless it fits an unsigned 32-bit integer.
template <typename Entry>
void load_vlen_entries(const H5::DataSet& dataset, const std::string& name, hsize_t count,
                       const H5::PredType& memory, std::size_t narrowing,
                       std::vector<std::vector<std::uint32_t>>& data) {
  // `memory` has to be the native type of Entry, since the loop below reads the sequences through
  // Entry pointers.
  const H5::VarLenType memory_type(memory);
  // Each descriptor starts as an empty sequence, so length and pointer are defined before the
  // library fills them.
  std::vector<hvl_t> rows(count, hvl_t{0, nullptr});
  // Stays in scope until the function ends, and so outlives the loop that copies the entries out
  // of the sequences.
  VlenArena arena;
  if (count > 0) read_vlen_bounded(dataset, name, rows.data(), memory_type, arena, narrowing);

  std::vector<std::vector<std::uint32_t>> values(count);
  for (hsize_t row = 0; row < count; ++row) {
    const auto* entries = static_cast<const Entry*>(rows[row].p);
    auto& value = values[row];
    value.reserve(rows[row].len);
    for (std::size_t i = 0; i < rows[row].len; ++i) {
      // The sign is tested first, then the upper limit in 64 bits: 4294967295 is kept, while -1
      // and 4294967296 are refused. Only after both tests does the cast below preserve the value.
      if (entries[i] < 0 || static_cast<std::int64_t>(entries[i]) > std::numeric_limits<std::uint32_t>::max()) {
        ORVO_RUNTIME_ERROR("DataSet " + name + " holds " + std::to_string(entries[i]) +
                           " in row " + std::to_string(row) +
                           ", outside the unsigned 32-bit range");
      }
      value.push_back(static_cast<std::uint32_t>(entries[i]));
    }
  }
  data.swap(values);
}

/// Rows stored as signed 32-bit entries: the library writes each row into
/// the vector it ends in, and only the sign bit is left to check (a set of
/// element labels is hundreds of thousands of entries, so one pass tells
/// whether any is negative; the first one is then looked for).
void load_narrow_vlen_entries(const H5::DataSet& dataset, const std::string& name,
                              std::vector<std::vector<std::uint32_t>>& data) {
  std::vector<std::vector<std::uint32_t>> values;
  // Signed 32-bit entries land in unsigned elements of the same width with their bits unchanged,
  // so -2 appears as 4294967294 until the check below.
  read_vlen_rows_bounded(dataset, name, H5::VarLenType(H5::PredType::NATIVE_INT32), values, 2);
  // Bit 31, worth 2147483648, is set in a 32-bit two's complement integer exactly when it is
  // negative.
  constexpr std::uint32_t sign = std::uint32_t{1} << 31;
  for (std::size_t row = 0; row < values.size(); ++row) {
    std::uint32_t bits = 0;
    // The OR of a row has bit 31 set if at least one entry has it, so the loop needs no branch per
    // entry. An empty row leaves 0 and passes.
    for (const std::uint32_t entry : values[row]) bits |= entry;
    if ((bits & sign) == 0) continue;
    // The search cannot come back empty-handed, because the OR has already shown that the row
    // holds such an entry; dereferencing the result is therefore valid.
    const auto negative = std::find_if(values[row].begin(), values[row].end(),
                                       [](std::uint32_t entry) { return (entry & sign) != 0; });
    ORVO_RUNTIME_ERROR("DataSet " + name + " holds " +
                       std::to_string(static_cast<std::int32_t>(*negative)) + " in row " +
                       std::to_string(row) + ", outside the unsigned 32-bit range");
  }
  data.swap(values);
}

}  // namespace

// The layout check comes first because the type queries after it presuppose variable-length
// integer sequences.
void load_vlen_dataset(const H5::DataSet& dataset, std::vector<std::vector<std::uint32_t>>& data) {
  const std::string name = dataset.getObjName();
  const hsize_t count = check_dataset_layout(dataset, name, 1, ElementKind::integer_sequence);
  // Entries stored as signed 32-bit integers, as this library writes them,
  // are read in that width: no conversion of each entry and half the
  // memory. Any other integer is read signed and wide, so that every stored
  // entry arrives unchanged and a negative one is refused, not clamped to 0.
  const H5::DataType stored = dataset.getVarLenType().getSuper();
  // Size alone is not enough: an unsigned 32-bit entry such as 3000000000 does not fit a signed
  // 32-bit target, so that type takes the 64-bit route, where it is accepted.
  const bool narrow = stored.getSize() == 4 && H5Tget_sign(stored.getId()) == H5T_SGN_2;
  if (narrow)
    load_narrow_vlen_entries(dataset, name, data);
  else
    load_vlen_entries<std::int64_t>(dataset, name, count, H5::PredType::NATIVE_INT64, 1, data);
}

// The template bodies are visible only in this source file, so each element type needs its
// instances generated here. A new type takes one more line below and must also be one
// get_pred_type accepts.
#define ORVO_H5_INSTANTIATE_COLUMN_TYPE(T)                                                       \
  template H5::DataSet create_2d_dataset<T>(const H5::Group&, const std::string&,               \
                                            const std::vector<T>&, std::uint64_t, std::uint64_t, \
                                            const H5::DataType&);                                \
  template H5::DataSet create_column_dataset<T>(const H5::Group&, const std::string&,           \
                                                const std::vector<T>&);                          \
  template bool load_column_dataset<T>(const H5::Group&, const std::string&, std::vector<T>&,   \
                                       bool&);
ORVO_H5_INSTANTIATE_COLUMN_TYPE(std::uint16_t)
ORVO_H5_INSTANTIATE_COLUMN_TYPE(std::int32_t)
ORVO_H5_INSTANTIATE_COLUMN_TYPE(std::uint32_t)
ORVO_H5_INSTANTIATE_COLUMN_TYPE(std::uint64_t)
ORVO_H5_INSTANTIATE_COLUMN_TYPE(double)
#undef ORVO_H5_INSTANTIATE_COLUMN_TYPE

}  // namespace orvo::io::h5
