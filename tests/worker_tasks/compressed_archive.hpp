#pragma once
// Archives whose datasets are stored deflate-compressed, as a solver side
// may send them, and so may declare far more than the archive holds.

#include <hdf5.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "vexa/common/bulkdata/hdf5_global_mutex.hpp"

namespace kest::worker_tasks_test {

/// One dataset of a compressed archive: `rows` x `columns` (rank 1 when
/// `columns` is 0) numbers, unsigned or double, `values` repeated.
struct CompressedDataset {
  std::string name;
  hsize_t rows;
  hsize_t columns;
  std::vector<double> values;
  bool is_unsigned = false;
  bool compressed = true;
};

/// The HDF5 image of `datasets`, each chunked and deflated at level 9
/// unless it is marked plain.
inline std::vector<char> compressed_archive(const std::vector<CompressedDataset>& datasets) {
  const ::vexa::common::bulkdata::Hdf5CallGuard guard;
  const hid_t access = H5Pcreate(H5P_FILE_ACCESS);
  H5Pset_fapl_core(access, 1 << 16, false);
  static int counter = 0;
  const std::string name = "compressed-archive-" + std::to_string(counter++);
  const hid_t file = H5Fcreate(name.c_str(), H5F_ACC_EXCL, H5P_DEFAULT, access);
  for (const CompressedDataset& d : datasets) {
    const int rank = d.columns == 0 ? 1 : 2;
    const hsize_t dims[2] = {d.rows, d.columns};
    const hsize_t chunk[2] = {std::min<hsize_t>(d.rows, 16384), d.columns};
    const hid_t space = H5Screate_simple(rank, dims, nullptr);
    const hid_t create = H5Pcreate(H5P_DATASET_CREATE);
    if (d.compressed) {
      H5Pset_chunk(create, rank, chunk);
      H5Pset_deflate(create, 9);
    }
    const hid_t type = d.is_unsigned ? H5T_NATIVE_UINT32 : H5T_NATIVE_DOUBLE;
    const hid_t set = H5Dcreate2(file, d.name.c_str(), type, space, H5P_DEFAULT, create, H5P_DEFAULT);
    const std::size_t n = static_cast<std::size_t>(d.rows * (d.columns == 0 ? 1 : d.columns));
    std::vector<double> values(n);
    for (std::size_t k = 0; k < n; ++k) values[k] = d.values[k % d.values.size()];
    if (d.is_unsigned) {
      const std::vector<std::uint32_t> counts(values.begin(), values.end());
      H5Dwrite(set, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, counts.data());
    } else {
      H5Dwrite(set, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data());
    }
    H5Dclose(set);
    H5Pclose(create);
    H5Sclose(space);
  }
  H5Fflush(file, H5F_SCOPE_GLOBAL);
  std::vector<char> image(static_cast<std::size_t>(H5Fget_file_image(file, nullptr, 0)));
  H5Fget_file_image(file, image.data(), image.size());
  H5Fclose(file);
  H5Pclose(access);
  return image;
}

}  // namespace kest::worker_tasks_test
