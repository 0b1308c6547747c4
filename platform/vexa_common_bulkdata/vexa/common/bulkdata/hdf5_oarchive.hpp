#pragma once
/// The output archive of one request: an HDF5 file that lives only in memory.

#include <hdf5.h>

#include <cstddef>
#include <string>
#include <vector>

namespace vexa::common::bulkdata {

/// Created with the core driver and no backing store, under a name unique in
/// the process (HDF5 refuses a second open core file of the same name). The
/// driver keeps the file in the archive's own byte vector, so that `finish`
/// hands that vector out instead of copying the file into a fresh one.
/// Neither copyable nor movable (the driver holds its address); `finish`
/// turns it into image bytes once.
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

  /// Sets room for a file of about `bytes` before the first write: the file
  /// then grows within memory allocated once instead of moving as it grows.
  /// Only a hint; a larger file still grows. A sent output image of exactly
  /// that room (`recycled_output_images`) is taken as that memory.
  void reserve(std::size_t bytes);

  /// Flushes, takes the file image, closes the file and returns the image.
  /// Throws `Hdf5ArchiveException` code 2 when HDF5 fails or an earlier write
  /// failed, and `std::logic_error` on a second call.
  std::vector<char> finish();

  bool finished() const { return finished_; }

private:
  void close();
  static void* resize_image(void* old, std::size_t bytes, H5FD_file_image_op_t, void* archive);

  /// The core driver's file bytes: grown by the driver through
  /// `resize_image` (whose new bytes it zeroes) and never freed by it.
  std::vector<char> image_;
  /// Bytes `image_` makes room for when it next grows.
  std::size_t room_ = 0;
  /// A recycled image of `room_` bytes that `image_` moves into when it
  /// next grows; empty when there is none.
  std::vector<char> spare_;

  hid_t file_ = H5I_INVALID_HID;
  bool finished_ = false;
  std::string failed_dataset_;
  bool write_failed_ = false;
};

}  // namespace vexa::common::bulkdata
