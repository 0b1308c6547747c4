/*
 * Writes and reads single-valued HDF5 attributes: strings, booleans and numbers. The writers share
 * create_scalar, which creates the attribute and fills it from one address. The readers share
 * open_single, which reports absence through its result and throws when the element count or type
 * class is wrong, so a transfer starts only on an attribute that holds one suitable value. Absent
 * attributes give an empty or zero value, and `found` tells these apart from stored ones.
 */
#include "orvo/io/h5/attributes.hpp"

#include <algorithm>
#include <initializer_list>

#include "orvo_utils/src/assertion.hpp"

namespace orvo::io::h5 {

namespace {

// The same type serves file and memory, so `value` has to point at data laid out exactly as `type`
// says. For variable-length strings that means the address of a char pointer.
H5::Attribute create_scalar(const H5::H5Object& object, const std::string& name,
                            const H5::DataType& type, const void* value) {
  H5::Attribute attribute = object.createAttribute(name, type, H5::DataSpace(H5S_SCALAR));
  attribute.write(type, value);
  return attribute;
}

// `size` is a byte count or H5T_VARIABLE. The character set is only a label on the type; the bytes
// are not converted.
H5::StrType utf8_string_type(std::size_t size) {
  H5::StrType type(H5::PredType::C_S1, size);
  type.setCset(H5T_CSET_UTF8);
  return type;
}

// Opens the attribute when present and refuses anything but one element of
// one of the given classes: the readers below transfer exactly one value.
bool open_single(const H5::H5Object& object, const std::string& name,
                 std::initializer_list<H5T_class_t> classes, const char* expected,
                 H5::Attribute& attribute) {
  if (!object.attrExists(name)) return false;
  attribute = object.openAttribute(name);
  const H5::DataSpace space = attribute.getSpace();
  // The count matters, not the rank, so a 1 x 1 array passes as well as a scalar.
  const hssize_t n_elements = space.getSimpleExtentNpoints();
  // A null dataspace has no element at all; it is tested by its type and reported as 0 elements.
  if (space.getSimpleExtentType() == H5S_NULL || n_elements != 1) {
    ORVO_RUNTIME_ERROR("Attribute " + name + " holds " +
                       std::to_string(space.getSimpleExtentType() == H5S_NULL ? 0 : n_elements) +
                       " elements, expected 1");
  }
  // Only the class is compared, not width or sign: 8-bit and 64-bit integers are both H5T_INTEGER,
  // and the read converts them to the memory type.
  const H5T_class_t type_class = attribute.getTypeClass();
  if (std::find(classes.begin(), classes.end(), type_class) == classes.end())
    ORVO_RUNTIME_ERROR("Attribute " + name + " is not of class " + expected);
  return true;
}

template <typename T>
T read_number(const H5::H5Object& object, const std::string& name, bool& found,
              std::initializer_list<H5T_class_t> classes, const char* expected,
              const H5::PredType& memory_type) {
  H5::Attribute attribute;
  found = open_single(object, name, classes, expected, attribute);
  // Zero-initialised so that an absent attribute yields a defined value.
  T value{};
  if (found) attribute.read(memory_type, &value);
  return value;
}

}  // namespace

H5::Attribute create_str_attribute(const H5::H5Object& object, const std::string& name,
                                   const std::string& value) {
  // HDF5 has no fixed-length string of size 0, so an empty text takes one byte. "abc" takes 3,
  // without a terminator.
  H5::StrType type = utf8_string_type(std::max<std::size_t>(value.size(), 1));
  // With null padding all bytes may carry text; a null-terminated type would count the last one as
  // terminator and lose a character.
  type.setStrpad(H5T_STR_NULLPAD);
  // Supplies the one byte the type promises for an empty text. It reads back as empty because the
  // reader cuts at the first null.
  const std::string padded = value.empty() ? std::string(1, '\0') : value;
  return create_scalar(object, name, type, padded.data());
}

H5::Attribute create_vl_str_attribute(const H5::H5Object& object, const std::string& name,
                                      const std::string& value) {
  // The library expects a pointer to the char pointer, and takes the text up to its first null
  // character.
  const char* text = value.c_str();
  return create_scalar(object, name, utf8_string_type(H5T_VARIABLE), &text);
}

H5::Attribute create_bool_attribute(const H5::H5Object& object, const std::string& name,
                                    bool value) {
  const std::uint8_t stored = value ? 1 : 0;
  return create_scalar(object, name, H5::PredType::NATIVE_UINT8, &stored);
}

H5::Attribute create_double_attribute(const H5::H5Object& object, const std::string& name,
                                      double value) {
  return create_scalar(object, name, H5::PredType::NATIVE_DOUBLE, &value);
}

H5::Attribute create_uint32_attribute(const H5::H5Object& object, const std::string& name,
                                      std::uint32_t value) {
  return create_scalar(object, name, H5::PredType::NATIVE_UINT32, &value);
}

H5::Attribute create_short_attribute(const H5::H5Object& object, const std::string& name,
                                     short value) {
  return create_scalar(object, name, H5::PredType::NATIVE_SHORT, &value);
}

std::string get_std_str_attribute(const H5::H5Object& object, const std::string& name,
                                  bool& found, bool /*required*/) {
  H5::Attribute attribute;
  found = open_single(object, name, {H5T_STRING}, "string", attribute);
  if (!found) return {};
  const H5::StrType type = attribute.getStrType();
  // Both storage forms are accepted, but the memory differs: variable-length text is allocated by
  // the library, fixed-length text goes into a buffer provided here.
  if (type.isVariableStr()) {
    char* text = nullptr;
    attribute.read(type, &text);
    // Copied before the reclaim below, which frees the memory `text` points to.
    std::string value = text != nullptr ? text : "";
    // The library allocated the text; hand it back through the same type.
    H5Dvlen_reclaim(type.getId(), attribute.getSpace().getId(), H5P_DEFAULT, &text);
    return value;
  }
  std::string buffer(type.getSize(), '\0');
  attribute.read(type, buffer.data());
  // Drops the padding: "ab" in a 5-byte type is cut to 2 characters. Without a null, find returns
  // npos and the minimum keeps the full length.
  buffer.resize(std::min(buffer.find('\0'), buffer.size()));
  return buffer;
}

// Any non-zero integer counts as true: a stored 256 is clamped to 127 on conversion. An absent
// attribute gives false.
bool get_bool_attribute(const H5::H5Object& object, const std::string& name, bool& found,
                        bool /*required*/) {
  // A signed target never saturates a non-zero stored value to 0.
  return read_number<signed char>(object, name, found, {H5T_INTEGER}, "integer",
                                  H5::PredType::NATIVE_SCHAR) != 0;
}

// Integers are accepted too, so a stored 3 arrives as 3.0.
double get_double_attribute(const H5::H5Object& object, const std::string& name, bool& found,
                            bool /*required*/) {
  return read_number<double>(object, name, found, {H5T_INTEGER, H5T_FLOAT}, "integer or float",
                             H5::PredType::NATIVE_DOUBLE);
}

std::uint32_t get_uint32_attribute(const H5::H5Object& object, const std::string& name,
                                   bool& found, bool /*required*/) {
  return read_number<std::uint32_t>(object, name, found, {H5T_INTEGER}, "integer",
                                    H5::PredType::NATIVE_UINT32);
}

short get_short_attribute(const H5::H5Object& object, const std::string& name, bool& found,
                          bool /*required*/) {
  return read_number<short>(object, name, found, {H5T_INTEGER}, "integer",
                            H5::PredType::NATIVE_SHORT);
}

}  // namespace orvo::io::h5
