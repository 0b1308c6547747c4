/*
 * Writes and reads HDF5 datasets of flags, strings, 3-vectors and shorts, one element per row.
 * Both writers go through one helper that creates the table and fills it. Each loader has
 * check_dataset_layout confirm shape, element class and declared size before it allocates by the
 * returned row count, so that order must stay. The loaders that look up a name return false and
 * leave the caller's vector alone when nothing is found, while a layout mismatch or a failed read
 * raises. The target vector is replaced only after the read has succeeded.
 */
#include "orvo/io/h5/datasets.hpp"

#include <algorithm>
#include <cstdint>

#include "orvo/io/h5/checked_read.hpp"
#include "orvo/io/h5/layout_checks.hpp"
#include "orvo/io/h5/nodes.hpp"
#include "orvo/io/h5/vlen_memory.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"

namespace orvo::io::h5 {

namespace {

static_assert(sizeof(orvo::linalg::Vector3) == 3 * sizeof(double),
              "3-vectors are read in place as rows of three doubles");

// The table is two-dimensional even for a single column. `type` describes both the file side and
// the memory side, so `data` must already be laid out that way and nothing is converted. With no
// rows the write is skipped, since an empty vector's data() may be null.
H5::DataSet create_rows(const H5::Group& group, const std::string& name, const H5::DataType& type,
                        hsize_t n_rows, hsize_t n_columns, const void* data) {
  const hsize_t dims[2] = {n_rows, n_columns};
  const H5::DataSpace space(2, dims);
  H5::DataSet dataset = group.createDataSet(name, type, space);
  if (n_rows > 0) dataset.write(data, type);
  return dataset;
}

// The character set is set explicitly because a type copied from C_S1 is otherwise marked ASCII.
H5::StrType vl_utf8_type() {
  H5::StrType type(H5::PredType::C_S1, H5T_VARIABLE);
  type.setCset(H5T_CSET_UTF8);
  return type;
}


// The library fills `texts` with pointers to blocks taken from `arena`, so the strings must be
// copied out before the arena goes out of scope. The blocks are drawn from a budget derived from
// the file's size, and exceeding it raises. A null entry becomes an empty string.
std::vector<std::string> read_vl_strings(const H5::DataSet& dataset, const H5::StrType& type,
                                         hsize_t n_rows) {
  std::vector<char*> texts(n_rows, nullptr);
  if (n_rows == 0) return {};
  VlenArena arena;
  read_vlen_bounded(dataset, dataset.getObjName(), texts.data(), type, arena);
  std::vector<std::string> values;
  values.reserve(n_rows);
  for (const char* text : texts) values.emplace_back(text != nullptr ? text : "");
  return values;
}

std::vector<std::string> read_fixed_strings(const H5::DataSet& dataset, const H5::StrType& type,
                                            hsize_t n_rows) {
  const std::size_t width = type.getSize();
  // A hostile width times the row count must not wrap to a small buffer.
  if (width != 0 && n_rows > std::vector<char>().max_size() / width)
    ORVO_RUNTIME_ERROR("DataSet " + dataset.getObjName() + " is too large to read: " +
                       std::to_string(n_rows) + " strings of " + std::to_string(width) + " bytes");
  std::vector<char> buffer(n_rows * width);
  if (n_rows > 0) dataset.read(buffer.data(), type);
  std::vector<std::string> values;
  values.reserve(n_rows);
  for (hsize_t row = 0; row < n_rows; ++row) {
    const char* begin = buffer.data() + row * width;
    // The search is limited to the row's own bytes because a full-width value has no terminator.
    // With width 5, the bytes "ab\0\0\0" give "ab" and "hello" gives all five characters. Padding
    // by spaces is kept, as only a NUL ends the text.
    values.emplace_back(begin, std::find(begin, begin + width, '\0'));
  }
  return values;
}

}  // namespace

H5::DataSet create_scalar_bool_dataset(const H5::Group& group, const std::string& name,
                                       const std::vector<bool>& values) {
  // std::vector<bool> packs its flags and offers no data() pointer, so each one is widened to a
  // byte of 0 or 1 first.
  const std::vector<std::uint8_t> stored(values.begin(), values.end());
  return create_rows(group, name, H5::PredType::NATIVE_UINT8, stored.size(), 1, stored.data());
}

H5::DataSet create_vl_string_dataset(const H5::Group& group, const std::string& name,
                                     const std::vector<std::string>& values) {
  std::vector<const char*> texts;
  texts.reserve(values.size());
  // The pointers borrow from `values`, which must stay unchanged until create_rows has written
  // them.
  for (const auto& value : values) texts.push_back(value.c_str());
  return create_rows(group, name, vl_utf8_type(), texts.size(), 1, texts.data());
}

void load_string_dataset(const H5::DataSet& dataset, std::vector<std::string>& values) {
  const hsize_t n_rows = check_dataset_layout(dataset, dataset.getObjName(), 1, ElementKind::text);
  // The stored type serves as memory type: same character set and padding,
  // so the library converts nothing.
  const H5::StrType type = dataset.getStrType();
  // Variable-length entries arrive as pointers to separate blocks and fixed ones inline at a
  // constant width, so the two need different buffers.
  values = type.isVariableStr() ? read_vl_strings(dataset, type, n_rows)
                                : read_fixed_strings(dataset, type, n_rows);
}

bool load_dataset_named(const H5::Group& group, const std::string& name,
                        std::vector<bool>& values, bool& found) {
  const H5::DataSet dataset = get_dataset(group, name, found, false);
  if (!found) {
    ORVO_LOG(debug) << "DataSet " << name << " not found.";
    return false;
  }
  const hsize_t n_rows = check_dataset_layout(dataset, name, 1, ElementKind::integer);
  // Signed 8 bits keep every stored value's zero-ness: the library saturates
  // out-of-range values, and a signed target never saturates non-zero to 0.
  // Stored bytes are read as they are (no conversion, which would cost the
  // library a zeroed buffer): a byte is zero exactly when its value is.
  std::vector<std::int8_t> stored(n_rows);
  if (n_rows > 0) {
    const H5::IntType type = dataset.getIntType();
    // A stored 16-bit 256 becomes 127 and -300 becomes -128, both still non-zero. An unsigned byte
    // of 200 is copied as it is and shows up as -56 in `stored`, which is also non-zero. An
    // unsigned target for signed data would turn -1 into 0 and lose a true flag.
    const H5::PredType& memory = type.getSize() != 1                ? H5::PredType::NATIVE_INT8
                                 : type.getSign() == H5T_SGN_NONE ? H5::PredType::NATIVE_UINT8
                                                                  : H5::PredType::NATIVE_INT8;
    dataset.read(stored.data(), memory);
  }
  values.assign(stored.begin(), stored.end());
  return true;
}

// Integers and narrower floats are accepted too, and the library converts them to double. A
// missing dataset is logged as a warning here, where the other loaders by name log it at debug
// level.
bool load_dataset_named(const H5::Group& group, const std::string& name,
                        std::vector<orvo::linalg::Vector3>& values, bool& found) {
  const H5::DataSet dataset = get_dataset(group, name, found, false);
  if (!found) {
    ORVO_LOG(warning) << "Cannot open DataSet " << name;
    return false;
  }
  const hsize_t n_rows = check_dataset_layout(dataset, name, 3, ElementKind::number);
  std::vector<orvo::linalg::Vector3> rows(n_rows);
  // The pointer is to the first component of the first vector, and the library writes 3 * n_rows
  // doubles from there: row 2, column 1 lands at double 7, which is rows[2][1].
  if (n_rows > 0) dataset.read(rows.data()->data(), H5::PredType::NATIVE_DOUBLE);
  values.swap(rows);
  return true;
}

bool load_short_dataset_named(const H5::Group& group, const std::string& name,
                              std::vector<short>& values, bool& found) {
  const H5::DataSet dataset = get_dataset(group, name, found, false);
  if (!found) {
    ORVO_LOG(debug) << "DataSet " << name << " not found.";
    return false;
  }
  const hsize_t n_rows = check_dataset_layout(dataset, name, 1, ElementKind::integer);
  std::vector<short> rows(n_rows);
  // A plain read would saturate values that do not fit. With a 16-bit short, a stored 40000 raises
  // an error naming its row instead of coming back as 32767.
  if (n_rows > 0) read_integers_checked(dataset, rows.data(), H5::PredType::NATIVE_SHORT);
  values.swap(rows);
  return true;
}

}  // namespace orvo::io::h5
