#pragma once
/// Property columns: one property of every object of one type, carried
/// between the objects and one dataset of the model file.
///
/// A column is filled with `push_back` (one value per object, in object
/// order) and writes itself as the dataset `name`, or reads that dataset back
/// into `values`. The object transfer picks the concrete class by `type` and
/// uses `values`, `getter` and `setter` directly. Columns are used by one
/// thread at a time.

#include <H5Cpp.h>
#include <boost/any.hpp>
#include <boost/array.hpp>
#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orvo/linalg/vector.hpp"

namespace tamrel::io::kesth5 {

/// A named value attached to a column's dataset.
class PropertyAttributeBase {
public:
  PropertyAttributeBase(std::string name, std::int32_t type, boost::any value);
  virtual ~PropertyAttributeBase();
  /// Reads the value from `object`; true when it was there. The base reads nothing.
  virtual bool read(const H5::H5Object& object);
  /// Writes the value onto `object`. The base writes nothing.
  virtual void write(const H5::H5Object& object);

  std::string name;
  std::int32_t type;
  boost::any value;
};

class PropertyAttribute : public PropertyAttributeBase {
public:
  PropertyAttribute(std::string name, std::int32_t type, boost::any value);
};

/// A signed 16-bit attribute (type code 10); `value` holds a `short`.
class ShortPropertyAttribute : public virtual PropertyAttribute {
public:
  ShortPropertyAttribute(std::string name, short value);
  /// Stores the value read (0 when the attribute is missing) whether found
  /// or not, and returns whether it was found.
  bool read(const H5::H5Object& object) override;
  void write(const H5::H5Object& object) override;
};

/// Common base of the column classes; it holds no values itself.
class PropertyAccessor {
public:
  /// `getter` and `setter` hold member-function pointers of the entity class,
  /// or the integer 0 for columns that the object transfer never applies.
  PropertyAccessor(std::string name, std::int32_t type, boost::any getter, boost::any setter,
                   bool enabled);
  virtual ~PropertyAccessor();
  PropertyAccessor(const PropertyAccessor&) = delete;
  PropertyAccessor& operator=(const PropertyAccessor&) = delete;

  /// Appends the value held by `value`, which must be of the column's element
  /// type exactly; otherwise throws `boost::bad_any_cast` and appends nothing.
  virtual void push_back(boost::any value);
  /// Writes `values` as the dataset `name` in `group`, then the attributes
  /// onto it in ascending name order. The library's exceptions pass through.
  virtual void write(const H5::Group& group);
  /// Replaces `values` with the dataset `name` of `group`; false, with
  /// `values` untouched and a log line, when the dataset is missing.
  /// Attributes are not read. A malformed dataset throws `orvo::runtime_error`.
  virtual bool read(const H5::Group& group);
  /// Logs at debug level "  Property: <name> size: <n>".
  virtual void print() const;
  virtual std::uint64_t size() const;

  std::string name;
  bool enabled;
  std::int32_t type;
  boost::any getter;
  boost::any setter;
  std::map<std::string, std::unique_ptr<PropertyAttributeBase>> attributes;

protected:
  /// Writes every attribute onto `dataset`, in ascending name order.
  void write_attributes(const H5::DataSet& dataset) const;
};

/// The value handling that every column shares; `T` is the element type.
template <typename T>
class PropertyColumn : public virtual PropertyAccessor {
public:
  void push_back(boost::any value) override;
  void print() const override;
  std::uint64_t size() const override;

  std::vector<T> values;

protected:
  // The virtual base is built by the most derived class.
  PropertyColumn() : PropertyAccessor("", 0, {}, {}, false) {}
};

class BoolPropertyAccessor : public PropertyColumn<bool> {
public:
  static constexpr std::int32_t type_code = 0;
  BoolPropertyAccessor(std::string name, boost::any getter, boost::any setter, bool enabled);
  void write(const H5::Group& group) override;
  bool read(const H5::Group& group) override;
};

class ShortPropertyAccessor : public PropertyColumn<short> {
public:
  static constexpr std::int32_t type_code = 10;
  ShortPropertyAccessor(std::string name, boost::any getter, boost::any setter, bool enabled);
  void write(const H5::Group& group) override;
  bool read(const H5::Group& group) override;

