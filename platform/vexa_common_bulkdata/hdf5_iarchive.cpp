#include "vexa/common/bulkdata/hdf5_iarchive.hpp"

#include <hdf5_hl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "vexa/common/bulkdata/hdf5_archive_exception.hpp"
#include "vexa/common/bulkdata/hdf5_global_mutex.hpp"
#include "vexa/common/bulkdata/positioned_read.hpp"
#include "vexa/common/bulkdata/recycled_buffers.hpp"

namespace vexa::common::bulkdata {

namespace {

// The image is read in place through the core driver's file-image callbacks:
// every buffer the library asks for is the image itself, copies of it are
// no-ops and nothing is freed. The library's own convenience opener does the
// same with its "don't copy, don't release" flags but loses a small block per
// open; here the callback data is the archive's own and the library keeps
// no allocation of ours.
struct InPlaceImage {
  void* data;
  std::size_t size;
};

void* image_malloc(std::size_t size, H5FD_file_image_op_t, void* udata) {
  auto* image = static_cast<InPlaceImage*>(udata);
  return size <= image->size ? image->data : nullptr;
}

void* image_memcpy(void* dest, const void* src, std::size_t, H5FD_file_image_op_t, void*) {
  // Every buffer is the image, so source and destination are the same.
  return dest == src ? dest : nullptr;
}

void* image_realloc(void*, std::size_t, H5FD_file_image_op_t, void*) {
  return nullptr;  // opened read-only: the image never grows
}

herr_t image_free(void*, H5FD_file_image_op_t, void*) { return 0; }

void* udata_copy(void* udata) { return udata; }

herr_t udata_free(void*) { return 0; }

/// Opens `image` read-only without copying it; a negative id on failure.
/// Callers hold `hdf5_global_mutex`; the image must outlive the file.
hid_t open_in_place(InPlaceImage& image) {
  keep_hdf5_file_caches();
  const hid_t access = H5Pcreate(H5P_FILE_ACCESS);
  if (access < 0) return H5I_INVALID_HID;
  H5FD_file_image_callbacks_t callbacks{&image_malloc, &image_memcpy, &image_realloc, &image_free,
                                        &udata_copy,   &udata_free,   &image};
  hid_t file = H5I_INVALID_HID;
  if (H5Pset_fapl_core(access, 64 * 1024, false) >= 0 &&
      H5Pset_file_image_callbacks(access, &callbacks) >= 0 &&
      H5Pset_file_image(access, image.data, image.size) >= 0) {
    static std::atomic<unsigned long> counter{0};
    const std::string name = "vexa-archive-" + std::to_string(counter++);
    file = H5Fopen(name.c_str(), H5F_ACC_RDONLY, access);
  }
  H5Pclose(access);
  return file;
}

}  // namespace

struct Hdf5IArchive::State {
  std::vector<char> image;
  std::shared_ptr<DecompressionBudget> budget;
  InPlaceImage in_place{};
  hid_t file = H5I_INVALID_HID;
  /// An archive opened from a file: the library's descriptor of it (-1
  /// when it gives none) and the file's size when it was opened.
  int fd = -1;
  std::uint64_t file_bytes = 0;

