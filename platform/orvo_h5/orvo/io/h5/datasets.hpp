#pragma once
/// Flag, text, short and 3-vector datasets of the model file's columns.
///
/// All datasets are n x 1 (3-vectors n x 3), created with default properties;
/// an empty input creates a dataset with 0 rows and transfers nothing. Readers
/// refuse a dataset of another shape or element class with
/// `orvo::runtime_error` naming it, and leave their output as it was whenever
/// they do not return true.

#include <H5Cpp.h>

#include <string>
#include <vector>

#include "orvo/linalg/vector.hpp"

namespace orvo::io::h5 {

/// n x 1 unsigned 8-bit integers, 0 or 1.
H5::DataSet create_scalar_bool_dataset(const H5::Group& group, const std::string& name,
                                       const std::vector<bool>& values);
/// n x 1 variable-length UTF-8 strings. Texts hold no NUL.
H5::DataSet create_vl_string_dataset(const H5::Group& group, const std::string& name,
                                     const std::vector<std::string>& values);

/// Reads one string per row, variable-length or fixed-length (cut at the first
/// NUL); a null variable-length entry reads as "".
void load_string_dataset(const H5::DataSet& dataset, std::vector<std::string>& values);

/// Flags of any integer dataset, non-zero being true. A missing dataset logs
/// at debug level "DataSet <name> not found." and returns false.
bool load_dataset_named(const H5::Group& group, const std::string& name,
                        std::vector<bool>& values, bool& found);
/// n x 3 numbers as 3-vectors, row i being value i. A missing dataset logs the
/// warning "Cannot open DataSet <name>" and returns false.
bool load_dataset_named(const H5::Group& group, const std::string& name,
                        std::vector<orvo::linalg::Vector3>& values, bool& found);
/// n x 1 integers read as native shorts. A missing dataset logs at debug level
/// "DataSet <name> not found." and returns false.
bool load_short_dataset_named(const H5::Group& group, const std::string& name,
                              std::vector<short>& values, bool& found);

}  // namespace orvo::io::h5
