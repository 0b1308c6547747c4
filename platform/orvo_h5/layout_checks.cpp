#include "orvo/io/h5/layout_checks.hpp"

#include <vector>

#include "orvo_utils/src/assertion.hpp"

namespace orvo::io::h5 {

namespace {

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
  return "";
}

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

}  // namespace

hsize_t check_dataset_layout(const H5::DataSet& dataset, const std::string& name,
                             hsize_t n_columns, ElementKind kind) {
  const H5::DataSpace space = dataset.getSpace();
  const int rank = space.getSimpleExtentType() == H5S_SIMPLE ? space.getSimpleExtentNdims() : -1;
  hsize_t dims[2] = {0, 0};
  if (rank == 1 || rank == 2) space.getSimpleExtentDims(dims);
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
  return dims[0];
}

}  // namespace orvo::io::h5
