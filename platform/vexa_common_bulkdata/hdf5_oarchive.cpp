#include "vexa/common/bulkdata/hdf5_oarchive.hpp"

#include <hdf5_hl.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>

#include "vexa/common/bulkdata/hdf5_archive_exception.hpp"
#include "vexa/common/bulkdata/hdf5_global_mutex.hpp"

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
}  // namespace

Hdf5OArchive::Hdf5OArchive() {
  Hdf5CallGuard guard;
  const hid_t fapl = H5Pcreate(H5P_FILE_ACCESS);
  if (fapl < 0) throw Hdf5ArchiveException(Hdf5ArchiveException::write_failure, "");
  if (H5Pset_fapl_core(fapl, core_increment, 0) >= 0)
    file_ = H5Fcreate(unique_core_name().c_str(), H5F_ACC_EXCL, H5P_DEFAULT, fapl);
  H5Pclose(fapl);
  if (file_ < 0) throw Hdf5ArchiveException(Hdf5ArchiveException::write_failure, "");
}

Hdf5OArchive::~Hdf5OArchive() { close(); }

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
  std::vector<char> image;
  bool ok = H5Fflush(file_, H5F_SCOPE_GLOBAL) >= 0;
  const ssize_t size = ok ? H5Fget_file_image(file_, nullptr, 0) : -1;
  ok = size > 0;
  if (ok) {
    image.resize(static_cast<std::size_t>(size));
    ok = H5Fget_file_image(file_, image.data(), image.size()) == size;
  }
  close();
  if (!ok) throw Hdf5ArchiveException(Hdf5ArchiveException::write_failure, "");
  return image;
}

}  // namespace vexa::common::bulkdata
