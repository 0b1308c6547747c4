#pragma once
/// Scalar attributes of groups and datasets.
///
/// Writers create the attribute and return it open; an attribute of the same
/// name makes the library's exception pass through. Readers set `found`; a
/// missing attribute gives `found = false` and the type's default value
/// without throwing, and `required` does not change that. An attribute holding
/// more than one element or of another type class throws `orvo::runtime_error`
/// naming it, since reading it would write past the one value.

#include <H5Cpp.h>

#include <cstdint>
#include <string>

namespace orvo::io::h5 {

/// Fixed-length UTF-8 string of the text's length (at least 1, since a
/// zero-length string type is invalid), padded with NUL. Texts hold no NUL.
H5::Attribute create_str_attribute(const H5::H5Object& object, const std::string& name,
                                   const std::string& value);
/// Variable-length UTF-8 string.
H5::Attribute create_vl_str_attribute(const H5::H5Object& object, const std::string& name,
                                      const std::string& value);
/// Unsigned 8-bit integer, 0 or 1.
H5::Attribute create_bool_attribute(const H5::H5Object& object, const std::string& name,
                                    bool value);
H5::Attribute create_double_attribute(const H5::H5Object& object, const std::string& name,
                                      double value);
H5::Attribute create_uint32_attribute(const H5::H5Object& object, const std::string& name,
                                      std::uint32_t value);
H5::Attribute create_short_attribute(const H5::H5Object& object, const std::string& name,
                                     short value);

/// Fixed-length (cut at the first NUL) or variable-length string; a null
/// variable-length string reads as "".
std::string get_std_str_attribute(const H5::H5Object& object, const std::string& name,
                                  bool& found, bool required);
/// Any integer; non-zero is true.
bool get_bool_attribute(const H5::H5Object& object, const std::string& name, bool& found,
                        bool required);
/// Any integer or floating-point number.
double get_double_attribute(const H5::H5Object& object, const std::string& name, bool& found,
                            bool required);
/// Any integer, converted by the library (out-of-range values saturate).
std::uint32_t get_uint32_attribute(const H5::H5Object& object, const std::string& name,
                                   bool& found, bool required);
short get_short_attribute(const H5::H5Object& object, const std::string& name, bool& found,
                          bool required);

}  // namespace orvo::io::h5
