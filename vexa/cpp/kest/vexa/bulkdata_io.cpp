/*
 * Moves datasets between HDF5 archives and memory, with the checks made before any values are
 * read. The readers go through one checked routine, which validates the dataset, asks a callback
 * for storage and then reads into it, points into the archive's image or reports an offset for a
 * later copy. The writers pass through one helper in the same way. Both the checked routine and
 * the small helpers beneath it expect their caller to hold the HDF5 call guard.
 */
#include "vexa/cpp/kest/vexa/bulkdata_io.hpp"

#include <optional>

#include "orvo/fresh_memory.hpp"
#include "orvo/io/h5/layout_checks.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "vexa/common/bulkdata/hdf5_archive_exception.hpp"
#include "vexa/common/bulkdata/hdf5_global_mutex.hpp"

namespace kest::vexa {

namespace {

using ::vexa::common::bulkdata::Hdf5ArchiveException;
using ::vexa::common::bulkdata::Hdf5CallGuard;

// Vectors of Vec6 are handed to HDF5 as bare memory for doubles, so padding in the type would
// shift each row after the first.
static_assert(sizeof(Vec6) == 6 * sizeof(double), "Vec6 rows are read as plain doubles");

// Owns one HDF5 id and closes it with the function that fits its kind. A negative id marks a
// failed open and is not closed. Copying is disabled because two owners would close the same id
// twice. Closing is an HDF5 call too, so a handle must go out of scope while the guard is held.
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

enum class Shape { any, vector, rows_of_6, single };

/// Memory types are named, not passed as HDF5 ids: taking an id is an HDF5
/// call, which must happen under the guard.
enum class Values { u32, f64 };

// This is the type in memory, not in the file. HDF5 converts between the two while reading, which
// lets an integer dataset arrive as doubles.
hid_t memory_type(Values values) {
  return values == Values::u32 ? H5T_NATIVE_UINT32 : H5T_NATIVE_DOUBLE;
}

std::size_t memory_size(Values values) {
  return values == Values::u32 ? sizeof(std::uint32_t) : sizeof(double);
}

// The filter count is negative on an error, and the comparison with zero turns that into
// "compressed" as well. In doubt the dataset is charged to the budget.
bool is_filtered(hid_t dataset) {
  const hid_t plist = H5Dget_create_plist(dataset);
  if (plist < 0) return true;  // unknown: counted as compressed
  const int n_filters = H5Pget_nfilters(plist);
  H5Pclose(plist);
  return n_filters != 0;
}

/// Where the archive (its image or its file) holds the `n_values` values of
/// `set` exactly as native doubles in one uncompressed piece, their offset;
/// otherwise nothing. Callers hold the guard.
std::optional<std::uint64_t> stored_plainly(const Hdf5IArchive& ia, hid_t set, hid_t file_type,
                                            hsize_t n_values) {
  // The result is positive for equal types, zero for different ones and negative on an error.
  // Doubles in another byte order are different and take the converting read.
  if (H5Tequal(file_type, H5T_NATIVE_DOUBLE) <= 0) return std::nullopt;
  // An offset describes the whole dataset only if it lies in one contiguous, unfiltered block
  // inside the archive itself, not in chunks or external files.
  const Handle plist(H5Dget_create_plist(set), H5Pclose);
  if (!plist.ok() || H5Pget_layout(plist.get()) != H5D_CONTIGUOUS ||
      H5Pget_nfilters(plist.get()) != 0 || H5Pget_external_count(plist.get()) != 0)
    return std::nullopt;
  const std::uint64_t held = ia.stored_bytes();
  // Dividing first keeps the multiplication below from overflowing.
  if (n_values > held / sizeof(double)) return std::nullopt;
  const hsize_t bytes = n_values * sizeof(double);
  if (H5Dget_storage_size(set) != bytes) return std::nullopt;  // not (fully) written
  const haddr_t offset = H5Dget_offset(set);
  // The offset is compared with the size before it is subtracted, so the unsigned difference
  // cannot wrap. With 1000 bytes held and an offset of 960, ten doubles need 80 bytes but only 40
  // remain, so nothing is returned.
  if (offset == HADDR_UNDEF || offset > held || bytes > held - offset) return std::nullopt;
  return static_cast<std::uint64_t>(offset);
}

/// The same as a pointer into the archive's image; null for an archive
/// opened from a file.
const double* stored_in_image(const Hdf5IArchive& ia, hid_t set, hid_t file_type,
                              hsize_t n_values) {
  const std::vector<char>& image = ia.image();
  if (image.empty()) return nullptr;
  const auto offset = stored_plainly(ia, set, file_type, n_values);
  return offset ? reinterpret_cast<const double*>(image.data() + *offset) : nullptr;
}

/// Opens dataset `name`, checks its value class, shape and row count and,
/// for a compressed one, takes its expanded size from the archive's budget;
/// then, when `in_place` is given and the values can be used where the
/// image holds them, points it there; otherwise reads them into the storage
/// `reserve(n_values)` returns, or, when `stored_at` is given and the
/// archive holds them as plain doubles, leaves the copy to the caller and
/// sets `stored_at` to their offset. Nothing is read before every check
/// passed. Returns the number of values. Callers hold the guard.
template <typename Reserve>
std::size_t checked_read(const Hdf5IArchive& ia, const std::string& name, Values values, Shape shape,
                  const RowLimit& limit, Reserve reserve, const double** in_place = nullptr,
                  std::optional<std::uint64_t>* stored_at = nullptr) {
  // Integers may be read as doubles, but floating-point data is refused for integer readers, since
  // the conversion would drop fractions.
  const bool floats_allowed = values == Values::f64;
  const hid_t file = ia.file_id();
  // Zero means there is no such link and a negative result means the lookup failed. Both are
  // reported as a missing dataset.
  if (H5Lexists(file, name.c_str(), H5P_DEFAULT) <= 0)
    throw Hdf5ArchiveException(Hdf5ArchiveException::missing_dataset, name);
  // The handles in this function close in reverse order on each way out, including the throws
  // below.
  const Handle set(H5Dopen2(file, name.c_str(), H5P_DEFAULT), H5Dclose);
  if (!set.ok()) throw Hdf5ArchiveException(Hdf5ArchiveException::missing_dataset, name);
  const Handle type(H5Dget_type(set.get()), H5Tclose);
  const H5T_class_t cls = type.ok() ? H5Tget_class(type.get()) : H5T_NO_CLASS;
  if (!(cls == H5T_INTEGER || (floats_allowed && cls == H5T_FLOAT)))
    throw Hdf5ArchiveException(Hdf5ArchiveException::missing_dataset, name);
  const Handle space(H5Dget_space(set.get()), H5Sclose);
  const int rank = space.ok() ? H5Sget_simple_extent_ndims(space.get()) : -1;
  // Bounds the rank before it is used to fill and walk the fixed array of dimensions.
  if (rank < 0 || rank > H5S_MAX_RANK)
    throw Hdf5ArchiveException(Hdf5ArchiveException::missing_dataset, name);
  hsize_t dims[H5S_MAX_RANK] = {};
  if (H5Sget_simple_extent_dims(space.get(), dims, nullptr) < 0)
    throw Hdf5ArchiveException(Hdf5ArchiveException::missing_dataset, name);
  // A null dataspace holds no values. A scalar has rank 0, skips the loop and keeps the starting
  // count of 1.
  hsize_t n_values = H5Sget_simple_extent_type(space.get()) == H5S_NULL ? 0 : 1;
  // The same product is kept in floating point, which does not wrap. Dimensions of 2^33 by 2^32
  // wrap to 0 in 64 bits while this one reaches 2^65, and the mismatch gives the overflow away.
  long double declared = static_cast<long double>(n_values);
  for (int i = 0; i < rank; ++i) {
    n_values *= dims[i];
    declared *= dims[i];
  }
  // The buffer is sized by the declared extent: it must not wrap around, and
  // the archive must really hold that many values.
  if (declared != static_cast<long double>(n_values))
    throw Hdf5ArchiveException(Hdf5ArchiveException::read_failure, name);
  try {
    // The total is passed as rows of one value each. Whatever the check throws is turned into a
    // read failure naming the dataset, so callers see a single exception type for it.
    orvo::io::h5::check_declared_rows(set.get(), name, n_values, 1);
  } catch (const std::exception&) {
    throw Hdf5ArchiveException(Hdf5ArchiveException::read_failure, name);
  }
  bool shape_ok = true;
  switch (shape) {
    case Shape::any: break;
    // The second dimension is looked at only for rank 2, so n and n x 1 pass while n x 2 does not.
    case Shape::vector: shape_ok = rank == 1 || (rank == 2 && dims[1] == 1); break;
    case Shape::rows_of_6: shape_ok = rank == 2 && dims[1] == 6; break;
    case Shape::single: shape_ok = n_values == 1; break;
  }
  if (!shape_ok) throw Hdf5ArchiveException(Hdf5ArchiveException::missing_dataset, name);
  // A scalar has no first dimension, so its value count serves as the row count.
  const hsize_t rows = rank > 0 ? dims[0] : n_values;
  // Placed ahead of the budget and the callback, so an oversized dataset costs neither budget nor
  // memory.
  if (rows > limit.rows)
    ORVO_RUNTIME_ERROR("DataSet " + name + " declares " + std::to_string(rows) + " rows but " +
                       limit.basis);
  // The charge is the size in memory after expansion: 100 rows of 6 doubles take 600 * 8 = 4800
  // bytes, however small they are on disk.
  if (n_values > 0 && is_filtered(set.get()))
    ia.budget().take(name, n_values * memory_size(values));
  if (in_place && n_values > 0 && values == Values::f64) {
    *in_place = stored_in_image(ia, set.get(), type.get(), n_values);
    // Returns without calling `reserve`, so a caller that gets a pointer into the image allocates
    // nothing.
    if (*in_place) return static_cast<std::size_t>(n_values);
  }
  if (stored_at && n_values > 0 && values == Values::f64) {
    *stored_at = stored_plainly(ia, set.get(), type.get(), n_values);
    if (*stored_at) {
      // Unlike the in-place case, the callback still runs here, because the caller needs its
      // destination checked and known before it copies.
      reserve(static_cast<std::size_t>(n_values));
      return static_cast<std::size_t>(n_values);
    }
  }
  // Also called for zero values, so that the caller's output is resized to empty and does not keep
  // old contents.
  void* destination = reserve(static_cast<std::size_t>(n_values));
  if (n_values == 0) return 0;
  // A read that HDF5 reports as successful still counts as failed if the archive is no longer
  // whole afterwards.
  if (H5Dread(set.get(), memory_type(values), H5S_ALL, H5S_ALL, H5P_DEFAULT, destination) < 0 ||
      !ia.still_whole())
    throw Hdf5ArchiveException(Hdf5ArchiveException::read_failure, name);
  return static_cast<std::size_t>(n_values);
}

// The capacity test sits in the callback, which runs after the dataset's own checks and before the
// read. A dataset that is too large therefore throws with the buffer untouched. The empty limit
// leaves the row count unrestricted.
template <typename T>
std::size_t read_into_buffer(const Hdf5IArchive& ia, const std::string& name, Values values,
                             T* buffer, std::size_t capacity) {
  std::size_t n = 0;
  const Hdf5CallGuard guard;
  checked_read(ia, name, values, Shape::any, {}, [&](std::size_t n_values) -> void* {
    if (n_values > capacity)
      throw Hdf5ArchiveException(Hdf5ArchiveException::missing_dataset, name);
    n = n_values;
    return buffer;
  });
  return n;
}

template <typename T>
void read_into_vector(const Hdf5IArchive& ia, const std::string& name, Values values,
                      std::vector<T>& out, const RowLimit& limit) {
  const Hdf5CallGuard guard;
  checked_read(ia, name, values, Shape::vector, limit, [&](std::size_t n) -> void* {
    // A scope's index datasets are megabytes of fresh memory per request.
    orvo::reserve_mapped(out, n);
    out.resize(n);
    return out.data();
  });
}

void view_doubles(const Hdf5IArchive& ia, const std::string& name, Shape shape,
                  DoubleValues& out, const RowLimit& limit) {
  const Hdf5CallGuard guard;
  const double* in_place = nullptr;
  // Swapping with an empty vector gives the old memory back, which clearing would not. With the
  // pointer and size reset as well, a throw below leaves an empty result and no stale one.
  std::vector<double>().swap(out.owned);
  out.data = nullptr;
  out.size = 0;
  const std::size_t n = checked_read(
      ia, name, Values::f64, shape, limit,
      [&](std::size_t n_values) -> void* {
        orvo::reserve_mapped(out.owned, n_values);
        out.owned.resize(n_values);
        return out.owned.data();
      },
      &in_place);
  // A null `in_place` means the values were copied, and the pointer then goes to the owned
  // storage. It is taken only now, after the vector has its final size.
  out.data = in_place ? in_place : out.owned.data();
  out.size = n;
}

// The rank tells how many entries of `dims` are used, and `data` must hold their product in values
// of the given type.
void write(Hdf5OArchive& oa, const std::string& name, int rank, const hsize_t* dims,
           Values values, const void* data) {
  const Hdf5CallGuard guard;
  oa.make_dataset(name, rank, dims, memory_type(values), data);
}

}  // namespace

std::size_t read_unsigned_dataset(const Hdf5IArchive& ia, const std::string& name,
                                  std::uint32_t* buffer, std::size_t capacity) {
  return read_into_buffer(ia, name, Values::u32, buffer, capacity);
}

std::size_t read_double_dataset(const Hdf5IArchive& ia, const std::string& name, double* buffer,
                                std::size_t capacity) {
  return read_into_buffer(ia, name, Values::f64, buffer, capacity);
}

void read_unsigned_dataset(const Hdf5IArchive& ia, const std::string& name,
                           std::vector<std::uint32_t>& out, const RowLimit& limit) {
  read_into_vector(ia, name, Values::u32, out, limit);
}

std::size_t read_unsigned_dataset(const Hdf5IArchive& ia, const std::string& name,
                                  const std::function<std::span<std::uint32_t>(std::size_t)>& place,
                                  const RowLimit& limit) {
  const Hdf5CallGuard guard;
  return checked_read(ia, name, Values::u32, Shape::vector, limit, [&](std::size_t n) -> void* {
    // `place` runs while the guard is held, so other HDF5 work waits for it. Throwing on too
    // little room leaves before the read.
    const std::span<std::uint32_t> room = place(n);
    if (room.size() < n) throw Hdf5ArchiveException(Hdf5ArchiveException::missing_dataset, name);
    return room.data();
  });
}

void read_double_dataset(const Hdf5IArchive& ia, const std::string& name, std::vector<double>& out,
                         const RowLimit& limit) {
  read_into_vector(ia, name, Values::f64, out, limit);
}

void read_double_dataset(const Hdf5IArchive& ia, const std::string& name, std::vector<Vec6>& out,
                         const RowLimit& limit) {
  const Hdf5CallGuard guard;
  // The callback receives a count of doubles, not rows. The shape check has fixed the second
  // dimension at 6, so the division is exact: 120 values make 20 rows.
  checked_read(ia, name, Values::f64, Shape::rows_of_6, limit, [&](std::size_t n) -> void* {
    orvo::reserve_mapped(out, n / 6);
    out.resize(n / 6);
    return out.data();
  });
}

// Checking and copying are split. Under the guard the dataset is validated and room obtained. If
// `stored_at` is then set, the values are still to be copied from that offset; if it is empty,
// they were already read or there were none.
std::size_t read_double_rows(const Hdf5IArchive& ia, const std::string& name,
                             const std::function<std::span<Vec6>(std::size_t)>& place,
                             const RowLimit& limit) {
  Vec6* destination = nullptr;
  std::size_t rows = 0;
  std::optional<std::uint64_t> stored_at;
  {
    const Hdf5CallGuard guard;
    checked_read(
        ia, name, Values::f64, Shape::rows_of_6, limit,
        [&](std::size_t n_values) -> void* {
          rows = n_values / 6;
          const std::span<Vec6> room = place(rows);
          if (room.size() < rows)
            throw Hdf5ArchiveException(Hdf5ArchiveException::missing_dataset, name);
          // Kept for the copy after the guard is gone, so the room given by `place` must stay
          // valid until this function returns.
          destination = room.data();
          return destination;
        },
        nullptr, &stored_at);
  }
  // Plain doubles are copied outside the library's lock, so that the
  // request's other inputs are read meanwhile.
  if (stored_at && !ia.read_stored(*stored_at, rows * sizeof(Vec6), destination))
    throw Hdf5ArchiveException(Hdf5ArchiveException::read_failure, name);
  return rows;
}

void view_double_dataset(const Hdf5IArchive& ia, const std::string& name, DoubleValues& out,
                         const RowLimit& limit) {
  view_doubles(ia, name, Shape::vector, out, limit);
}

void view_double_rows(const Hdf5IArchive& ia, const std::string& name, DoubleValues& out,
                      const RowLimit& limit) {
  view_doubles(ia, name, Shape::rows_of_6, out, limit);
}

// A scalar, a one-element vector and a 1 x 1 dataset all pass, as only the number of values
// counts. The target is not written if a check fails.
void read_unsigned_dataset(const Hdf5IArchive& ia, const std::string& name, std::uint32_t& value) {
  const Hdf5CallGuard guard;
  checked_read(ia, name, Values::u32, Shape::single, {},
               [&](std::size_t) -> void* { return &value; });
}

void write_unsigned_dataset(Hdf5OArchive& oa, const std::string& name, int rank,
                            const hsize_t* dims, const std::uint32_t* data) {
  write(oa, name, rank, dims, Values::u32, data);
}

void write_double_dataset(Hdf5OArchive& oa, const std::string& name, int rank,
                          const hsize_t* dims, const double* data) {
  write(oa, name, rank, dims, Values::f64, data);
}

void write_unsigned_dataset(Hdf5OArchive& oa, const std::string& name,
                            const std::vector<std::uint32_t>& data) {
  // An empty vector gives a dimension of 0, so the dataset is created with no values.
  const hsize_t dims[1] = {data.size()};
  write(oa, name, 1, dims, Values::u32, data.data());
}

void write_double_dataset(Hdf5OArchive& oa, const std::string& name,
                          const std::vector<double>& data) {
  const hsize_t dims[1] = {data.size()};
  write(oa, name, 1, dims, Values::f64, data.data());
}

void write_double_dataset(Hdf5OArchive& oa, const std::string& name, const std::vector<Vec6>& data) {
  // The rows lie one after another in memory, as the size assertion at the top ensures, so 20
  // records are written as a 20 x 6 block without a copy.
  const hsize_t dims[2] = {data.size(), 6};
  write(oa, name, 2, dims, Values::f64, data.data());
}

}  // namespace kest::vexa
