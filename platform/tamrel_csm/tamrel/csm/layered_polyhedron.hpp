#pragma once
/// A layered solid of arbitrary shape, given by its own faces.

#include <cstdint>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "tamrel/csm/element.hpp"

namespace tamrel::csm {

struct FaceOrientationEnum {
  enum type { UNDEFINED = 0, BOTTOM = 1, TOP = 2, SIDE = 3 };
};

/// One face of a polyhedron: its orientation and its node positions into
/// the element's node list, counter-clockwise seen from outside.
struct PolyhedronFace {
  PolyhedronFace(FaceOrientationEnum::type orientation, const std::vector<unsigned>& nodes)
      : orientation(orientation), nodes(nodes) {}
  FaceOrientationEnum::type orientation;
  std::vector<unsigned> nodes;
};

/// Its node count is one more than the largest position its faces use. The
/// normal and first axis that the solid-model generation stores are used
/// when set (non-zero); otherwise they follow from the nodes as for the
/// other layered solids. Volumes come from the faces (divergence theorem
/// over triangle fans around each face's centre), so faces must be closed
/// and oriented outwards. Mid-side nodes cannot be told apart from corners
/// here: centre and edge lengths use every node.
///
/// Points: one per position, at the centre of the bottom and of the top faces.
class LayeredPolyhedron : public LayeredNumIntElement {
public:
  explicit LayeredPolyhedron(std::uint32_t label = 0);
  static constexpr entity_base::id_type type() { return entity_base::LAYERED_POLYHEDRON; }
  static constexpr bool is(entity_base::id_type id) { return id == entity_base::LAYERED_POLYHEDRON; }

  const std::vector<PolyhedronFace>& polyhedron_faces() const { return faces_; }
  /// Replaces the faces. A face with fewer than 3 nodes raises the
  /// assertion error and leaves the faces as they were.
  void polyhedron_faces(const std::vector<PolyhedronFace>& faces);
  /// Orientation of face `i`; an index beyond the faces raises the assertion error.
  FaceOrientationEnum::type face_orientation(unsigned i) const;

  using LayeredNumIntElement::normal;
  const orvo::linalg::Vector3& normal() const { return normal_; }
  void normal(const orvo::linalg::Vector3& value) { normal_ = value; }
  const orvo::linalg::Vector3& x_dir() const { return x_dir_; }
  void x_dir(const orvo::linalg::Vector3& value) { x_dir_ = value; }
  void has_midside_nodes(bool value) { has_midside_nodes_ = value; }

  unsigned num_nodes() const override { return num_nodes_; }
  unsigned num_corner_nodes() const override {
    return has_midside_nodes_ ? num_nodes_ / 2 : num_nodes_;
  }
  bool has_midside_nodes() const override { return has_midside_nodes_; }
  const FaceTable& faces() const override { return positions_; }

  orvo::linalg::Vector3 center(const NodePointers& nodes) const override;
  double average_edge_length(const NodePointers& nodes) const override;
  std::vector<orvo::linalg::Vector3> integration_points(const NodePointers& nodes) const override;
  orvo::linalg::Vector3 normal(const NodePointers& nodes) const override;
  /// Mean of the bottom and the top faces' areas.
  double area(const NodePointers& nodes) const override;
  orvo::linalg::Matrix3 coordinate_system(const NodePointers& nodes) const override;
  /// The volume shared out in proportion to the ply thicknesses.
  double ply_volume(const NodePointers& nodes, const std::vector<double>& ply_thicknesses,
                    unsigned i) const override;
  /// On the line from the bottom to the top face centre, at the ply's mid-height.
  orvo::linalg::Vector3 ply_cog(const NodePointers& nodes, const std::vector<double>& ply_thicknesses,
                                unsigned i) const override;
  using LayeredNumIntElement::ply_cog;
  using LayeredNumIntElement::ply_volume;
  double volume(const NodePointers& nodes) const override;
  double geometric_thickness(const NodePointers& nodes) const override;
  /// Positive when the faces enclose a positive volume.
  JacobianTest jacobian_test(const NodePointers& nodes) const override;

private:
  orvo::linalg::Vector3 faces_center(const NodePointers& nodes, FaceOrientationEnum::type which) const;
  double faces_area(const NodePointers& nodes, FaceOrientationEnum::type which) const;

  std::vector<PolyhedronFace> faces_;
  FaceTable positions_;
  unsigned num_nodes_ = 0;
  orvo::linalg::Vector3 normal_ = orvo::linalg::Vector3::Zero();
  orvo::linalg::Vector3 x_dir_ = orvo::linalg::Vector3::Zero();
  bool has_midside_nodes_ = false;
};

}  // namespace tamrel::csm
