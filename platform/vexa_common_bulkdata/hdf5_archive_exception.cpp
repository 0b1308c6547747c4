/*
 * Builds the text of an archive error once, at construction, from its numeric code and the
 * dataset's name.
 */
#include "vexa/common/bulkdata/hdf5_archive_exception.hpp"

namespace vexa::common::bulkdata {

namespace {
const char* meaning(int code) {
  switch (code) {
    case Hdf5ArchiveException::read_failure: return "cannot read dataset";
    case Hdf5ArchiveException::write_failure: return "cannot write";
    case Hdf5ArchiveException::not_an_image: return "not an HDF5 image";
    case Hdf5ArchiveException::missing_dataset: return "missing dataset or wrong rank";
    // An unlisted code still gets a usable text, since the constructor prints the number too.
    default: return "archive failure";
  }
}
}  // namespace

Hdf5ArchiveException::Hdf5ArchiveException(int code, std::string dataset)
    : code_(code), dataset_(std::move(dataset)) {
  // Uses the member dataset_, as the parameter has been moved from.
  text_ = "HDF5 archive error " + std::to_string(code_) + " (" + meaning(code_) + "): dataset '" +
          dataset_ + "'";
}

}  // namespace vexa::common::bulkdata
