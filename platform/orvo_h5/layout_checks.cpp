/*
 * Decides whether a dataset may be read at all, before a caller allocates memory for it. The main
 * check compares the shape, then the element class, then the declared row count with the bytes
 * actually stored, and raises at the first mismatch. The row count it returns is what the loaders
 * size their buffers by. The file size used as an upper bound here also limits variable-length
 * reads elsewhere in the library. The small text helpers only word the error messages.
 */
#include "orvo/io/h5/layout_checks.hpp"

#include <algorithm>
#include <vector>

#include "orvo_utils/src/assertion.hpp"

namespace orvo::io::h5 {

namespace {

// Gives text such as "4 x 3". Null and scalar spaces have no dimensions to list, so they are named
// instead.
std::string shape_text(const H5::DataSpace& space) {
  if (space.getSimpleExtentType() == H5S_NULL) return "null";
  const int rank = space.getSimpleExtentNdims();
  if (rank == 0) return "scalar";
  std::vector<hsize_t> dims(static_cast<std::size_t>(rank));
  space.getSimpleExtentDims(dims.data());
  std::string text;
  for (std::size_t i = 0; i < dims.size(); ++i) {
    if (i > 0) text += " x ";
    text += std::to_string(dims[i]);
  }
  return text;
}

const char* class_text(H5T_class_t type_class) {
  switch (type_class) {
    case H5T_INTEGER: return "integer";
    case H5T_FLOAT: return "float";
    case H5T_TIME: return "time";
    case H5T_STRING: return "string";
    case H5T_BITFIELD: return "bitfield";
    case H5T_OPAQUE: return "opaque";
    case H5T_COMPOUND: return "compound";
    case H5T_REFERENCE: return "reference";
    case H5T_ENUM: return "enum";
    case H5T_VLEN: return "variable-length";
    case H5T_ARRAY: return "array";
    default: return "unknown";
  }
}

const char* kind_text(ElementKind kind) {
  switch (kind) {
    case ElementKind::integer: return "integer";
    case ElementKind::number: return "integer or float";
    case ElementKind::text: return "string";
    case ElementKind::integer_sequence: return "variable-length sequence of integer";
  }
  // Reached only by a value that is none of the enumerators. Leaving out a default case lets
  // compilers warn when a new kind is not handled.
  return "";
}

// The match is on the class alone, so integers of any width or sign pass. An enum reports its own
// class and is refused as an integer even though it is stored as one.
bool class_fits(const H5::DataType& type, ElementKind kind) {
  const H5T_class_t type_class = type.getClass();
  switch (kind) {
    case ElementKind::integer: return type_class == H5T_INTEGER;
    case ElementKind::number: return type_class == H5T_INTEGER || type_class == H5T_FLOAT;
    case ElementKind::text: return type_class == H5T_STRING;
    case ElementKind::integer_sequence:
      // Variable-length strings report the string class, so this class
      // alone already means a sequence.
      return type_class == H5T_VLEN && type.getSuper().getClass() == H5T_INTEGER;
  }
  return false;
}

/// The fewest bytes the file holds per element: the stored size of a fixed
/// type; for a variable-length one the reference in the dataset itself,
/// never smaller than this.
constexpr hsize_t min_vlen_element_bytes = 8;
/// Compression cannot shrink data further than this (deflate's own limit
/// is about 1032:1); filtered datasets declaring more are refused.
constexpr hsize_t max_compression_ratio = 1100;

hsize_t stored_element_bytes(hid_t dataset) {
  const hid_t type = H5Dget_type(dataset);
  // An unreadable type counts as one byte per element, the smallest size, which makes the later
  // comparison the most lenient.
  if (type < 0) return 1;
  const bool variable = H5Tget_class(type) == H5T_VLEN || H5Tis_variable_str(type) > 0;
  // The lower limit of 1 also covers H5Tget_size returning 0 on failure, which would otherwise
  // make the declared size zero and let any row count through.
  const hsize_t size = variable ? min_vlen_element_bytes : std::max<hsize_t>(H5Tget_size(type), 1);
  H5Tclose(type);
  return size;
}

[[noreturn]] void refuse_declared(const std::string& name, hsize_t n_rows, hsize_t stored) {
  ORVO_RUNTIME_ERROR("DataSet " + name + " declares " + std::to_string(n_rows) +
                     " rows but stores " + std::to_string(stored) + " bytes.");
}

}  // namespace

// Zero means the size could not be determined, and callers then drop this bound rather than refuse
// the data. H5Iget_file_id hands out a reference of its own, so it has to be closed here.
hsize_t containing_file_size(hid_t object) {
  hsize_t size = 0;
  if (const hid_t file = H5Iget_file_id(object); file >= 0) {
    if (H5Fget_filesize(file, &size) < 0) size = 0;
    H5Fclose(file);
  }
  return size;
}

// Guards against a small file that declares a huge table. A dataset with rows but no allocated
// storage is refused too, because its stored size is 0.
void check_declared_rows(hid_t dataset, const std::string& name, hsize_t n_rows,
                         hsize_t values_per_row) {
  if (n_rows == 0 || values_per_row == 0) return;
  const hsize_t stored = H5Dget_storage_size(dataset);
  const hid_t plist = H5Dget_create_plist(dataset);
  int n_filters = 0;
  int n_external = 0;
  // This start value is not among the accepted layouts, so an unreadable property list ends in a
  // refusal. Virtual datasets are refused by the same test, and so is a negative external count,
  // which signals an error.
  H5D_layout_t layout = H5D_LAYOUT_ERROR;
  if (plist >= 0) {
    n_filters = H5Pget_nfilters(plist);
    n_external = H5Pget_external_count(plist);
    layout = H5Pget_layout(plist);
    H5Pclose(plist);
  }
  // Data in other files would be read from wherever the file points.
  if (n_external != 0 || !(layout == H5D_COMPACT || layout == H5D_CONTIGUOUS || layout == H5D_CHUNKED))
    ORVO_RUNTIME_ERROR("DataSet " + name + " keeps its data outside the file.");
  // What the file holds bounds what it can store.
  const hsize_t file_size = containing_file_size(dataset);
  // The storage size comes from the dataset's own metadata, so it is first held against the file
  // that contains it.
  if (file_size != 0 && stored > file_size) refuse_declared(name, n_rows, stored);
  const hsize_t element = stored_element_bytes(dataset);
  // For 1000 rows of three 8-byte values, 24000 bytes are declared. Unfiltered data must store at
  // least that many. With a filter, 22 stored bytes pass (22 * 1100 = 24200) and 21 do not
  // (23100).
  const hsize_t factor = n_filters > 0 ? max_compression_ratio : 1;
  // rows * values * element <= stored * factor, without overflow.
  const long double declared = static_cast<long double>(n_rows) * values_per_row * element;
  // Integer arithmetic could wrap here: 2^62 rows of 8 bytes come to 2^65, which is 0 in 64 bits
  // and would pass.
  if (declared > static_cast<long double>(stored) * factor) refuse_declared(name, n_rows, stored);
}

hsize_t check_dataset_layout(const H5::DataSet& dataset, const std::string& name,
                             hsize_t n_columns, ElementKind kind) {
  const H5::DataSpace space = dataset.getSpace();
  // Null and scalar spaces get rank -1, so neither shape test below can accept them.
  const int rank = space.getSimpleExtentType() == H5S_SIMPLE ? space.getSimpleExtentNdims() : -1;
  hsize_t dims[2] = {0, 0};
  // `dims` has room for two entries and the library writes one per dimension, so higher ranks must
  // not reach this call.
  if (rank == 1 || rank == 2) space.getSimpleExtentDims(dims);
  // A one-dimensional dataset counts as a single column: shape 5 passes as five rows when one
  // column is expected, but not when three are.
  const bool shape_fits = (rank == 2 && dims[1] == n_columns) || (rank == 1 && n_columns == 1);
  if (!shape_fits) {
    ORVO_RUNTIME_ERROR("DataSet " + name + " has shape " + shape_text(space) + ", expected n x " +
                       std::to_string(n_columns));
  }
  const H5::DataType type = dataset.getDataType();
  if (!class_fits(type, kind)) {
    std::string found = class_text(type.getClass());
    if (type.getClass() == H5T_VLEN) found += " sequence of " + std::string(class_text(type.getSuper().getClass()));
    ORVO_RUNTIME_ERROR("DataSet " + name + " has element class " + found + ", expected " +
                       kind_text(kind));
  }
  // This has to come before the return, since callers allocate by the row count without checking
  // it again.
  check_declared_rows(dataset.getId(), name, dims[0], n_columns);
  return dims[0];
}

}  // namespace orvo::io::h5
