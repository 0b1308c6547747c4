#include "vexa/common/bulkdata/hdf5_iarchive.hpp"

#include <hdf5_hl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "vexa/common/bulkdata/hdf5_archive_exception.hpp"
#include "vexa/common/bulkdata/hdf5_global_mutex.hpp"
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
    out.write(state_->image.data(), static_cast<std::streamsize>(state_->image.size()));
    out.flush();
    if (!out) fail("write failed");
  }
  if (std::rename(temp.c_str(), file.c_str()) != 0) fail(std::strerror(errno));
}

}  // namespace vexa::common::bulkdata
