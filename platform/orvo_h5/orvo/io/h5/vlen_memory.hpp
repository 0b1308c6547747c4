#pragma once
/// Ownership of the variable-length memory that the library allocates while
/// it reads strings or sequences into a caller's buffer.

#include <H5Cpp.h>

namespace orvo::io::h5 {

/// Hands the variable-length memory of `buffer` back to the library when it
/// goes out of scope, whether the reader returns or throws. The buffer's
/// pointers must start null so that entries the read never reached are
/// skipped. `type` and `space` are the read's memory type and dataspace and
/// must outlive the guard.
class VlenReclaim {
public:
  VlenReclaim(const H5::DataType& type, const H5::DataSpace& space, void* buffer)
      : type_(type), space_(space), buffer_(buffer) {}
  ~VlenReclaim() { H5Dvlen_reclaim(type_.getId(), space_.getId(), H5P_DEFAULT, buffer_); }
  VlenReclaim(const VlenReclaim&) = delete;
  VlenReclaim& operator=(const VlenReclaim&) = delete;

private:
  const H5::DataType& type_;
  const H5::DataSpace& space_;
  void* buffer_;
};

}  // namespace orvo::io::h5
