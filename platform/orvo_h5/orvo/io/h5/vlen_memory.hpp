#pragma once
/// Ownership of the variable-length memory that the library allocates while
/// it reads strings or sequences into a caller's buffer.

#include <H5Cpp.h>

#include <cstddef>
#include <memory>
#include <vector>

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

/// Memory for the variable-length values of one read, carved from a few
/// large chunks and given back all at once when the arena goes: a column of
/// a hundred thousand strings costs a handful of allocations instead of one
/// per string and one free per string after it. Blocks are aligned for any
/// scalar. Not for memory the library frees itself (`H5Dvlen_reclaim`).
class VlenArena {
public:
  VlenArena() = default;
  VlenArena(const VlenArena&) = delete;
  VlenArena& operator=(const VlenArena&) = delete;

  /// A block of `size` bytes (at least one) that lives as long as the arena.
  void* allocate(std::size_t size);

private:
  static constexpr std::size_t alignment = alignof(std::max_align_t);
  static constexpr std::size_t chunk_bytes = std::size_t{1} << 16;
  std::vector<std::unique_ptr<std::max_align_t[]>> chunks_;
  char* next_ = nullptr;
  std::size_t left_ = 0;
};

}  // namespace orvo::io::h5
