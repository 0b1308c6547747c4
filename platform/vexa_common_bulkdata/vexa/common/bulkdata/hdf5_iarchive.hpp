#pragma once
/// A received bulk-data archive: an HDF5 file image held in memory.

#include <hdf5.h>

#include <memory>
#include <string>
#include <vector>

#include "vexa/common/bulkdata/decompression_budget.hpp"

namespace vexa::common::bulkdata {

/// Opens the image read-only, without copying it. Copies share one open file;
/// the last copy closes it under `hdf5_global_mutex`. Throws
/// `Hdf5ArchiveException` code 3 when the bytes are not an HDF5 image.
class Hdf5IArchive {
public:
  /// The archive has a decompression budget of its own, of the default limit.
  explicit Hdf5IArchive(std::vector<char> image);
  /// The archive draws on `budget`, which the archives of one request share
  /// (null: one of its own, as above).
  Hdf5IArchive(std::vector<char> image, std::shared_ptr<DecompressionBudget> budget);

  /// HDF5 file handle for dataset readers; callers hold `hdf5_global_mutex`.
  hid_t file_id() const;

  /// Writes the dimensions of dataset `name` into `dims[0 .. rank-1]`.
  /// Throws `Hdf5ArchiveException` code 4 when the dataset is missing or has
  /// another rank; never writes more than `rank` entries.
  void get_dims(const std::string& name, int rank, hsize_t* dims) const;

  /// Writes the image bytes unchanged to `file`, through a temporary file
  /// beside it and a rename, so a reader never sees half a file. Throws
  /// `std::runtime_error` naming `file` on failure.
  void dump_to_file(const std::string& file) const;

  /// What the dataset readers take the expanded size of a compressed
  /// dataset from before they read it.
  DecompressionBudget& budget() const;

  /// The image bytes.
  const std::vector<char>& image() const;

private:
  struct State;
  std::shared_ptr<const State> state_;
};

}  // namespace vexa::common::bulkdata
