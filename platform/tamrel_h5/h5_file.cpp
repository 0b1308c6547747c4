/*
 * Opens HDF5 files for reading, reads their datasets into vectors or plain buffers, and writes new
 * files by way of a temporary one. Both readers go through `read_checked`, which checks a dataset
 * before asking its caller for storage, so the two differ only in how they allocate. Writing runs
 * the other way: `write_atomically` creates the file and hands it to a callback, which fills it
 * through `write_dataset`. Library exceptions met while reading a dataset or writing a file leave
 * here as errors that start with the quoted file name.
 */
#include "h5_file.hpp"

#include <boost/filesystem/operations.hpp>
#include <cstdint>

#include "orvo/io/h5/library.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/io/regular_file.hpp"
#include "orvo/fresh_memory.hpp"

namespace tamrel::io::h5::detail {

namespace {
[[noreturn]] void fail(const std::string& file, const std::string& why) {
  ORVO_RUNTIME_ERROR("\"" + file + "\": " + why);
}
}  // namespace

// A missing path and a file the library cannot open both end as `nullopt`, so the wording of that
// error is left to the caller. The `error_code` overload keeps a failed status query from
// throwing.
std::optional<H5::H5File> open_read(const boost::filesystem::path& path, const std::string& what) {
  orvo::io::h5::prepare_library();
  orvo::io::require_regular_file(path, what);
  boost::system::error_code ec;
  if (!boost::filesystem::is_regular_file(path, ec)) return std::nullopt;
  try {
    return H5::H5File(path.string(), H5F_ACC_RDONLY);
  } catch (const H5::Exception&) {
    return std::nullopt;
  }
}

namespace {
/// Checks dataset `name` as `read_dataset` promises and reads its values
/// into `room(count)`, storage for exactly `count` values.
template <typename T, typename Room>
void read_checked(const H5::H5File& file, const std::string& file_name, const std::string& name,
                  orvo::io::h5::ElementKind kind, hsize_t columns, Room&& room) {
  try {
    if (!file.nameExists(name)) fail(file_name, "dataset \"" + name + "\" is missing");
    const H5::DataSet set = file.openDataSet(name);
    const hsize_t rows = orvo::io::h5::check_dataset_layout(set, name, columns, kind);
    // Storage is asked for only after the layout check has passed: 5 rows of 3 columns ask for 15
    // values. A `std::bad_alloc` or `std::length_error` from `room` matches neither handler below
    // and reaches the caller unchanged.
    T* values = room(static_cast<std::size_t>(rows * columns));
    // An empty dataset skips the read, so `values` may then be null.
    if (rows * columns > 0) set.read(values, orvo::io::h5::get_pred_type(T()));
  } catch (const orvo::runtime_error& e) {
    // `rfind` at position 0 is a starts-with test: errors raised by `fail` above already carry the
    // file name and pass through, while those of the layout check gain it here.
    if (std::string(e.what()).rfind("\"" + file_name + "\"", 0) == 0) throw;
    fail(file_name, e.what());
  } catch (const H5::Exception& e) {
    fail(file_name, "dataset \"" + name + "\" cannot be read: " + e.getDetailMsg());
  }
}
}  // namespace

template <typename T>
std::vector<T> read_dataset(const H5::H5File& file, const std::string& file_name,
                            const std::string& name, orvo::io::h5::ElementKind kind,
                            hsize_t columns) {
  std::vector<T> values;
  read_checked<T>(file, file_name, name, kind, columns, [&](std::size_t count) {
    // A count past the vector's limit fails as the sized constructor does.
    if (count > values.max_size()) values = std::vector<T>(count);
    // Reserving first lets `resize` work in storage already set aside. The pointer returned stays
    // valid because the vector does not change size again before the read.
    orvo::reserve_mapped(values, count);
    values.resize(count);
    return values.data();
  });
  return values;
}

template <typename T>
ReadValues<T> read_dataset_values(const H5::H5File& file, const std::string& file_name,
                                  const std::string& name, orvo::io::h5::ElementKind kind,
                                  hsize_t columns) {
  ReadValues<T> values;
  read_checked<T>(file, file_name, name, kind, columns, [&](std::size_t count) {
    // A count past the vector's limit fails as `read_dataset` fails.
    if (count > std::vector<T>().max_size()) (void)std::vector<T>(count);
    // The read writes every value: the storage is not cleared first.
    values.data.reset(count > 0 ? new T[count] : nullptr);
    values.size = count;
    orvo::map_for_writing(values.data.get(), count * sizeof(T));
    return values.data.get();
  });
  return values;
}

// The templates are defined in this source file, so other sources can link only against the types
// instantiated here; a further value type needs its own line.
template std::vector<std::uint32_t> read_dataset(const H5::H5File&, const std::string&,
                                                 const std::string&, orvo::io::h5::ElementKind,
                                                 hsize_t);
template std::vector<std::uint16_t> read_dataset(const H5::H5File&, const std::string&,
                                                 const std::string&, orvo::io::h5::ElementKind,
                                                 hsize_t);
template std::vector<double> read_dataset(const H5::H5File&, const std::string&,
                                          const std::string&, orvo::io::h5::ElementKind, hsize_t);
template ReadValues<std::uint32_t> read_dataset_values(const H5::H5File&, const std::string&,
                                                      const std::string&, orvo::io::h5::ElementKind,
                                                      hsize_t);
template ReadValues<std::uint16_t> read_dataset_values(const H5::H5File&, const std::string&,
                                                      const std::string&, orvo::io::h5::ElementKind,
                                                      hsize_t);
template ReadValues<double> read_dataset_values(const H5::H5File&, const std::string&,
                                               const std::string&, orvo::io::h5::ElementKind, hsize_t);

template <typename T>
void write_dataset(H5::H5File& file, const std::string& name, const std::vector<T>& values,
                   hsize_t columns) {
  // `columns` must be nonzero and divide the value count: 12 values in 3 columns give 4 rows. The
  // rank is 2 even for a single column.
  const hsize_t dims[2] = {values.size() / columns, columns};
  const H5::DataSpace space(2, dims);
  const H5::PredType& type = orvo::io::h5::get_pred_type(T());
  H5::DataSet set = file.createDataSet(name, type, space);
  // Empty values still leave a dataset of zero rows, which a later read finds by name.
  if (!values.empty()) set.write(values.data(), type);
}

template void write_dataset(H5::H5File&, const std::string&, const std::vector<std::uint32_t>&,
                            hsize_t);
template void write_dataset(H5::H5File&, const std::string&, const std::vector<std::uint16_t>&,
                            hsize_t);
template void write_dataset(H5::H5File&, const std::string&, const std::vector<double>&, hsize_t);

void write_atomically(const boost::filesystem::path& path,
                      const std::function<void(H5::H5File&)>& fill) {
  orvo::io::h5::prepare_library();
  const std::string file_name = path.string();
  const boost::filesystem::path folder =
      path.has_parent_path() ? path.parent_path() : boost::filesystem::path(".");
  // The temporary file sits in the target's own folder, so the rename stays within one file
  // system. Each `%` becomes a random hexadecimal digit.
  const boost::filesystem::path temp =
      folder / boost::filesystem::unique_path(path.filename().string() + ".%%%%-%%%%.tmp");
  boost::system::error_code ec;
  try {
    {
      // `H5F_ACC_EXCL` refuses a name that already exists. The inner block closes the file before
      // the rename; until then the target keeps its old content.
      H5::H5File file(temp.string(), H5F_ACC_EXCL);
      fill(file);
      file.flush(H5F_SCOPE_LOCAL);
    }
    boost::filesystem::rename(temp, path, ec);
    // This throws inside the `try`, so the catch-all below removes the temporary file and passes
    // the error on.
    if (ec) fail(file_name, "cannot replace it: " + ec.message());
  } catch (const H5::Exception& e) {
    // Removing with an `error_code` does not throw, so a failed clean-up cannot hide the write
    // error.
    boost::filesystem::remove(temp, ec);
    fail(file_name, "cannot write it: " + e.getDetailMsg());
  } catch (...) {
    boost::filesystem::remove(temp, ec);
    throw;
  }
}

}  // namespace tamrel::io::h5::detail
