/*
 * Reads one-dimensional HDF5 compound datasets whole into vectors of fixed-layout records. Each
 * reader calls open_records for the dataset and its row count, then read_all, which transfers the
 * rows using the memory type that compound_type builds. Records made of numbers alone are read
 * straight into the result; faces and entity ids first land in records holding pointers into
 * library memory and are copied into vectors and strings before that memory is given back. Results
 * are collected in a local vector and moved to the caller last, so a throw leaves the caller's
 * records as they were.
 */
#include "tamrel/src/io/h5/solid_model_cache_records.hpp"

#include <utility>

#include "orvo/io/h5/layout_checks.hpp"
#include "orvo/io/h5/nodes.hpp"
#include "orvo/io/h5/vlen_memory.hpp"
#include "orvo_utils/src/assertion.hpp"

namespace tamrel::io::h5 {

// The label ends at byte 20 and the doubles need 8-byte alignment, so 4 padding bytes put coords0
// at 24; three doubles then end at 48.
static_assert(offsetof(NodeRecord, label) == 16 && offsetof(NodeRecord, coords0) == 24 &&
              offsetof(NodeRecord, coords2) == 40 && sizeof(NodeRecord) == 48);
static_assert(offsetof(ElementRecord, type_id) == 8 && offsetof(ElementRecord, label) == 16 &&
              sizeof(ElementRecord) == 24);
// Six doubles fill bytes 24 to 72; the 2-byte flag at 72 is followed by 6 bytes of tail padding,
// giving 80.
static_assert(offsetof(PolyhedronRecord, label) == 16 && offsetof(PolyhedronRecord, n0) == 24 &&
              offsetof(PolyhedronRecord, x0) == 48 && offsetof(PolyhedronRecord, has_midside_nodes) == 72 &&
              sizeof(PolyhedronRecord) == 80);
// The variable-length descriptor is a size_t and a pointer, so a size of 48 holds only where both
// take 8 bytes: 32 + 16.
static_assert(offsetof(FaceRecord, label) == 16 && offsetof(FaceRecord, orientation) == 24 &&
              offsetof(FaceRecord, nodes) == 32 && sizeof(FaceRecord) == 48);
// unused_ and unused2_ occupy bytes 12 to 24, which places the string pointer at 24 and the end at
// 32.
static_assert(offsetof(EntityIdRecord, type_id) == 8 && offsetof(EntityIdRecord, id) == 24 &&
              sizeof(EntityIdRecord) == 32);
static_assert(offsetof(EdgeRecord, target) == 8 && sizeof(EdgeRecord) == 16);
static_assert(offsetof(TypedEdgeRecord, type_id) == 16 && sizeof(TypedEdgeRecord) == 24);
// Five doubles run from 16 to 56. The 2-byte element_normal sits at 56, and 2 padding bytes align
// obj_index to 60.
static_assert(offsetof(PlyEdgeRecord, design_angle) == 16 && offsetof(PlyEdgeRecord, rel_draping_thickness) == 48 &&
              offsetof(PlyEdgeRecord, element_normal) == 56 && offsetof(PlyEdgeRecord, obj_index) == 60 &&
              sizeof(PlyEdgeRecord) == 64);
static_assert(offsetof(InterfaceEdgeRecord, element_normal) == 16 &&
              offsetof(InterfaceEdgeRecord, open_area) == 18 && sizeof(InterfaceEdgeRecord) == 24);

using H5::PredType;

// The C++ field name doubles as the name matched in the file, so renaming a struct field changes
// which stored member is read. The macro expands to one expression on a local called `type`, which
// lets it serve as the body of an unbraced if.
#define KEST_MEMBER(R, m, t) type.insertMember(#m, HOFFSET(R, m), PredType::t)

// The pointer argument only selects the overload and is not dereferenced, so the readers pass a
// typed nullptr. The unused_ field is left out here, which means no stored member is matched to
// it.
H5::CompType compound_type(const NodeRecord*) {
  H5::CompType type(sizeof(NodeRecord));
  KEST_MEMBER(NodeRecord, vertex_descriptor, NATIVE_UINT64);
  KEST_MEMBER(NodeRecord, label, NATIVE_UINT);
  KEST_MEMBER(NodeRecord, coords0, NATIVE_DOUBLE);
  KEST_MEMBER(NodeRecord, coords1, NATIVE_DOUBLE);
  KEST_MEMBER(NodeRecord, coords2, NATIVE_DOUBLE);
  return type;
}

H5::CompType compound_type(const ElementRecord*) {
  H5::CompType type(sizeof(ElementRecord));
  KEST_MEMBER(ElementRecord, vertex_descriptor, NATIVE_UINT64);
  KEST_MEMBER(ElementRecord, type_id, NATIVE_INT);
  KEST_MEMBER(ElementRecord, label, NATIVE_UINT);
  return type;
}

H5::CompType compound_type(const PolyhedronRecord*) {
  H5::CompType type(sizeof(PolyhedronRecord));
  KEST_MEMBER(PolyhedronRecord, vertex_descriptor, NATIVE_UINT64);
  KEST_MEMBER(PolyhedronRecord, type_id, NATIVE_INT);
  KEST_MEMBER(PolyhedronRecord, label, NATIVE_UINT);
  KEST_MEMBER(PolyhedronRecord, n0, NATIVE_DOUBLE);
  KEST_MEMBER(PolyhedronRecord, n1, NATIVE_DOUBLE);
  KEST_MEMBER(PolyhedronRecord, n2, NATIVE_DOUBLE);
  KEST_MEMBER(PolyhedronRecord, x0, NATIVE_DOUBLE);
  KEST_MEMBER(PolyhedronRecord, x1, NATIVE_DOUBLE);
  KEST_MEMBER(PolyhedronRecord, x2, NATIVE_DOUBLE);
  KEST_MEMBER(PolyhedronRecord, has_midside_nodes, NATIVE_USHORT);
  return type;
}

H5::CompType compound_type(const FaceRecord*) {
  H5::CompType type(sizeof(FaceRecord));
  KEST_MEMBER(FaceRecord, vertex_descriptor, NATIVE_UINT64);
  KEST_MEMBER(FaceRecord, label, NATIVE_UINT);
  KEST_MEMBER(FaceRecord, orientation, NATIVE_INT);
  // Node numbers are read as signed so that a negative one arrives unchanged and the Face reader
  // can report its record and value.
  type.insertMember("nodes", HOFFSET(FaceRecord, nodes), H5::VarLenType(PredType::NATIVE_INT));
  return type;
}

H5::CompType compound_type(const EntityIdRecord*, bool with_type_id) {
  H5::CompType type(sizeof(EntityIdRecord));
  KEST_MEMBER(EntityIdRecord, vertex_descriptor, NATIVE_UINT64);
  if (with_type_id) KEST_MEMBER(EntityIdRecord, type_id, NATIVE_INT);
  // A variable-length string makes the library allocate one char buffer per record and store its
  // address in `id`; the reader has to release those buffers.
  type.insertMember("id", HOFFSET(EntityIdRecord, id), H5::StrType(PredType::C_S1, H5T_VARIABLE));
  return type;
}

H5::CompType compound_type(const EdgeRecord*) {
  H5::CompType type(sizeof(EdgeRecord));
  KEST_MEMBER(EdgeRecord, source, NATIVE_UINT64);
  KEST_MEMBER(EdgeRecord, target, NATIVE_UINT64);
  return type;
}

H5::CompType compound_type(const TypedEdgeRecord*) {
  H5::CompType type(sizeof(TypedEdgeRecord));
  KEST_MEMBER(TypedEdgeRecord, source, NATIVE_UINT64);
  KEST_MEMBER(TypedEdgeRecord, target, NATIVE_UINT64);
  KEST_MEMBER(TypedEdgeRecord, type_id, NATIVE_INT);
  return type;
}

H5::CompType compound_type(const PlyEdgeRecord*) {
  H5::CompType type(sizeof(PlyEdgeRecord));
  KEST_MEMBER(PlyEdgeRecord, source, NATIVE_UINT64);
  KEST_MEMBER(PlyEdgeRecord, target, NATIVE_UINT64);
  KEST_MEMBER(PlyEdgeRecord, design_angle, NATIVE_DOUBLE);
  KEST_MEMBER(PlyEdgeRecord, rel_draping_angle_1, NATIVE_DOUBLE);
  KEST_MEMBER(PlyEdgeRecord, rel_draping_angle_2, NATIVE_DOUBLE);
  KEST_MEMBER(PlyEdgeRecord, design_thickness, NATIVE_DOUBLE);
  KEST_MEMBER(PlyEdgeRecord, rel_draping_thickness, NATIVE_DOUBLE);
  KEST_MEMBER(PlyEdgeRecord, element_normal, NATIVE_USHORT);
  KEST_MEMBER(PlyEdgeRecord, obj_index, NATIVE_UINT);
  return type;
}

H5::CompType compound_type(const InterfaceEdgeRecord*) {
  H5::CompType type(sizeof(InterfaceEdgeRecord));
  KEST_MEMBER(InterfaceEdgeRecord, source, NATIVE_UINT64);
  KEST_MEMBER(InterfaceEdgeRecord, target, NATIVE_UINT64);
  KEST_MEMBER(InterfaceEdgeRecord, element_normal, NATIVE_USHORT);
  KEST_MEMBER(InterfaceEdgeRecord, open_area, NATIVE_USHORT);
  return type;
}

#undef KEST_MEMBER

namespace {

/// The library saturates a stored value that does not fit its member's type
/// without a word; the callback turns that into a failed read instead.
H5T_conv_ret_t refuse_out_of_range(H5T_conv_except_t kind, hid_t, hid_t, void*, void*, void* seen) {
  // Both ends count: for a 16-bit unsigned member, a stored 70000 exceeds 65535 and raises
  // RANGE_HI, while a stored -1 raises RANGE_LOW.
  if (kind == H5T_CONV_EXCEPT_RANGE_HI || kind == H5T_CONV_EXCEPT_RANGE_LOW) {
    *static_cast<bool*>(seen) = true;
    // Aborting makes the whole read fail; the flag set just before tells read_all that a range
    // problem was the cause.
    return H5T_CONV_ABORT;
  }
  // Other conversion events, such as lost precision, keep the library's default handling and do
  // not stop the read.
  return H5T_CONV_UNHANDLED;
}

/// Opens dataset `name` and checks its shape; false when it is missing.
bool open_records(const H5::Group& group, const std::string& name, H5::DataSet& dataset,
                  H5::DataSpace& space, hsize_t& n) {
  bool found = false;
  dataset = orvo::io::h5::get_dataset(group, name, found, false);
  if (!found) return false;
  space = dataset.getSpace();
  const int rank = space.getSimpleExtentNdims();
  // Must come before getSimpleExtentDims, which writes one value per dimension while `n` has room
  // for one. A scalar dataset has rank 0 and is refused too.
  if (rank != 1)
    ORVO_RUNTIME_ERROR("Dataset " + name + " has rank " + std::to_string(rank) + ", expected 1.");
  space.getSimpleExtentDims(&n);
  // Runs before the row count is returned, because the callers size their vectors by it straight
  // away.
  orvo::io::h5::check_declared_rows(dataset.getId(), name, n, 1);
  return true;
}

void read_all(const H5::DataSet& dataset, const std::string& name, const H5::DataType& type, void* buffer) {
  bool out_of_range = false;
  H5::DSetMemXferPropList transfer;
  // Without the callback, out-of-range values would be clipped silently, so failing to install it
  // stops the read before it starts. The flag is a local whose address the callback gets, which is
  // enough because the transfer list does not outlive this function.
  if (H5Pset_type_conv_cb(transfer.getId(), refuse_out_of_range, &out_of_range) < 0)
    ORVO_RUNTIME_ERROR("Dataset " + name + " cannot be read: conversion check not available.");
  try {
    dataset.read(buffer, type, H5::DataSpace::ALL, H5::DataSpace::ALL, transfer);
  } catch (const H5::Exception&) {
    // Only a range abort is turned into a message with the dataset's name; other library failures
    // are rethrown with their own type.
    if (out_of_range) ORVO_RUNTIME_ERROR("Dataset " + name + " holds a value out of range.");
    throw;
  }
}

// Reads straight into the result type, which works only for records without pointers into library
// memory. Face and EntityId therefore have readers of their own.
template <typename R>
bool read_plain(const H5::Group& group, const std::string& name, std::vector<R>& records) {
  H5::DataSet dataset;
  H5::DataSpace space;
  hsize_t n = 0;
  if (!open_records(group, name, dataset, space, n)) return false;
  std::vector<R> read(n);
  // An existing dataset with no rows skips the transfer, yet still returns true and leaves the
  // caller with an empty vector.
  if (n != 0) read_all(dataset, name, compound_type(static_cast<const R*>(nullptr)), read.data());
  records = std::move(read);
  return true;
}

}  // namespace

// The template is local to this source, so these overloads are its entry points; the element type
// of `records` decides both the memory type and the record size.
bool read_records(const H5::Group& group, const std::string& name, std::vector<NodeRecord>& records) {
  return read_plain(group, name, records);
}
bool read_records(const H5::Group& group, const std::string& name, std::vector<ElementRecord>& records) {
  return read_plain(group, name, records);
}
bool read_records(const H5::Group& group, const std::string& name,
                  std::vector<PolyhedronRecord>& records) {
  return read_plain(group, name, records);
}
bool read_records(const H5::Group& group, const std::string& name, std::vector<EdgeRecord>& records) {
  return read_plain(group, name, records);
}
bool read_records(const H5::Group& group, const std::string& name,
                  std::vector<TypedEdgeRecord>& records) {
  return read_plain(group, name, records);
}
bool read_records(const H5::Group& group, const std::string& name, std::vector<PlyEdgeRecord>& records) {
  return read_plain(group, name, records);
}
bool read_records(const H5::Group& group, const std::string& name,
                  std::vector<InterfaceEdgeRecord>& records) {
  return read_plain(group, name, records);
}

bool read_records(const H5::Group& group, const std::string& name, std::vector<Face>& records) {
  H5::DataSet dataset;
  H5::DataSpace space;
  hsize_t n = 0;
  if (!open_records(group, name, dataset, space, n)) return false;
  std::vector<Face> faces(n);
  if (n != 0) {
    const H5::CompType type = compound_type(static_cast<const FaceRecord*>(nullptr));
    std::vector<FaceRecord> read(n);
    // Declared after `read`, so it is destroyed first, while the records it refers to still exist.
    // Creating it before the transfer means it also runs when the read or a check below throws;
    // untouched records still hold {0, nullptr}.
    const orvo::io::h5::VlenReclaim reclaim(type, space, read.data());
    read_all(dataset, name, type, read.data());
    for (hsize_t i = 0; i < n; ++i) {
      const FaceRecord& r = read[i];
      Face& face = faces[i];
      face.vertex_descriptor = r.vertex_descriptor;
      face.label = r.label;
      face.orientation = r.orientation;
      const int* values = static_cast<const int*>(r.nodes.p);
      // An empty face has length 0, so the loop below does not run and `values` is not
      // dereferenced, even if it is null.
      face.nodes.reserve(r.nodes.len);
      for (std::size_t k = 0; k < r.nodes.len; ++k) {
        // Checked before the cast, which would turn -1 into 4294967295 with a 32-bit unsigned.
        if (values[k] < 0)
          ORVO_RUNTIME_ERROR("Dataset " + name + " record " + std::to_string(i) + " has node number " +
                             std::to_string(values[k]) + ", expected 0 or more.");
        face.nodes.push_back(static_cast<unsigned>(values[k]));
      }
    }
  }
  records = std::move(faces);
  return true;
}

bool read_records(const H5::Group& group, const std::string& name, std::vector<EntityId>& records,
                  bool with_type_id) {
  H5::DataSet dataset;
  H5::DataSpace space;
  hsize_t n = 0;
  if (!open_records(group, name, dataset, space, n)) return false;
  std::vector<EntityId> ids(n);
  if (n != 0) {
    // The same flag must describe the dataset being read: it decides whether "type_id" is part of
    // the requested compound at all.
    const H5::CompType type = compound_type(static_cast<const EntityIdRecord*>(nullptr), with_type_id);
    std::vector<EntityIdRecord> read(n);
    const orvo::io::h5::VlenReclaim reclaim(type, space, read.data());
    read_all(dataset, name, type, read.data());
    for (hsize_t i = 0; i < n; ++i) {
      // Building a std::string from a null pointer is undefined, so this has to precede the copy
      // below. An empty string is not null and is accepted.
      if (read[i].id == nullptr)
        ORVO_RUNTIME_ERROR("Dataset " + name + " record " + std::to_string(i) + " has no id.");
      // The characters are copied into the std::string here, so the result stays valid after
      // `reclaim` gives the library's buffers back.
      ids[i] = EntityId{read[i].vertex_descriptor, read[i].type_id, read[i].id};
    }
  }
  records = std::move(ids);
  return true;
}

}  // namespace tamrel::io::h5
