#pragma once
/// HDF5 helpers of the mesh and mapping files (private to the library).

#include <H5Cpp.h>

#include <boost/filesystem/path.hpp>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "orvo/io/h5/layout_checks.hpp"
#include "tamrel/io/h5/mesh_file.hpp"

namespace tamrel::io::h5::detail {

/// Opens `path` read-only; nothing when it is missing or no HDF5 file.
/// Throws `orvo::runtime_error` "<what> "<path>" is not a regular file" for
/// a folder, FIFO, socket or device, before anything opens it.
std::optional<H5::H5File> open_read(const boost::filesystem::path& path, const std::string& what);

/// Reads dataset `name` of `file` (named `file_name` in errors) as `T`
/// after checking that it has `columns` columns (rank 2, or rank 1 for one
/// column) and elements of `kind`. Returns the values, row by row.
template <typename T>
std::vector<T> read_dataset(const H5::H5File& file, const std::string& file_name,
                            const std::string& name, orvo::io::h5::ElementKind kind,
                            hsize_t columns);

/// `read_dataset` into storage of exactly the dataset's size that is not
/// cleared before the read fills it: the same checks, the same errors.
template <typename T>
ReadValues<T> read_dataset_values(const H5::H5File& file, const std::string& file_name,
                                  const std::string& name, orvo::io::h5::ElementKind kind,
                                  hsize_t columns);

/// Creates dataset `name` of `values.size() / columns` rows.
template <typename T>
void write_dataset(H5::H5File& file, const std::string& name, const std::vector<T>& values,
                   hsize_t columns);

/// Creates a temporary file beside `path`, lets `fill` write the datasets,
/// closes it and renames it over `path`. Throws `orvo::runtime_error`
/// naming `path` on failure; the temporary file is then removed.
void write_atomically(const boost::filesystem::path& path,
                      const std::function<void(H5::H5File&)>& fill);

}  // namespace tamrel::io::h5::detail
