#pragma once
/// Numeric datasets of the model file: writers of rank-2 datasets from flat
/// data, one-column data, 3-vectors and pairs, and the matching readers.
///
/// Every dataset written here has rank 2 and a fixed extent, rows holding
/// consecutive elements (row-major), and uses `get_pred_type` of the element
/// type in the file and in memory. Writers return the dataset open; a name
/// that already exists in the group makes the library's exception pass
/// through.
///
/// The templates are instantiated in hdf5_helpers.cpp for the element types
/// named below; no other types link.
///
/// Readers set `found` and return it. A missing dataset is no error: the
/// reader logs it and leaves its output untouched. A dataset of another shape
/// or element class throws `orvo::runtime_error` naming it before anything is
/// read, and leaves the output untouched too.

#include <H5Cpp.h>
#include <boost/array.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "orvo/io/h5/library.hpp"
#include "orvo/linalg/vector.hpp"

namespace orvo::io::h5 {

/// Writes `data_` as an `nrows_` x `ncols_` dataset of `type`. Raises
/// `orvo::assertion_error` "Assertion 'nrows_ * ncols_ == data_.size()'
/// failed. Shape missmatch" before creating anything when the sizes differ.
/// Empty data creates the dataset and transfers nothing.
/// Instances: std::uint16_t, std::int32_t, std::uint32_t, std::uint64_t, double.
template <typename T>
H5::DataSet create_2d_dataset(const H5::Group& group, const std::string& name,
                              const std::vector<T>& data_, std::uint64_t nrows_,
                              std::uint64_t ncols_, const H5::DataType& type);
/// The same with `get_pred_type(double)`.
H5::DataSet create_2d_dataset(const H5::Group& group, const std::string& name,
                              const std::vector<double>& data_, std::uint64_t nrows_,
                              std::uint64_t ncols_);

/// n x 1; same instances as `create_2d_dataset`.
template <typename T>
H5::DataSet create_column_dataset(const H5::Group& group, const std::string& name,
                                  const std::vector<T>& data);
/// n x 3 doubles, row i = value i.
H5::DataSet create_vector3_dataset(const H5::Group& group, const std::string& name,
                                   const std::vector<orvo::linalg::Vector3>& data);
/// n x 2 doubles, row i = value i.
H5::DataSet create_array2_dataset(const H5::Group& group, const std::string& name,
                                  const std::vector<boost::array<double, 2>>& data);

/// Reads an n x 1 (or rank-1) dataset, converting to T; integer T needs
/// integer elements, double integer or float ones. Missing: debug
/// "DataSet <name> not found.". Same instances as `create_2d_dataset`.
template <typename T>
bool load_column_dataset(const H5::Group& group, const std::string& name, std::vector<T>& data,
                         bool& found);
/// Reads an n x 2 dataset of numbers. Missing: warning "Cannot open DataSet <name>".
bool load_array2_dataset(const H5::Group& group, const std::string& name,
                         std::vector<boost::array<double, 2>>& data, bool& found);
/// Reads an n x 3 dataset of numbers. Missing: warning "Cannot open DataSet <name>".
bool load_vector3_dataset(const H5::Group& group, const std::string& name,
                          std::vector<orvo::linalg::Vector3>& data, bool& found);
/// Reads n x 1 strings. Missing: warning "DataSet <name> missing.".
bool load_string_dataset_named(const H5::Group& group, const std::string& name,
                               std::vector<std::string>& data, bool& found);
/// Reads n x 1 variable-length integer sequences (see `load_vlen_dataset`).
/// Missing: warning "DataSet <name> missing.".
bool load_vlen_dataset_named(const H5::Group& group, const std::string& name,
                             std::vector<std::vector<std::uint32_t>>& data, bool& found);
/// Reads n x 1 variable-length integer sequences from an open dataset. An
/// entry outside 0 .. 4294967295 (a negative one would otherwise be clamped
/// to 0) throws `orvo::runtime_error` naming the dataset. The memory the
/// library allocates for the sequences is handed back on every path.
void load_vlen_dataset(const H5::DataSet& dataset, std::vector<std::vector<std::uint32_t>>& data);

}  // namespace orvo::io::h5
