/*
 * Reads a binary result file through the HDF5 C++ library and refuses content that does not have
 * the expected shape. Callers open the file, read the header to learn how many sets there are, and
 * then read single sets by number. Attributes and datasets are tested for existence, size and type
 * before their values are read, and the offsets of a container are tested against its labels and
 * values. Failures of the library are turned into runtime errors that name the file and, where
 * known, the set, group and dataset.
 */
#include "rst_file_access.hpp"

#include <boost/filesystem/operations.hpp>

#include <vector>

#include "orvo/io/h5/attributes.hpp"
#include "orvo/io/h5/layout_checks.hpp"
#include "orvo/io/h5/library.hpp"
#include "orvo_utils/src/assertion.hpp"

namespace quobin::kelvo::detail {

namespace {

using orvo::io::h5::ElementKind;

[[noreturn]] void fail(const std::string& where, const std::string& why) {
  ORVO_RUNTIME_ERROR(where + ": " + why);
}

/// One value of an attribute that must exist, hold one element and be of
/// class `kind`.
H5::Attribute scalar_attribute(const H5::H5Object& object, const std::string& where,
                               const std::string& name, H5T_class_t kind) {
  if (!object.attrExists(name)) fail(where, "attribute \"" + name + "\" is missing");
  H5::Attribute attribute = object.openAttribute(name);
  const H5::DataSpace space = attribute.getSpace();
  // Callers read into a single variable, so an attribute with more elements would write past it.
  // An empty attribute counts 0 and is refused as well.
  if (space.getSimpleExtentNpoints() != 1)
    fail(where, "attribute \"" + name + "\" holds " +
                    std::to_string(space.getSimpleExtentNpoints()) + " values, expected 1");
  // The class alone is compared, not the width: the library converts a 16-bit or 32-bit integer to
  // the caller's 64-bit one during the read.
  if (attribute.getTypeClass() != kind)
    fail(where, "attribute \"" + name + "\" has the wrong type class");
  return attribute;
}

// Accepts signed and unsigned storage of any width the library can convert.
std::uint64_t unsigned_attribute(const H5::H5Object& object, const std::string& where,
                                 const std::string& name) {
  const H5::Attribute attribute = scalar_attribute(object, where, name, H5T_INTEGER);
  // The memory type follows the stored sign because HDF5 clips values that do not fit. A stored -1
  // read as unsigned would arrive as 0 and pass unnoticed; read as signed it stays -1 and is
  // refused below.
  if (attribute.getIntType().getSign() == H5T_SGN_NONE) {
    std::uint64_t value = 0;
    attribute.read(H5::PredType::NATIVE_UINT64, &value);
    return value;
  }
  std::int64_t value = 0;
  attribute.read(H5::PredType::NATIVE_INT64, &value);
  if (value < 0) fail(where, "attribute \"" + name + "\" is negative");
  return static_cast<std::uint64_t>(value);
}

std::string string_attribute(const H5::H5Object& object, const std::string& where,
                             const std::string& name) {
  // Called for its checks; the returned attribute is dropped and the reader below gets the object
  // and the name.
  scalar_attribute(object, where, name, H5T_STRING);
  // The shared reader, not the library's string overload: that one runs
  // strlen on a null variable-length string.
  bool found = false;
  return orvo::io::h5::get_std_str_attribute(object, name, found, true);
}

/// The element type each dataset must have: class, size and, for integers, sign.
struct StoredType {
  const char* text;
  H5T_class_t type_class;
  std::size_t size;
};
constexpr StoredType labels_type{"unsigned 32-bit integer", H5T_INTEGER, 4};
constexpr StoredType offsets_type{"unsigned 64-bit integer", H5T_INTEGER, 8};
constexpr StoredType values_type{"64-bit float", H5T_FLOAT, 8};

/// Reads a rank-1 dataset of `type` in one go.
template <typename T>
std::vector<T> read_column(const H5::Group& group, const std::string& where,
                           const std::string& name, const StoredType& type,
                           const H5::PredType& memory_type) {
  if (!group.nameExists(name)) fail(where, "dataset \"" + name + "\" is missing");
  if (group.childObjType(name) != H5O_TYPE_DATASET)
    fail(where, "\"" + name + "\" is no dataset");
  const H5::DataSet set = group.openDataSet(name);
  const H5::DataSpace space = set.getSpace();
  // Scalar and null dataspaces are refused here along with higher ranks, so the row count below is
  // the length of one column.
  if (space.getSimpleExtentType() != H5S_SIMPLE || space.getSimpleExtentNdims() != 1)
    fail(where, "dataset \"" + name + "\" must have rank 1");
  hsize_t rows = 0;
  try {
    rows = orvo::io::h5::check_dataset_layout(
        set, name, 1, type.type_class == H5T_FLOAT ? ElementKind::number : ElementKind::integer);
  } catch (const orvo::runtime_error& e) {
    // Thrown again with the location in front, since the layout check is given the dataset's name
    // but not the file, set or group.
    fail(where, e.what());
  }
  const H5::DataType stored = set.getDataType();
  // The layout check was told integer or number and nothing finer. Here a 32-bit float in "values"
  // or a 64-bit integer in "labels" is refused, although the library could convert both.
  bool fits = stored.getClass() == type.type_class && stored.getSize() == type.size;
  // The sign is asked for once the class is known to be integer, because getIntType throws on a
  // dataset of another class.
  if (fits && type.type_class == H5T_INTEGER)
    fits = set.getIntType().getSign() == H5T_SGN_NONE;
  if (!fits) fail(where, "dataset \"" + name + "\" must hold " + type.text);
  std::vector<T> values(static_cast<std::size_t>(rows));
  // A column without rows is valid and needs no read; data() of an empty vector may be null.
  if (!values.empty()) set.read(values.data(), memory_type);
  return values;
}

ResultContainer read_container(const H5::Group& set_group, const std::string& set_where,
                               const std::string& name) {
  // A set may leave a container out, which gives an empty one. A group that is present must hold
  // its three datasets, or read_column refuses it.
  if (!set_group.nameExists(name)) return {};
  const std::string where = set_where + ", group " + name;
  if (set_group.childObjType(name) != H5O_TYPE_GROUP) fail(where, "is no group");
  const H5::Group group = set_group.openGroup(name);
  // The offsets are read straight into std::size_t elements as 64-bit integers, so another width
  // would corrupt the buffer.
  static_assert(sizeof(std::size_t) == sizeof(std::uint64_t));
  std::vector<std::uint32_t> labels = read_column<std::uint32_t>(
      group, where, "labels", labels_type, H5::PredType::NATIVE_UINT32);
  std::vector<std::size_t> offsets = read_column<std::size_t>(
      group, where, "offsets", offsets_type, H5::PredType::NATIVE_UINT64);
  std::vector<double> values =
      read_column<double>(group, where, "values", values_type, H5::PredType::NATIVE_DOUBLE);
  const std::string offsets_where = where + ", dataset offsets";
  // ResultContainer::assign tests the same rules, but its messages cannot name the file and it
  // throws std::invalid_argument. With 2 labels and 5 values, offsets {0, 3, 5} pass, {0, 5} has
  // the wrong count and {0, 3, 4} ends too early.
  if (offsets.size() != labels.size() + 1)
    fail(offsets_where, std::to_string(offsets.size()) + " offsets for " +
                            std::to_string(labels.size()) + " labels, expected " +
                            std::to_string(labels.size() + 1));
  if (offsets.front() != 0)
    fail(offsets_where, "first offset is " + std::to_string(offsets.front()) + ", expected 0");
  for (std::size_t i = 1; i < offsets.size(); ++i)
    if (offsets[i] < offsets[i - 1])
      fail(offsets_where, "offsets decrease at row " + std::to_string(i));
  if (offsets.back() != values.size())
    fail(offsets_where, "last offset is " + std::to_string(offsets.back()) + ", values hold " +
                            std::to_string(values.size()));
  ResultContainer container;
  container.assign(std::move(labels), std::move(offsets), std::move(values));
  return container;
}

}  // namespace

H5::H5File open_rst_file(const boost::filesystem::path& path) {
  orvo::io::h5::prepare_library();
  const std::string file_name = path.string();
  boost::system::error_code ec;
  // With the error code, a path that cannot be examined is reported like a missing file instead of
  // raising a Boost exception.
  if (!boost::filesystem::is_regular_file(path, ec))
    fail(file_name, "result file not found");
  try {
    // The error raised by fail here is no H5::Exception, so it leaves the try block with its own
    // message.
    if (H5::H5File::isHdf5(file_name.c_str()) <= 0) fail(file_name, "not an HDF5 file");
    return H5::H5File(file_name, H5F_ACC_RDONLY);
  } catch (const H5::Exception& e) {
    fail(file_name, "cannot open the result file: " + e.getDetailMsg());
  }
}

RstHeader read_header(const H5::H5File& file, const std::string& file_name) {
  try {
    const std::string format = string_attribute(file, file_name, "format");
    // Format and version are settled before the rest is read, so a foreign file is reported as
    // such and not by some attribute it lacks.
    if (format != rst_format_name)
      fail(file_name, "format is \"" + format + "\", expected \"" + rst_format_name + "\"");
    const std::uint64_t version = unsigned_attribute(file, file_name, "format_version");
    if (version != rst_format_version)
      fail(file_name, "format version " + std::to_string(version) + " is not supported");
    RstHeader header;
    const H5::Attribute units = scalar_attribute(file, file_name, "unit_system", H5T_INTEGER);
    units.read(H5::PredType::NATIVE_INT32, &header.unit_system);
    header.title = string_attribute(file, file_name, "title");
    if (!file.nameExists("sets") || file.childObjType("sets") != H5O_TYPE_GROUP)
      fail(file_name, "group \"sets\" is missing");
    const H5::Group sets = file.openGroup("sets");
    header.n_sets = sets.getNumObjs();
    // As many names as there are members must all be found, which also rules out extra names.
    // Members "1" and "3" give n_sets = 2, and the missing "2" is reported.
    for (std::uint64_t n = 1; n <= header.n_sets; ++n)
      if (!sets.nameExists(std::to_string(n)) ||
          sets.childObjType(std::to_string(n)) != H5O_TYPE_GROUP)
        fail(file_name, "group \"sets\" holds " + std::to_string(header.n_sets) +
                            " members but no set " + std::to_string(n));
    return header;
  } catch (const H5::Exception& e) {
    fail(file_name, "cannot read the file header: " + e.getDetailMsg());
  }
}

RstSet read_set(const H5::H5File& file, const std::string& file_name, std::uint64_t number,
                const std::array<bool, num_rst_containers>& wanted) {
  const std::string where = file_name + ": set " + std::to_string(number);
  try {
    // A number outside 1 to n_sets makes openGroup throw, which ends in the "cannot be read"
    // message below.
    const H5::Group group = file.openGroup("sets/" + std::to_string(number));
    RstSet set;
    const H5::Attribute time = scalar_attribute(group, where, "time", H5T_FLOAT);
    time.read(H5::PredType::NATIVE_DOUBLE, &set.time);
    set.load_step = unsigned_attribute(group, where, "load_step");
    set.substep = unsigned_attribute(group, where, "substep");
    set.cumulative_iteration = unsigned_attribute(group, where, "cumulative_iteration");
    // Any nonzero value counts as true.
    set.has_principal_stresses = unsigned_attribute(group, where, "has_principal_stresses") != 0;
    // Containers that are not wanted stay empty, and their datasets are neither read nor checked.
    for (std::size_t i = 0; i < num_rst_containers; ++i)
      if (wanted[i]) set.containers[i] = read_container(group, where, rst_container_names[i]);
    return set;
  } catch (const H5::Exception& e) {
    ORVO_RUNTIME_ERROR(where + ": cannot be read: " + e.getDetailMsg());
  }
}

}  // namespace quobin::kelvo::detail
