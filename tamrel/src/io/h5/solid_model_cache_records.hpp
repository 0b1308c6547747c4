#pragma once
/// Records of a cached solid mesh and their whole-dataset reader.
///
/// Each record is the memory image one dataset is read into: the library
/// matches compound members by name and converts each stored member to the
/// type here, so writers may add members or store them in another order.
/// The layouts are fixed by the stored files and checked below.

#include <H5Cpp.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tamrel::io::h5 {

struct NodeRecord {
  std::uint64_t vertex_descriptor = 0;
  std::uint64_t unused_ = 0;
  std::uint32_t label = 0;
  double coords0 = 0.0, coords1 = 0.0, coords2 = 0.0;
};

struct ElementRecord {
  std::uint64_t vertex_descriptor = 0;
  std::int32_t type_id = 0;
  std::uint32_t unused_ = 0;
  std::uint32_t label = 0;
};

struct PolyhedronRecord {
  std::uint64_t vertex_descriptor = 0;
  std::int32_t type_id = 0;
  std::uint32_t unused_ = 0;
  std::uint32_t label = 0;
  double n0 = 0.0, n1 = 0.0, n2 = 0.0;
  double x0 = 0.0, x1 = 0.0, x2 = 0.0;
  std::uint16_t has_midside_nodes = 0;
};

struct FaceRecord {
  std::uint64_t vertex_descriptor = 0;
  std::uint64_t unused_ = 0;
  std::uint32_t label = 0;
  std::uint32_t unused2_ = 0;
  std::int32_t orientation = 0;
  hvl_t nodes{0, nullptr};
};

struct EntityIdRecord {
  std::uint64_t vertex_descriptor = 0;
  std::int32_t type_id = 0;
  std::uint32_t unused_ = 0;
  std::uint64_t unused2_ = 0;
  char* id = nullptr;
};

struct EdgeRecord {
  std::uint64_t source = 0;
  std::uint64_t target = 0;
};

struct TypedEdgeRecord {
  std::uint64_t source = 0;
  std::uint64_t target = 0;
  std::int32_t type_id = 0;
};

struct PlyEdgeRecord {
  std::uint64_t source = 0;
  std::uint64_t target = 0;
  double design_angle = 0.0;
  double rel_draping_angle_1 = 0.0;
  double rel_draping_angle_2 = 0.0;
  double design_thickness = 0.0;
  double rel_draping_thickness = 0.0;
  std::uint16_t element_normal = 0;
  std::uint32_t obj_index = 0;
};

struct InterfaceEdgeRecord {
  std::uint64_t source = 0;
  std::uint64_t target = 0;
  std::uint16_t element_normal = 0;
  std::uint16_t open_area = 0;
};

/// A face with its node numbers copied out of the library's memory.
struct Face {
  std::uint64_t vertex_descriptor = 0;
  std::uint32_t label = 0;
  std::int32_t orientation = 0;
  std::vector<unsigned> nodes;
};

/// An entity record with its id copied out of the library's memory.
struct EntityId {
  std::uint64_t vertex_descriptor = 0;
  std::int32_t type_id = 0;
  std::string id;
};

/// Compound memory types of the records. `with_type_id` false leaves
/// "type_id" out, for datasets that do not store it.
H5::CompType compound_type(const NodeRecord*);
H5::CompType compound_type(const ElementRecord*);
H5::CompType compound_type(const PolyhedronRecord*);
H5::CompType compound_type(const FaceRecord*);
H5::CompType compound_type(const EntityIdRecord*, bool with_type_id = true);
H5::CompType compound_type(const EdgeRecord*);
H5::CompType compound_type(const TypedEdgeRecord*);
H5::CompType compound_type(const PlyEdgeRecord*);
H5::CompType compound_type(const InterfaceEdgeRecord*);

/// Reads dataset `name` of `group` whole into `records`, in one read. A
/// missing dataset returns false and leaves `records` alone. A dataset of
/// rank other than 1, a stored value outside its member's type, a negative
/// face node number or a null id throws `orvo::runtime_error` naming the
/// dataset; a stored layout the library cannot convert throws its exception.
bool read_records(const H5::Group& group, const std::string& name, std::vector<NodeRecord>& records);
bool read_records(const H5::Group& group, const std::string& name, std::vector<ElementRecord>& records);
bool read_records(const H5::Group& group, const std::string& name,
                  std::vector<PolyhedronRecord>& records);
bool read_records(const H5::Group& group, const std::string& name, std::vector<Face>& records);
bool read_records(const H5::Group& group, const std::string& name, std::vector<EntityId>& records,
                  bool with_type_id = true);
bool read_records(const H5::Group& group, const std::string& name, std::vector<EdgeRecord>& records);
bool read_records(const H5::Group& group, const std::string& name,
                  std::vector<TypedEdgeRecord>& records);
bool read_records(const H5::Group& group, const std::string& name, std::vector<PlyEdgeRecord>& records);
bool read_records(const H5::Group& group, const std::string& name,
                  std::vector<InterfaceEdgeRecord>& records);

}  // namespace tamrel::io::h5