  /// For a column holding an enumeration: its first and last value. A value
  /// outside them is refused on load, before it reaches an object.
  std::optional<std::pair<short, short>> enumeration;
};

class IntPropertyAccessor : public PropertyColumn<int> {
public:
  static constexpr std::int32_t type_code = 20;
  IntPropertyAccessor(std::string name, boost::any getter, boost::any setter, bool enabled);
  void write(const H5::Group& group) override;
  bool read(const H5::Group& group) override;
};

class UnsignedPropertyAccessor : public PropertyColumn<unsigned> {
public:
  static constexpr std::int32_t type_code = 21;
  UnsignedPropertyAccessor(std::string name, boost::any getter, boost::any setter, bool enabled);
  void write(const H5::Group& group) override;
  bool read(const H5::Group& group) override;
};

class Unsigned64PropertyAccessor : public PropertyColumn<std::uint64_t> {
public:
  static constexpr std::int32_t type_code = 22;
  Unsigned64PropertyAccessor(std::string name, boost::any getter, boost::any setter,
                             bool enabled);
  void write(const H5::Group& group) override;
  bool read(const H5::Group& group) override;
};

class FloatPropertyAccessor : public PropertyColumn<double> {
public:
  static constexpr std::int32_t type_code = 30;
  FloatPropertyAccessor(std::string name, boost::any getter, boost::any setter, bool enabled);
  void write(const H5::Group& group) override;
  bool read(const H5::Group& group) override;
};

class StringPropertyAccessor : public PropertyColumn<std::string> {
public:
  static constexpr std::int32_t type_code = 40;
  StringPropertyAccessor(std::string name, boost::any getter, boost::any setter, bool enabled);
  void write(const H5::Group& group) override;
  bool read(const H5::Group& group) override;
};

/// Paths are stored as their narrow strings, as written. On read a relative
/// path becomes `base_path` / path when `base_path` exists (any status but
/// "not found"), plain appending; otherwise it stays as read.
class PathPropertyAccessor : public PropertyColumn<boost::filesystem::path> {
public:
  static constexpr std::int32_t type_code = 42;
  PathPropertyAccessor(std::string name, boost::any getter, boost::any setter,
                       const boost::filesystem::path& base_path, bool enabled);
  void write(const H5::Group& group) override;
  bool read(const H5::Group& group) override;

  boost::filesystem::path base_path;
};

class CoordsPropertyAccessor : public PropertyColumn<orvo::linalg::Vector3> {
public:
  static constexpr std::int32_t type_code = 50;
  CoordsPropertyAccessor(std::string name, boost::any getter, boost::any setter, bool enabled);
  void write(const H5::Group& group) override;
  bool read(const H5::Group& group) override;
};

class FloatArray2PropertyAccessor : public PropertyColumn<boost::array<double, 2>> {
public:
  static constexpr std::int32_t type_code = 60;
  FloatArray2PropertyAccessor(std::string name, boost::any getter, boost::any setter,
                              bool enabled);
  void write(const H5::Group& group) override;
  bool read(const H5::Group& group) override;
};

/// Stored as n x 1 variable-length sequences of signed 32-bit integers, so an
/// entry above 2147483647 cannot be stored: `write` refuses it with
/// `orvo::runtime_error` before creating anything, and `read` refuses a
/// negative stored entry. Writes no attributes.
class UnsignedVecPropertyAccessor : public PropertyColumn<std::vector<unsigned>> {
public:
  static constexpr std::int32_t type_code = 200;
  UnsignedVecPropertyAccessor(std::string name, boost::any getter, boost::any setter,
                              bool enabled);
  void write(const H5::Group& group) override;
  bool read(const H5::Group& group) override;
};

extern template class PropertyColumn<bool>;
extern template class PropertyColumn<short>;
extern template class PropertyColumn<int>;
extern template class PropertyColumn<unsigned>;
extern template class PropertyColumn<std::uint64_t>;
extern template class PropertyColumn<double>;
extern template class PropertyColumn<std::string>;
extern template class PropertyColumn<boost::filesystem::path>;
extern template class PropertyColumn<orvo::linalg::Vector3>;
extern template class PropertyColumn<boost::array<double, 2>>;
extern template class PropertyColumn<std::vector<unsigned>>;

}  // namespace tamrel::io::kesth5
