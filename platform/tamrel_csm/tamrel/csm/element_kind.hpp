#pragma once
/// The per-kind table of the element classes: node, corner, face and point
/// counts, the face table, the cell-type code and the reference shape that
/// maps the element's geometry.
///
/// Conventions shared by every kind:
/// - corner nodes first, then mid-side nodes; face positions index that order;
/// - faces are listed counter-clockwise seen from outside; solids and
///   interface elements list their bottom face first and their top face last;
/// - 6- and 8-node faces alternate corner and mid-side nodes, starting with
///   a corner;
/// - solids number their bottom corners counter-clockwise seen from above,
///   then the top corners in the same order, so that the natural zeta axis
///   runs from bottom to top and a well-shaped element has det J > 0.
/// Integration points are counted per through-thickness position (layered
/// shells: bottom, middle, top; layered solids: bottom, top, and a middle
/// position for the 15-node prism); points per layer = points per position x
/// positions.

#include <cstdint>
#include <string>
#include <vector>

#include "tamrel/csm/element_shape.hpp"
#include "tamrel/csm/entity_base.hpp"

namespace tamrel::csm {

using FaceTable = std::vector<std::vector<unsigned>>;

struct ElementKind {
  entity_base::id_type id;
  std::string name;
  /// VTK's cell-type number where VTK has the cell, 0 otherwise.
  std::uint8_t cell_type;
  unsigned num_nodes;
  unsigned num_corner_nodes;
  bool has_midside_nodes;
  FaceTable faces;
  /// Corner-to-corner edges (pairs of node positions), each once.
  std::vector<std::pair<unsigned, unsigned>> edges;
  unsigned num_int_points;
  unsigned num_positions;
  /// Reference shape of the geometry and, per shape node, the element node
  /// that feeds it (pyramids repeat the apex: a collapsed hexahedron).
  shape::Shape geometry;
  std::vector<unsigned> geometry_nodes;
  /// Natural coordinates of the points of one layer, position by position.
  std::vector<shape::Vector3> points;
  /// Natural coordinates at which the Jacobian test also checks det J.
  std::vector<shape::Vector3> check_corners;
  /// Extrapolation of one station to the nodes: `num_nodes` rows of
  /// `num_int_points` weights, row-major. Empty where the station's points
  /// cannot carry the corner shape: every node then takes the station mean.
  std::vector<double> node_weights;

  unsigned num_gauss_points() const { return num_int_points * num_positions; }
};

/// The kind of an element type id; throws `std::out_of_range` naming the id
/// for an id that is no element kind (the polyhedron included: its faces
/// are its own).
const ElementKind& element_kind(entity_base::id_type id);

/// Corner-to-corner edges of a face table, each once, in order of appearance.
std::vector<std::pair<unsigned, unsigned>> corner_edges(const FaceTable& faces,
                                                        unsigned num_corner_nodes);

}  // namespace tamrel::csm
