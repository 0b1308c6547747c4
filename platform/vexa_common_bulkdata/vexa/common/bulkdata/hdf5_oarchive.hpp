#pragma once
/// The output archive of one request: an HDF5 file that lives only in memory.

#include <hdf5.h>

#include <string>
#include <vector>

namespace vexa::common::bulkdata {

/// Created with the core driver and no backing store, under a name unique in
/// the process (HDF5 refuses a second open core file of the same name).
/// Not copyable; `finish` turns it into image bytes once.
class Hdf5OArchive {
public:
  /// Throws `Hdf5ArchiveException` code 2 when HDF5 cannot create the file.
  Hdf5OArchive();
  ~Hdf5OArchive();
  Hdf5OArchive(const Hdf5OArchive&) = delete;
  Hdf5OArchive& operator=(const Hdf5OArchive&) = delete;

  /// HDF5 file handle for dataset writers; callers hold `hdf5_global_mutex`.
  /// Invalid after `finish`.
  hid_t file_id() const { return file_; }

  /// Creates dataset `name` of `rank` dimensions `dims` and element type
  /// `type` and writes `data` in one call. Throws `Hdf5ArchiveException`
  /// code 2 naming the dataset on failure; `finish` then fails as well.
  void make_dataset(const std::string& name, int rank, const hsize_t* dims, hid_t type,
                    const void* data);

  /// Flushes, takes the file image, closes the file and returns the image.
  /// Throws `Hdf5ArchiveException` code 2 when HDF5 fails or an earlier write
  /// failed, and `std::logic_error` on a second call.
  std::vector<char> finish();

  bool finished() const { return finished_; }

private:
  void close();

  hid_t file_ = H5I_INVALID_HID;
  bool finished_ = false;
  std::string failed_dataset_;
  bool write_failed_ = false;
};

}  // namespace vexa::common::bulkdata
