#include "vexa/common/bulkdata/hdf5_oarchive.hpp"

#include <hdf5_hl.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <stdexcept>

#include "orvo/fresh_memory.hpp"
#include "vexa/common/bulkdata/hdf5_archive_exception.hpp"
#include "vexa/common/bulkdata/hdf5_global_mutex.hpp"
#include "vexa/common/bulkdata/recycled_buffers.hpp"

namespace vexa::common::bulkdata {

namespace {
std::string unique_core_name() {
  static std::atomic<unsigned long long> counter{0};
  static const std::string prefix = "vexa-oarchive-" + std::to_string(::getpid()) + "-";
  return prefix + std::to_string(counter++) + ".h5";
}
// The in-memory file grows by this much and zeroes every new byte: a small
// step keeps small outputs cheap, and a large dataset still grows the file
// in one step per write.
constexpr size_t core_increment = 64 << 10;

// The driver's file bytes are the archive's `image_`: it grows them through
// `resize_image`, and what it would free stays with the archive. No initial
// image is ever given, so nothing is copied in.
void* no_image_copy(void*, const void*, std::size_t, H5FD_file_image_op_t, void*) { return nullptr; }
herr_t keep_image(void*, H5FD_file_image_op_t, void*) { return 0; }
void* same_archive(void* archive) { return archive; }
herr_t nothing_to_free(void*) { return 0; }
}  // namespace

void* Hdf5OArchive::resize_image(void* old, std::size_t bytes, H5FD_file_image_op_t,
                                 void* archive) {
  auto* self = static_cast<Hdf5OArchive*>(archive);
  auto& image = self->image_;
  if (old != nullptr && old != image.data()) return nullptr;
  try {
    // The driver takes the returned address as a realloc's: the room
    // reserved may be taken now, while the bytes move anyway.
    if (bytes > image.capacity()) {
      auto& spare = self->spare_;
      if (spare.capacity() >= bytes) {
        // Within its capacity: nothing is allocated, and the bytes past the
        // file's are zeroed as a fresh image's would be.
        spare.assign(image.begin(), image.end());
        spare.resize(bytes);
        image.swap(spare);
        std::vector<char>().swap(spare);
        return image.data();
      }
      if (self->room_ > bytes) image.reserve(self->room_);
    }
    // The new bytes within the room are zeroed next: their fresh pages are
    // asked for at once, and only those the file takes now, so room never
    // used stays untouched.
    if (bytes > image.size() && bytes <= image.capacity())
      orvo::map_for_writing(image.data() + image.size(), bytes - image.size());
    image.resize(bytes);
  } catch (...) {
    return nullptr;  // the driver reports the failed write
  }
  return image.data();
}

Hdf5OArchive::Hdf5OArchive() {
  Hdf5CallGuard guard;
  keep_hdf5_file_caches();
  const hid_t fapl = H5Pcreate(H5P_FILE_ACCESS);
  if (fapl < 0) throw Hdf5ArchiveException(Hdf5ArchiveException::write_failure, "");
  const auto first_image = [](std::size_t bytes, H5FD_file_image_op_t op, void* archive) {
    return resize_image(nullptr, bytes, op, archive);
  };
  H5FD_file_image_callbacks_t callbacks{+first_image, &no_image_copy,  &resize_image, &keep_image,
                                        &same_archive, &nothing_to_free, this};
  if (H5Pset_fapl_core(fapl, core_increment, 0) >= 0 &&
      H5Pset_file_image_callbacks(fapl, &callbacks) >= 0)
    file_ = H5Fcreate(unique_core_name().c_str(), H5F_ACC_EXCL, H5P_DEFAULT, fapl);
  H5Pclose(fapl);
  if (file_ < 0) throw Hdf5ArchiveException(Hdf5ArchiveException::write_failure, "");
}

RecycledBuffers<std::vector<char>, OutputImageTraits>& recycled_output_images() {
  // Never destroyed: images sent while static objects go are still given
  // back. A request's output and another one in flight.
  static auto* const kept = new RecycledBuffers<std::vector<char>, OutputImageTraits>(2);
  return *kept;
}

void Hdf5OArchive::reserve(std::size_t bytes) {
  // The driver holds the bytes' address, so they move only when it grows
  // the file next (see `resize_image`). A request's output of a few
  // megabytes would otherwise first-touch every page of fresh memory.
  std::optional<std::vector<char>> kept;
  if (bytes >= recycled_image_min_bytes) kept = recycled_output_images().take(bytes);
  Hdf5CallGuard guard;
  room_ = bytes;
  if (kept) spare_ = std::move(*kept);
}

Hdf5OArchive::~Hdf5OArchive() {
  close();
  if (spare_.capacity() > 0) recycled_output_images().give(std::move(spare_));
}

void Hdf5OArchive::close() {
  if (file_ < 0) return;
  Hdf5CallGuard guard;
  H5Fclose(file_);
  file_ = H5I_INVALID_HID;
}

void Hdf5OArchive::make_dataset(const std::string& name, int rank, const hsize_t* dims, hid_t type,
                                const void* data) {
  Hdf5CallGuard guard;
  if (file_ < 0 || H5LTmake_dataset(file_, name.c_str(), rank, dims, type, data) < 0) {
    if (!write_failed_) failed_dataset_ = name;
    write_failed_ = true;
    throw Hdf5ArchiveException(Hdf5ArchiveException::write_failure, name);
  }
}

std::vector<char> Hdf5OArchive::finish() {
  if (finished_) throw std::logic_error("Hdf5OArchive::finish called twice");
  finished_ = true;
  if (write_failed_) {
    close();
    throw Hdf5ArchiveException(Hdf5ArchiveException::write_failure, failed_dataset_);
  }
  Hdf5CallGuard guard;
  bool ok = H5Fflush(file_, H5F_SCOPE_GLOBAL) >= 0;
  // The image is the file's first `size` bytes, which the driver holds in
  // `image_` already; closing the flushed file writes nothing more.
  const ssize_t size = ok ? H5Fget_file_image(file_, nullptr, 0) : -1;
  ok = size > 0 && static_cast<std::size_t>(size) <= image_.size();
  close();
  if (!ok) throw Hdf5ArchiveException(Hdf5ArchiveException::write_failure, "");
  image_.resize(static_cast<std::size_t>(size));
  return std::move(image_);
}

}  // namespace vexa::common::bulkdata
