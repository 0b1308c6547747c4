#pragma once
/// Small HDF5 helpers of the mesh and mapping files (private to the library).

#include <hdf5.h>

#include <boost/filesystem/path.hpp>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tamrel::io::h5::detail {

/// Closes an HDF5 handle with the matching close call.
class Handle {
public:
  Handle(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
  ~Handle() {
    if (id_ >= 0) close_(id_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  hid_t get() const { return id_; }
  bool ok() const { return id_ >= 0; }

private:
  hid_t id_;
  herr_t (*close_)(hid_t);
};

/// Opens `path` read-only; an invalid handle when it is missing or no HDF5
/// file (HDF5's error printing is off).
Handle open_read(const boost::filesystem::path& path);

/// The class a dataset's values must have.
enum class Kind { integer, floating };

/// Reads dataset `name` of `file` (named `file_name` in errors) as `T`: its
/// type class must be `kind`, its rank 1 or 2 and, when `columns` is not 0,
/// its second dimension `columns` (a rank-1 dataset counts as one column).
/// Returns the values and the number of rows.
template <typename T>
std::vector<T> read_dataset(hid_t file, const std::string& file_name, const std::string& name,
                            Kind kind, hsize_t columns, hsize_t& rows);

/// Writes `mesh`-style files: creates a temporary file beside `path`, lets
/// `fill` write the datasets, closes it and renames it over `path`.
void write_atomically(const boost::filesystem::path& path,
                      const std::function<void(hid_t)>& fill);

/// Creates dataset `name` of `rows` x `columns` values of `type` from `data`.
void write_dataset(hid_t file, const std::string& file_name, const std::string& name, hid_t type,
                   hsize_t rows, hsize_t columns, const void* data);

}  // namespace tamrel::io::h5::detail
