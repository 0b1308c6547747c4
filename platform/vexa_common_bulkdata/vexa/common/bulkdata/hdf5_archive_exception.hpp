#pragma once
/// Failure of an HDF5 operation on a bulk-data archive.

#include <exception>
#include <string>

namespace vexa::common::bulkdata {

/// Codes: 1 a dataset could not be read, 2 a dataset or the archive image
/// could not be written, 3 the bytes are not an HDF5 image, 4 `get_dims` found
/// no dataset of that name or one of another rank. Derives from
/// `std::exception` only, so handlers for `std::runtime_error` do not see it.
class Hdf5ArchiveException : public std::exception {
public:
  static constexpr int read_failure = 1;
  static constexpr int write_failure = 2;
  static constexpr int not_an_image = 3;
  static constexpr int missing_dataset = 4;

  Hdf5ArchiveException(int code, std::string dataset);

  int code() const noexcept { return code_; }
  const std::string& dataset() const noexcept { return dataset_; }
  /// Names the code's meaning and the dataset.
  const char* what() const noexcept override { return text_.c_str(); }

private:
  int code_;
  std::string dataset_;
  std::string text_;
};

}  // namespace vexa::common::bulkdata
