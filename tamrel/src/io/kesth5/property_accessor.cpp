/*
 * Moves typed columns of values between memory and HDF5 datasets, and small named attributes onto
 * those datasets. A column's values come from `push_back` or `read` and sit in one vector until
 * `write` hands them to a dataset. The template holds the handling that doesn't depend on the
 * storage form, and the concrete classes add only how their element type is laid out in the file.
 * Getter, setter and the enabled flag are merely stored here. `write` creates the dataset first
 * and passes it on for the attributes, since those need an open dataset to attach to.
 */
#include "tamrel/src/io/kesth5/property_accessor.hpp"

#include <boost/filesystem/operations.hpp>

#include <limits>

#include "orvo/io/h5/attributes.hpp"
#include "orvo/io/h5/datasets.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/io/h5/hdf5_helpers.hpp"

namespace tamrel::io::kesth5 {

namespace h5 = orvo::io::h5;

// Attributes -------------------------------------------------------------

PropertyAttributeBase::PropertyAttributeBase(std::string name_, std::int32_t type_,
                                             boost::any value_)
    : name(std::move(name_)), type(type_), value(std::move(value_)) {}

PropertyAttributeBase::~PropertyAttributeBase() = default;

// The base answers as if the attribute were missing, so a derived class that doesn't override this
// never reports a stored value.
bool PropertyAttributeBase::read(const H5::H5Object& /*object*/) { return false; }

void PropertyAttributeBase::write(const H5::H5Object& /*object*/) {}

PropertyAttribute::PropertyAttribute(std::string name_, std::int32_t type_, boost::any value_)
    : PropertyAttributeBase(std::move(name_), type_, std::move(value_)) {}

// Taking a `short` here makes `value` hold exactly that type, which the cast in `write` depends
// on.
ShortPropertyAttribute::ShortPropertyAttribute(std::string name_, short value_)
    : PropertyAttribute(std::move(name_), 10, value_) {}

bool ShortPropertyAttribute::read(const H5::H5Object& object) {
  bool found = false;
  value = h5::get_short_attribute(object, name, found, true);
  return found;
}

void ShortPropertyAttribute::write(const H5::H5Object& object) {
  // The cast needs an exact `short`: after `value = 5`, which stores an `int`, it throws
  // `boost::bad_any_cast`. It is evaluated before the helper is called, so in that case no
  // attribute is created.
  h5::create_short_attribute(object, name, boost::any_cast<short>(value)).close();
}

// Column base --------------------------------------------------------------

PropertyAccessor::PropertyAccessor(std::string name_, std::int32_t type_, boost::any getter_,
                                   boost::any setter_, bool enabled_)
    : name(std::move(name_)),
      enabled(enabled_),
      type(type_),
      getter(std::move(getter_)),
      setter(std::move(setter_)) {}

PropertyAccessor::~PropertyAccessor() = default;

// The base has nowhere to put a value and drops it without an error; storage begins with
// `PropertyColumn`.
void PropertyAccessor::push_back(boost::any /*value*/) {}

void PropertyAccessor::write(const H5::Group& /*group*/) {}

bool PropertyAccessor::read(const H5::Group& /*group*/) { return false; }

void PropertyAccessor::print() const {}

std::uint64_t PropertyAccessor::size() const { return 0; }

void PropertyAccessor::write_attributes(const H5::DataSet& dataset) const {
  // The map keys set only the order. Each attribute is written under its own `name`, so key and
  // name have to be kept equal by whoever fills the map, and each entry must hold a non-null
  // pointer.
  for (const auto& [attribute_name, attribute] : attributes) attribute->write(dataset);
}

template <typename T>
void PropertyColumn<T>::push_back(boost::any value) {
  // The cast throws before anything is appended.
  values.push_back(boost::any_cast<T>(value));
}

template <typename T>
void PropertyColumn<T>::print() const {
  ORVO_LOG(debug) << "  Property: " << name << " size: " << size();
}

template <typename T>
std::uint64_t PropertyColumn<T>::size() const {
  return values.size();
}

// The member bodies of the template are visible only in this source file, and the header declares
// these instantiations `extern`. A column with a new element type needs an entry in both places,
// or linking fails.
template class PropertyColumn<bool>;
template class PropertyColumn<short>;
template class PropertyColumn<int>;
template class PropertyColumn<unsigned>;
template class PropertyColumn<std::uint64_t>;
template class PropertyColumn<double>;
template class PropertyColumn<std::string>;
template class PropertyColumn<boost::filesystem::path>;
template class PropertyColumn<orvo::linalg::Vector3>;
template class PropertyColumn<boost::array<double, 2>>;
template class PropertyColumn<std::vector<unsigned>>;

// Column classes -----------------------------------------------------------

#define KESTH5_COLUMN_CONSTRUCTOR(Class)                                              \
  Class::Class(std::string name_, boost::any getter_, boost::any setter_, bool enabled_) \
      : PropertyAccessor(std::move(name_), type_code, std::move(getter_), std::move(setter_), \
                         enabled_) {}
// `PropertyAccessor` is a virtual base, so the most derived class builds it and the placeholder
// arguments in `PropertyColumn`'s constructor are ignored. `type_code` resolves to the constant of
// the class being defined. A class derived from one of these would have to initialise
// `PropertyAccessor` itself.
KESTH5_COLUMN_CONSTRUCTOR(BoolPropertyAccessor)
KESTH5_COLUMN_CONSTRUCTOR(ShortPropertyAccessor)
KESTH5_COLUMN_CONSTRUCTOR(IntPropertyAccessor)
KESTH5_COLUMN_CONSTRUCTOR(UnsignedPropertyAccessor)
KESTH5_COLUMN_CONSTRUCTOR(Unsigned64PropertyAccessor)
KESTH5_COLUMN_CONSTRUCTOR(FloatPropertyAccessor)
KESTH5_COLUMN_CONSTRUCTOR(StringPropertyAccessor)
KESTH5_COLUMN_CONSTRUCTOR(CoordsPropertyAccessor)
KESTH5_COLUMN_CONSTRUCTOR(FloatArray2PropertyAccessor)
KESTH5_COLUMN_CONSTRUCTOR(UnsignedVecPropertyAccessor)
#undef KESTH5_COLUMN_CONSTRUCTOR

PathPropertyAccessor::PathPropertyAccessor(std::string name_, boost::any getter_,
                                           boost::any setter_,
                                           const boost::filesystem::path& base_path_,
                                           bool enabled_)
    : PropertyAccessor(std::move(name_), type_code, std::move(getter_), std::move(setter_),
                       enabled_),
      base_path(base_path_) {}

void BoolPropertyAccessor::write(const H5::Group& group) {
  // The dataset returned by the helper is a temporary that lives until the full statement ends, so
  // it stays open while the attributes are written.
  write_attributes(h5::create_scalar_bool_dataset(group, name, values));
}

bool BoolPropertyAccessor::read(const H5::Group& group) {
  bool found = false;
  // The helper's return value is the answer; `found` is only the output argument it requires.
  return h5::load_dataset_named(group, name, values, found);
}

void ShortPropertyAccessor::write(const H5::Group& group) {
  // One row per object and a single column: five values give a 5 x 1 dataset.
  const hsize_t dims[2] = {values.size(), 1};
  const H5::DataSet dataset =
      group.createDataSet(name, H5::PredType::NATIVE_SHORT, H5::DataSpace(2, dims));
  // An empty column still creates its 0 x 1 dataset and gets its attributes; only the data
  // transfer is skipped, as there is no buffer to pass.
  if (!values.empty()) dataset.write(values.data(), H5::PredType::NATIVE_SHORT);
  write_attributes(dataset);
}

bool ShortPropertyAccessor::read(const H5::Group& group) {
  bool found = false;
  return h5::load_short_dataset_named(group, name, values, found);
}

void IntPropertyAccessor::write(const H5::Group& group) {
  // The element type of `values` selects the stored number type, which is why the integer and
  // floating-point columns share this call.
  write_attributes(h5::create_column_dataset(group, name, values));
}

bool IntPropertyAccessor::read(const H5::Group& group) {
  bool found = false;
  return h5::load_column_dataset(group, name, values, found);
}

void UnsignedPropertyAccessor::write(const H5::Group& group) {
  write_attributes(h5::create_column_dataset(group, name, values));
}

bool UnsignedPropertyAccessor::read(const H5::Group& group) {
  bool found = false;
  return h5::load_column_dataset(group, name, values, found);
}

void Unsigned64PropertyAccessor::write(const H5::Group& group) {
  write_attributes(h5::create_column_dataset(group, name, values));
}

bool Unsigned64PropertyAccessor::read(const H5::Group& group) {
  bool found = false;
  return h5::load_column_dataset(group, name, values, found);
}

void FloatPropertyAccessor::write(const H5::Group& group) {
  write_attributes(h5::create_column_dataset(group, name, values));
}

bool FloatPropertyAccessor::read(const H5::Group& group) {
  bool found = false;
  return h5::load_column_dataset(group, name, values, found);
}

void StringPropertyAccessor::write(const H5::Group& group) {
  write_attributes(h5::create_vl_string_dataset(group, name, values));
}

bool StringPropertyAccessor::read(const H5::Group& group) {
  bool found = false;
  return h5::load_string_dataset_named(group, name, values, found);
}

void PathPropertyAccessor::write(const H5::Group& group) {
  // Paths are written as they stand in `values`, without removing `base_path`. A relative path
  // that `read` has joined is therefore stored in its joined form when the same values are written
  // again.
  std::vector<std::string> texts;
  texts.reserve(values.size());
  for (const auto& path : values) texts.push_back(path.string());
  write_attributes(h5::create_vl_string_dataset(group, name, texts));
}

bool PathPropertyAccessor::read(const H5::Group& group) {
  bool found = false;
  std::vector<std::string> texts;
  // Loading into a local list keeps `values` untouched when the dataset is missing.
  if (!h5::load_string_dataset_named(group, name, texts, found)) return false;
  // Any answer but "not found" counts as existing, errors included.
  boost::system::error_code error;
  // Checked once for the whole column. The overload with an error code reports failures through
  // the status instead of throwing.
  const bool base_exists =
      boost::filesystem::status(base_path, error).type() != boost::filesystem::file_not_found;
  values.clear();
  values.reserve(texts.size());
  for (const auto& text : texts) {
    // With base `/proj`, the text `geo/a.stp` becomes `/proj/geo/a.stp`, while `/data/a.stp` and
    // an empty text stay as they are.
    boost::filesystem::path path(text);
    // An empty path names no file; joining it would turn it into the folder.
    if (!path.empty() && path.is_relative() && base_exists) path = base_path / path;
    values.push_back(std::move(path));
  }
  return true;
}

void CoordsPropertyAccessor::write(const H5::Group& group) {
  write_attributes(h5::create_vector3_dataset(group, name, values));
}

bool CoordsPropertyAccessor::read(const H5::Group& group) {
  bool found = false;
  return h5::load_dataset_named(group, name, values, found);
}

void FloatArray2PropertyAccessor::write(const H5::Group& group) {
  write_attributes(h5::create_array2_dataset(group, name, values));
}

bool FloatArray2PropertyAccessor::read(const H5::Group& group) {
  bool found = false;
  return h5::load_array2_dataset(group, name, values, found);
}

// Works in three passes: check all entries, flatten them into one buffer with a descriptor per
// row, then create and fill the dataset. Checking first means a refused column leaves nothing
// behind in the group.
void UnsignedVecPropertyAccessor::write(const H5::Group& group) {
  // Entries are stored signed; a larger one would come back negative.
  constexpr unsigned limit = std::numeric_limits<std::int32_t>::max();
  std::size_t n_entries = 0;
  for (const auto& value : values) {
    for (const unsigned entry : value) {
      // 2147483647 still passes; 2147483648 is refused.
      if (entry > limit) {
        ORVO_RUNTIME_ERROR("UnsignedVecPropertyAccessor: column " + name + " holds " +
                           std::to_string(entry) + ", above the storable maximum " +
                           std::to_string(limit));
      }
    }
    // The total sizes the flat buffer below, so that it never has to reallocate.
    n_entries += value.size();
  }
  std::vector<std::int32_t> entries;
  entries.reserve(n_entries);
  std::vector<hvl_t> rows;
  rows.reserve(values.size());
  // The descriptor must be added before the entries, because the current size is the row's start.
  // The rows {4, 5}, {} and {6} give the buffer 4, 5, 6 with lengths 2, 0, 1 and offsets 0, 2, 2.
  for (const auto& value : values) {
    // Pointers into `entries` stay valid: its capacity was reserved up front.
    rows.push_back(hvl_t{value.size(), entries.data() + entries.size()});
    entries.insert(entries.end(), value.begin(), value.end());
  }
  const hsize_t dims[2] = {values.size(), 1};
  const H5::VarLenType type(H5::PredType::NATIVE_INT);
  const H5::DataSet dataset = group.createDataSet(name, type, H5::DataSpace(2, dims));
  // The descriptors only point into `entries`, so that buffer has to stay alive and unchanged
  // until this call returns.
  if (!rows.empty()) dataset.write(rows.data(), type);
}

bool UnsignedVecPropertyAccessor::read(const H5::Group& group) {
  bool found = false;
  return h5::load_vlen_dataset_named(group, name, values, found);
}

}  // namespace tamrel::io::kesth5
