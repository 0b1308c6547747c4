#pragma once
/// Typed readers and writers of the datasets of bulk-data archives.
///
/// Every reader checks the dataset before reading (present, rank, value
/// class, size, the rows its caller can use) and reads it in one call
/// straight into the destination's storage (the viewing readers may instead
/// point into the archive's image); a compressed dataset first
/// takes its expanded size from the archive's decompression budget. Every
/// writer writes in one call from the source's storage. Each holds one
/// `Hdf5CallGuard` for all its HDF5 calls. Failures are
/// `Hdf5ArchiveException`s naming the dataset: code 4 for a dataset that is
/// missing or of another shape or value class, 1 for a failed read, 2 for a
/// failed write; a dataset of more rows than its caller can use or beyond
/// the budget is a `std::runtime_error` naming it and both sizes.

#include <hdf5.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "vexa/common/bulkdata/hdf5_iarchive.hpp"
#include "vexa/common/bulkdata/hdf5_oarchive.hpp"

namespace kest::vexa {

using Vec6 = orvo::linalg::Vector6;
using ::vexa::common::bulkdata::Hdf5IArchive;
using ::vexa::common::bulkdata::Hdf5OArchive;

/// The most rows a caller can use from a dataset; one declaring more is
/// refused before any of its data is read or decompressed.
struct RowLimit {
  std::uint64_t rows = std::numeric_limits<std::uint64_t>::max();
  /// Ends the refusal "DataSet <name> declares <n> rows but ", e.g.
  /// "the scope has 400 elements".
  std::string basis;
};

/// Reads the whole integer dataset `name`, of any rank, into `buffer`,
/// which holds `capacity` values; a larger dataset is refused. Returns the
/// number of values read.
std::size_t read_unsigned_dataset(const Hdf5IArchive& ia, const std::string& name,
                                  std::uint32_t* buffer, std::size_t capacity);
/// The same for an integer or floating-point dataset, read as doubles.
std::size_t read_double_dataset(const Hdf5IArchive& ia, const std::string& name, double* buffer,
                                std::size_t capacity);

/// A vector dataset (rank 1, or n x 1) of integers into `out`, resized to n.
void read_unsigned_dataset(const Hdf5IArchive& ia, const std::string& name,
                           std::vector<std::uint32_t>& out, const RowLimit& limit = {});
/// The same into the room `place(n)` gives for its n values, called once
/// every check passed; room for fewer than n values is refused (code 4)
/// before anything is read, and every one of the n values is written.
/// Returns n.
std::size_t read_unsigned_dataset(const Hdf5IArchive& ia, const std::string& name,
                                  const std::function<std::span<std::uint32_t>(std::size_t)>& place,
                                  const RowLimit& limit = {});
/// A vector dataset (rank 1, or n x 1) of numbers into `out`.
void read_double_dataset(const Hdf5IArchive& ia, const std::string& name, std::vector<double>& out,
                         const RowLimit& limit = {});
/// An n x 6 dataset of numbers into `out`, one `Vec6` per row.
void read_double_dataset(const Hdf5IArchive& ia, const std::string& name, std::vector<Vec6>& out,
                         const RowLimit& limit = {});
/// An n x 6 dataset of numbers straight into the records `place(n)` gives
/// room for, with the checks and errors of `read_double_dataset` into
/// `Vec6` rows; `place` is called once every check passed, and room for
/// fewer than n records is refused (code 4) before anything is read. No
/// record beyond the n-th is written. Plain doubles are copied from the
/// archive's image or file in parts on several threads; a file cut short
/// since it was opened fails the read (code 1). Returns n.
std::size_t read_double_rows(const Hdf5IArchive& ia, const std::string& name,
                             const std::function<std::span<Vec6>(std::size_t)>& place,
                             const RowLimit& limit = {});
/// The values of a floating-point or integer dataset as doubles. Where the
/// archive stores them as native doubles in one uncompressed piece, `data`
/// points into the archive's image, valid while the archive lives: the
/// input is used where it lies instead of being copied once more. Otherwise
/// they are read into `owned`, and `data` points there.
struct DoubleValues {
  const double* data = nullptr;
  std::size_t size = 0;  ///< values, not rows
  std::vector<double> owned;
};
/// A vector dataset (rank 1, or n x 1) of numbers, with the checks and
/// errors of `read_double_dataset`.
void view_double_dataset(const Hdf5IArchive& ia, const std::string& name, DoubleValues& out,
                         const RowLimit& limit = {});
/// An n x 6 dataset of numbers, with the checks and errors of
/// `read_double_dataset` into `Vec6` rows.
void view_double_rows(const Hdf5IArchive& ia, const std::string& name, DoubleValues& out,
                      const RowLimit& limit = {});
/// A single-value integer dataset (exactly one element, such as
/// "unit_system") into `value`.
void read_unsigned_dataset(const Hdf5IArchive& ia, const std::string& name, std::uint32_t& value);

/// Creates dataset `name` of `rank` dimensions `dims` holding `data` as
/// unsigned 32-bit integers.
void write_unsigned_dataset(Hdf5OArchive& oa, const std::string& name, int rank,
                            const hsize_t* dims, const std::uint32_t* data);
/// The same with doubles.
void write_double_dataset(Hdf5OArchive& oa, const std::string& name, int rank,
                          const hsize_t* dims, const double* data);
/// A rank-1 dataset of the vector's length.
void write_unsigned_dataset(Hdf5OArchive& oa, const std::string& name,
                            const std::vector<std::uint32_t>& data);
void write_double_dataset(Hdf5OArchive& oa, const std::string& name,
                          const std::vector<double>& data);
/// An n x 6 dataset, one row per `Vec6`.
void write_double_dataset(Hdf5OArchive& oa, const std::string& name, const std::vector<Vec6>& data);

}  // namespace kest::vexa
