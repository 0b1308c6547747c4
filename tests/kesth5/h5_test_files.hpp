#pragma once
// Small HDF5 files for the model-file tests: in memory unless a test needs
// a file on disk, and raw dataset writers that bypass the code under test.

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "orvo/io/h5/library.hpp"
#include "orvo_utils/src/assertion.hpp"

namespace kesth5_test {

/// A fresh file that lives in memory only; every call gets its own name.
inline H5::H5File memory_file() {
  static std::atomic<int> counter{0};
  orvo::io::h5::prepare_library();
  H5::FileAccPropList access;
  access.setCore(1 << 16, false);
  return H5::H5File("memory-" + std::to_string(counter++) + ".h5", H5F_ACC_TRUNC,
                    H5::FileCreatPropList::DEFAULT, access);
}

/// Writes `data` (may be null when a dimension is 0) as a dataset of the
/// given extent through the C interface, as an outside writer would.
inline void write_raw(const H5::Group& group, const std::string& name, hid_t type,
                      const std::vector<hsize_t>& dims, const void* data) {
  const hid_t space = H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr);
  const hid_t dataset =
      H5Dcreate2(group.getId(), name.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
  if (data != nullptr) H5Dwrite(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data);
  H5Dclose(dataset);
  H5Sclose(space);
}

/// Extent of the dataset `name` in `group`.
inline std::vector<hsize_t> dims_of(const H5::Group& group, const std::string& name) {
  const H5::DataSpace space = group.openDataSet(name).getSpace();
  std::vector<hsize_t> dims(static_cast<std::size_t>(space.getSimpleExtentNdims()));
  space.getSimpleExtentDims(dims.data());
  return dims;
}

/// A read that must be refused with exactly `message`.
struct Refusal {
  std::function<void()> read;
  const char* message;
};

/// Runs every read; each must throw `orvo::runtime_error` with its message.
inline void expect_refusals(const std::vector<Refusal>& rows) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    try {
      row.read();
      ADD_FAILURE() << "no throw";
    } catch (const orvo::runtime_error& e) {
      EXPECT_STREQ(e.what(), row.message);
    }
  }
}

}  // namespace kesth5_test
