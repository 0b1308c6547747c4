#pragma once
/// A bulk-data archive: an HDF5 file image held in memory, or an HDF5 file.

#include <hdf5.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vexa/common/bulkdata/decompression_budget.hpp"

namespace vexa::common::bulkdata {

/// Opens the image read-only, without copying it, or an HDF5 file where it
/// lies (`open_file`). Copies share one open file; the last copy closes it
/// under `hdf5_global_mutex`. Throws `Hdf5ArchiveException` code 3 when the
/// bytes are not an HDF5 image.
class Hdf5IArchive {
public:
  /// Opens the HDF5 file `path` read-only, reading nothing but what the
  /// library needs to open it: each dataset is read from the file when it
  /// is asked for, so a large one can go straight into the buffer that
  /// keeps it instead of through an image of the whole file. The archive
  /// draws on `budget` as above. Throws `Hdf5ArchiveException` code 3 when
  /// the file cannot be opened as HDF5.
  static Hdf5IArchive open_file(const std::string& path,
                                std::shared_ptr<DecompressionBudget> budget = nullptr);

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

  /// The image bytes; empty for an archive opened from a file.
  const std::vector<char>& image() const;

  /// The bytes the archive holds: the image's, or the file's when opened.
  std::uint64_t stored_bytes() const;

  /// Copies `bytes` bytes from `offset` of the image or the file into `out`,
  /// a large range in parts on several threads; no HDF5 call, so no guard.
  /// False when they are not all there (a file cut short since it was
  /// opened, a failed read); `out[0 .. bytes)` may then be partly written,
  /// and nothing beyond it ever is.
  bool read_stored(std::uint64_t offset, std::size_t bytes, void* out) const;

  /// False when the archive's file is shorter now than when it was opened:
  /// the library reads the missing bytes as zeros, so a reader that went
  /// through it checks this afterwards. Always true for an image.
  bool still_whole() const;

private:
  struct State;
  explicit Hdf5IArchive(std::shared_ptr<const State> state);
  std::shared_ptr<const State> state_;
};

}  // namespace vexa::common::bulkdata