  State(std::vector<char> bytes, std::shared_ptr<DecompressionBudget> shared_budget)
      : image(std::move(bytes)), budget(std::move(shared_budget)) {
    if (!budget) budget = std::make_shared<DecompressionBudget>();
    if (image.empty()) throw Hdf5ArchiveException(Hdf5ArchiveException::not_an_image, "");
    Hdf5CallGuard guard;
    // The image outlives the file (it is a member), so HDF5 may read it in place.
    in_place = InPlaceImage{image.data(), image.size()};
    file = open_in_place(in_place);
    if (file < 0) throw Hdf5ArchiveException(Hdf5ArchiveException::not_an_image, "");
  }
  State(const std::string& path, std::shared_ptr<DecompressionBudget> shared_budget)
      : budget(std::move(shared_budget)) {
    if (!budget) budget = std::make_shared<DecompressionBudget>();
    Hdf5CallGuard guard;
    file = open_file(path);
    if (file < 0) throw Hdf5ArchiveException(Hdf5ArchiveException::not_an_image, "");
    void* handle = nullptr;
    if (H5Fget_vfd_handle(file, H5P_DEFAULT, &handle) >= 0 && handle != nullptr)
      fd = *static_cast<int*>(handle);
    hsize_t size = 0;
    if (H5Fget_filesize(file, &size) >= 0) file_bytes = size;
  }
  ~State() {
    {
      Hdf5CallGuard guard;
      H5Fclose(file);
    }
    // The next request's input of the same size is read into these pages,
    // which are mapped and touched already.
    if (image.size() >= recycled_image_min_bytes) recycled_images().give(std::move(image));
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  /// Opens `path` read-only through the library's plain POSIX driver, which
  /// keeps one descriptor for the file's life; a negative id on failure.
  /// Without the library's advisory lock: an image read from the file
  /// never took one either. Callers hold `hdf5_global_mutex`.
  static hid_t open_file(const std::string& path) {
    keep_hdf5_file_caches();
    const hid_t access = H5Pcreate(H5P_FILE_ACCESS);
    if (access < 0) return H5I_INVALID_HID;
    hid_t opened = H5I_INVALID_HID;
    if (H5Pset_fapl_sec2(access) >= 0 && H5Pset_file_locking(access, false, true) >= 0)
      opened = H5Fopen(path.c_str(), H5F_ACC_RDONLY, access);
    H5Pclose(access);
    return opened;
  }
};

RecycledBuffers<std::vector<char>, ImageBufferTraits>& recycled_images() {
  // Never destroyed: archives that outlive static destruction still give
  // their images back. Two inputs of a request, each with room for another.
  static auto* const kept = new RecycledBuffers<std::vector<char>, ImageBufferTraits>(4);
  return *kept;
}

Hdf5IArchive::Hdf5IArchive(std::vector<char> image)
    : Hdf5IArchive(std::move(image), nullptr) {}

Hdf5IArchive::Hdf5IArchive(std::vector<char> image, std::shared_ptr<DecompressionBudget> budget)
    : state_(std::make_shared<const State>(std::move(image), std::move(budget))) {}

Hdf5IArchive::Hdf5IArchive(std::shared_ptr<const State> state) : state_(std::move(state)) {}

Hdf5IArchive Hdf5IArchive::open_file(const std::string& path,
                                     std::shared_ptr<DecompressionBudget> budget) {
  return Hdf5IArchive(std::make_shared<const State>(path, std::move(budget)));
}

bool Hdf5IArchive::still_whole() const {
  if (!state_->image.empty()) return true;
  struct stat info {};
  return state_->fd >= 0 && ::fstat(state_->fd, &info) == 0 &&
         static_cast<std::uint64_t>(info.st_size) >= state_->file_bytes;
}

std::uint64_t Hdf5IArchive::stored_bytes() const {
  return state_->image.empty() ? state_->file_bytes : state_->image.size();
}

bool Hdf5IArchive::read_stored(std::uint64_t offset, std::size_t bytes, void* out) const {
  const std::uint64_t held = stored_bytes();
  if (offset > held || bytes > held - offset) return false;
  if (bytes == 0) return true;
  if (!state_->image.empty()) {
    copy_range(static_cast<char*>(out), state_->image.data() + offset, bytes);
    return true;
  }
  return state_->fd >= 0 && read_range(state_->fd, static_cast<char*>(out), bytes, offset) < 0;
}

DecompressionBudget& Hdf5IArchive::budget() const { return *state_->budget; }

hid_t Hdf5IArchive::file_id() const { return state_->file; }

const std::vector<char>& Hdf5IArchive::image() const { return state_->image; }

void Hdf5IArchive::get_dims(const std::string& name, int rank, hsize_t* dims) const {
  Hdf5CallGuard guard;
  int found_rank = -1;
  if (H5LTget_dataset_ndims(state_->file, name.c_str(), &found_rank) < 0 || found_rank != rank ||
      rank < 0)
    throw Hdf5ArchiveException(Hdf5ArchiveException::missing_dataset, name);
  // H5LT writes one entry per dimension of the dataset; the rank is checked
  // above, and a local buffer keeps the caller's array safe all the same.
  std::vector<hsize_t> found(static_cast<std::size_t>(found_rank) + 1, 0);
  if (H5LTget_dataset_info(state_->file, name.c_str(), found.data(), nullptr, nullptr) < 0)
    throw Hdf5ArchiveException(Hdf5ArchiveException::missing_dataset, name);
  for (int i = 0; i < rank; ++i) dims[i] = found[static_cast<std::size_t>(i)];
}

void Hdf5IArchive::dump_to_file(const std::string& file) const {
  static std::atomic<unsigned> counter{0};
  const std::string temp =
      file + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
  const auto fail = [&](const std::string& what) {
    std::remove(temp.c_str());
    throw std::runtime_error("cannot dump archive to \"" + file + "\": " + what);
  };
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) fail(std::strerror(errno));
    if (!state_->image.empty()) {
      out.write(state_->image.data(), static_cast<std::streamsize>(state_->image.size()));
    } else {
      // An archive opened from a file: its bytes, up to its size when opened.
      std::vector<char> chunk(std::min<std::uint64_t>(state_->file_bytes, std::uint64_t{8} << 20));
      for (std::uint64_t at = 0; at < state_->file_bytes && out; at += chunk.size()) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), state_->file_bytes - at));
        if (!read_stored(at, n, chunk.data())) fail("cannot read the archive's file");
        out.write(chunk.data(), static_cast<std::streamsize>(n));
      }
    }
    out.flush();
    if (!out) fail("write failed");
  }
  if (std::rename(temp.c_str(), file.c_str()) != 0) fail(std::strerror(errno));
}

}  // namespace vexa::common::bulkdata
