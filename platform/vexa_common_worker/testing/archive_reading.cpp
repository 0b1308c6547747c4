/*
 * Turns HDF5 archives into plain structs, number vectors and text that a test can compare, and
 * builds small archives from a map of number lists. Readers take the HDF5 call guard, then go
 * through one helper that opens a dataset by name and copies out its shape, type name and numbers.
 * The text form is built on the same structs, so it makes no HDF5 calls of its own.
 */
#include "vexa/common/testing/archive_reading.hpp"

#include <hdf5_hl.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "vexa/common/bulkdata/hdf5_global_mutex.hpp"
#include "vexa/common/bulkdata/hdf5_oarchive.hpp"

namespace vexa::common::testing {

namespace {
// The width comes from the stored size in bytes, so a 4-byte float gives "float32" and an unsigned
// 1-byte integer "uint8".
std::string type_name(hid_t type) {
  const H5T_class_t type_class = H5Tget_class(type);
  const std::size_t bits = H5Tget_size(type) * 8;
  switch (type_class) {
    case H5T_FLOAT: return "float" + std::to_string(bits);
    case H5T_INTEGER:
      return (H5Tget_sign(type) == H5T_SGN_NONE ? "uint" : "int") + std::to_string(bits);
    case H5T_STRING: return "string";
    default: return "other";
  }
}

// Visitor for H5Ovisit. Names arrive relative to the visited object, so a nested "group/data" can
// later be opened from the same id; "." is that object itself.
herr_t collect(hid_t, const char* name, const H5O_info_t* info, void* data) {
  if (info->type == H5O_TYPE_DATASET && std::string(name) != ".")
    static_cast<std::vector<std::string>*>(data)->push_back(name);
  // Zero lets the visit go on; a positive value would end it early.
  return 0;
}

// The caller must hold the HDF5 call guard. Datasets that are neither float nor integer keep their
// shape and type name but get no values.
DatasetInfo read_one(hid_t file, const std::string& name) {
  DatasetInfo info;
  info.name = name;
  const hid_t dataset = H5Dopen2(file, name.c_str(), H5P_DEFAULT);
  if (dataset < 0) throw std::runtime_error("dataset '" + name + "' not found");
  const hid_t space = H5Dget_space(dataset);
  const hid_t type = H5Dget_type(dataset);
  const int rank = H5Sget_simple_extent_ndims(space);
  // The rank is negative on failure and 0 for a scalar; both give an empty shape. A scalar still
  // counts one point, so its single value is read below.
  info.shape.resize(static_cast<std::size_t>(std::max(rank, 0)));
  if (rank > 0) H5Sget_simple_extent_dims(space, info.shape.data(), nullptr);
  info.type = type_name(type);
  const H5T_class_t type_class = H5Tget_class(type);
  if (type_class == H5T_FLOAT || type_class == H5T_INTEGER) {
    // HDF5 converts stored numbers to double while reading, so integers beyond 2^53 may be
    // rounded.
    info.values.resize(static_cast<std::size_t>(H5Sget_simple_extent_npoints(space)));
    if (!info.values.empty() &&
        H5Dread(dataset, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, info.values.data()) < 0)
      info.values.clear();
  }
  H5Tclose(type);
  H5Sclose(space);
  H5Dclose(dataset);
  return info;
}
}  // namespace

std::vector<DatasetInfo> read_datasets(const bulkdata::Hdf5IArchive& archive) {
  bulkdata::Hdf5CallGuard guard;
  std::vector<std::string> names;
  // Names are gathered in increasing order first and the datasets opened after the visit, so the
  // result order does not depend on creation order.
  H5Ovisit(archive.file_id(), H5_INDEX_NAME, H5_ITER_INC, &collect, &names);
  std::vector<DatasetInfo> datasets;
  for (const auto& name : names) datasets.push_back(read_one(archive.file_id(), name));
  return datasets;
}

std::vector<double> read_doubles(const bulkdata::Hdf5IArchive& archive, const std::string& name) {
  bulkdata::Hdf5CallGuard guard;
  return read_one(archive.file_id(), name).values;
}

std::string describe_datasets(const bulkdata::Hdf5IArchive& archive) {
  std::ostringstream out;
  for (const auto& dataset : read_datasets(archive)) {
    out << dataset.name << " " << dataset.type << " [";
    // A 2 by 3 dataset prints as "[2,3]", a scalar as "[]".
    for (std::size_t i = 0; i < dataset.shape.size(); ++i) out << (i ? "," : "") << dataset.shape[i];
    out << "]:";
    for (std::size_t i = 0; i < dataset.values.size() && i < 6; ++i) out << " " << dataset.values[i];
    out << "\n";
  }
  return out.str();
}

std::vector<char> make_archive(const std::map<std::string, std::vector<double>>& datasets) {
  bulkdata::Hdf5OArchive archive;
  for (const auto& [name, values] : datasets) {
    // Each list becomes a one-dimensional dataset as long as the list.
    const hsize_t dims[1] = {values.size()};
    archive.make_dataset(name, 1, dims, H5T_NATIVE_DOUBLE, values.data());
  }
  return archive.finish();
}

void write_file(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write \"" + path + "\"");
}

}  // namespace vexa::common::testing
