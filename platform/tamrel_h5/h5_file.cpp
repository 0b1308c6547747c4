#include "h5_file.hpp"

#include <boost/filesystem/operations.hpp>

#include "orvo_utils/src/assertion.hpp"

namespace tamrel::io::h5::detail {

namespace {
void silence_errors() { H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr); }

[[noreturn]] void fail(const std::string& file, const std::string& why) {
  ORVO_RUNTIME_ERROR("\"" + file + "\": " + why);
}

template <typename T>
hid_t native_type();
template <>
hid_t native_type<std::uint32_t>() { return H5T_NATIVE_UINT32; }
template <>
hid_t native_type<std::uint16_t>() { return H5T_NATIVE_UINT16; }
template <>
hid_t native_type<double>() { return H5T_NATIVE_DOUBLE; }
}  // namespace

Handle open_read(const boost::filesystem::path& path) {
  silence_errors();
  boost::system::error_code ec;
  if (!boost::filesystem::is_regular_file(path, ec)) return Handle(-1, H5Fclose);
  return Handle(H5Fopen(path.string().c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
}

template <typename T>
std::vector<T> read_dataset(hid_t file, const std::string& file_name, const std::string& name,
                            Kind kind, hsize_t columns, hsize_t& rows) {
  silence_errors();
  if (H5Lexists(file, name.c_str(), H5P_DEFAULT) <= 0) fail(file_name, "dataset \"" + name + "\" is missing");
  const Handle set(H5Dopen2(file, name.c_str(), H5P_DEFAULT), H5Dclose);
  if (!set.ok()) fail(file_name, "\"" + name + "\" is no dataset");
  const Handle type(H5Dget_type(set.get()), H5Tclose);
  const H5T_class_t cls = type.ok() ? H5Tget_class(type.get()) : H5T_NO_CLASS;
  const bool class_ok = kind == Kind::integer ? cls == H5T_INTEGER : (cls == H5T_FLOAT || cls == H5T_INTEGER);
  if (!class_ok)
    fail(file_name, "dataset \"" + name + "\" holds " +
                        (kind == Kind::integer ? "no integers" : "no numbers"));
  const Handle space(H5Dget_space(set.get()), H5Sclose);
  const int rank = space.ok() ? H5Sget_simple_extent_ndims(space.get()) : -1;
  hsize_t dims[2] = {0, 1};
  if (rank < 1 || rank > 2 || H5Sget_simple_extent_dims(space.get(), dims, nullptr) < 0)
    fail(file_name, "dataset \"" + name + "\" has rank " + std::to_string(rank) +
                        ", expected 1 or 2");
  if (rank == 1) dims[1] = 1;
  if (columns != 0 && dims[1] != columns)
    fail(file_name, "dataset \"" + name + "\" has " + std::to_string(dims[1]) +
                        " columns, expected " + std::to_string(columns));
  rows = dims[0];
  std::vector<T> values(static_cast<std::size_t>(dims[0] * dims[1]));
  if (!values.empty() &&
      H5Dread(set.get(), native_type<T>(), H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) < 0)
    fail(file_name, "dataset \"" + name + "\" cannot be read");
  return values;
}

template std::vector<std::uint32_t> read_dataset(hid_t, const std::string&, const std::string&,
                                                 Kind, hsize_t, hsize_t&);
template std::vector<std::uint16_t> read_dataset(hid_t, const std::string&, const std::string&,
                                                 Kind, hsize_t, hsize_t&);
template std::vector<double> read_dataset(hid_t, const std::string&, const std::string&, Kind,
                                          hsize_t, hsize_t&);

void write_dataset(hid_t file, const std::string& file_name, const std::string& name, hid_t type,
                   hsize_t rows, hsize_t columns, const void* data) {
  const hsize_t dims[2] = {rows, columns};
  const Handle space(H5Screate_simple(2, dims, nullptr), H5Sclose);
  if (!space.ok()) fail(file_name, "cannot describe dataset \"" + name + "\"");
  const Handle set(H5Dcreate2(file, name.c_str(), type, space.get(), H5P_DEFAULT, H5P_DEFAULT,
                              H5P_DEFAULT),
                   H5Dclose);
  if (!set.ok()) fail(file_name, "cannot create dataset \"" + name + "\"");
  if (rows * columns != 0 && H5Dwrite(set.get(), type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data) < 0)
    fail(file_name, "cannot write dataset \"" + name + "\"");
}

void write_atomically(const boost::filesystem::path& path,
                      const std::function<void(hid_t)>& fill) {
  silence_errors();
  const std::string file_name = path.string();
  const boost::filesystem::path folder =
      path.has_parent_path() ? path.parent_path() : boost::filesystem::path(".");
  const boost::filesystem::path temp =
      folder / boost::filesystem::unique_path(path.filename().string() + ".%%%%-%%%%.tmp");
  boost::system::error_code ec;
  try {
    {
      const Handle file(H5Fcreate(temp.string().c_str(), H5F_ACC_EXCL, H5P_DEFAULT, H5P_DEFAULT),
                        H5Fclose);
      if (!file.ok()) fail(file_name, "cannot create a temporary file beside it");
      fill(file.get());
      if (H5Fflush(file.get(), H5F_SCOPE_LOCAL) < 0) fail(file_name, "cannot flush");
    }
    boost::filesystem::rename(temp, path, ec);
    if (ec) fail(file_name, "cannot replace it: " + ec.message());
  } catch (...) {
    boost::filesystem::remove(temp, ec);
    throw;
  }
}

}  // namespace tamrel::io::h5::detail
