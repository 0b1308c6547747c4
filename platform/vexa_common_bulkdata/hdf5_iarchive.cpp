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

namespace vexa::common::bulkdata {

struct Hdf5IArchive::State {
  std::vector<char> image;
  hid_t file = H5I_INVALID_HID;

  explicit State(std::vector<char> bytes) : image(std::move(bytes)) {
    if (image.empty()) throw Hdf5ArchiveException(Hdf5ArchiveException::not_an_image, "");
    Hdf5CallGuard guard;
    // The image outlives the file (it is a member), so HDF5 may read it in place.
    file = H5LTopen_file_image(image.data(), image.size(),
                               H5LT_FILE_IMAGE_DONT_COPY | H5LT_FILE_IMAGE_DONT_RELEASE);
    if (file < 0) throw Hdf5ArchiveException(Hdf5ArchiveException::not_an_image, "");
  }
  ~State() {
    Hdf5CallGuard guard;
    H5Fclose(file);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
};

Hdf5IArchive::Hdf5IArchive(std::vector<char> image)
    : state_(std::make_shared<const State>(std::move(image))) {}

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
