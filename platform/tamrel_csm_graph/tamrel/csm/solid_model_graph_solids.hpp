#pragma once
/// One description of a layered solid that the extrusion, the solver
/// elements and the cut-off share: its corners as a column pair per shell
/// corner, and for quadratic solids one mid-side node per solid edge. From
/// it follow the element that carries the solid (a layered hexahedron or
/// prism, or a layered polyhedron where top corners came down onto bottom
/// ones) and the homogeneous elements that fill it.

#include <cstdint>
#include <utility>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "tamrel/csm/layered_polyhedron.hpp"
#include "tamrel/csm/solid_model_graph_shapes.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm::solid_model::detail {

/// Corner pairs of the edges of a solid of n corners (3 or 4), in the order
/// the 15- and 20-node elements number their mid-side nodes: the bottom
/// edges, the top edges, then the vertical edges.
const std::vector<std::pair<unsigned, unsigned>>& solid_edges(std::size_t n);

struct SolidNodes {
  std::size_t n = 0;
  /// The n bottom corners, then the n top ones; a top corner that came down
  /// onto its bottom corner is that node again.
  std::vector<std::uint64_t> corners;
  /// Quadratic solids: per edge of `solid_edges(n)` its mid-side node, null
  /// where the edge has no length (a collapsed vertical edge). Empty for
  /// linear solids.
  std::vector<std::uint64_t> midsides;

  bool quadratic() const { return !midsides.empty(); }
  bool collapsed(std::size_t k) const { return corners[k] == corners[k + n]; }
  std::size_t collapsed_count() const;
};

/// The element that carries a solid with at least one standing corner: a
/// `LayeredHexa8N`, `LayeredPrism6N`, `LayeredHexa20N` or `LayeredPrism15N`
/// on the element's node order when no corner collapsed, otherwise a
/// `LayeredPolyhedron` on its distinct corners (bottom ones, then the
/// standing top ones) followed, when quadratic, by the mid-side nodes of the
/// edges keeping a length in edge order; its faces alternate corner and
/// mid-side positions then.
struct SolidShape {
  entity_base::id_type type = entity_base::LAYERED_POLYHEDRON;
  std::vector<std::uint64_t> nodes;
  std::vector<PolyhedronFace> faces;  // polyhedra only
};
SolidShape solid_shape(const SolidNodes& solid);

/// Reads a layered hexahedron, prism or polyhedron back into its corners
/// and mid-side nodes; the polyhedron's corners come from its bottom face
/// (corners in reverse order from corner 0) and its top face (in order).
/// Anything else raises the runtime error naming `function`.
SolidNodes solid_nodes(const ModelGraph& g, std::uint64_t el, const char* function);

/// The homogeneous elements that fill a solid: one element of its own shape
/// (`Hexa8N`, `Prism6N`, `Hexa20N`, `Prism15N`) when no corner collapsed,
/// otherwise the pieces of `solver_pieces`, quadratic ones as `Prism15N` or
/// `Tetra10N`. A piece node is a position: below 2n a corner, then one per
/// solid edge (its mid-side node), then one per entry of `midpoints`: new
/// nodes halfway between two corners, where a piece edge is no solid edge.
struct Decomposition {
  std::vector<SolverPiece> pieces;
  std::vector<std::pair<unsigned, unsigned>> midpoints;
};
Decomposition decomposition(const SolidNodes& solid, const std::vector<orvo::linalg::Vector3>& corner_points);

/// Adds the solver elements of `decomposition` below `layered` (edge 120),
/// labels from `element_label`, new mid-point nodes labelled from
/// `node_label`; returns the new elements.
std::vector<std::uint64_t> add_solver_elements(ModelGraph& g, std::uint64_t layered, const SolidNodes& solid,
                                               std::uint32_t& element_label, std::uint32_t& node_label);

/// The element's nodes become `nodes`, in that order; its other edges stay.
void relink_nodes(ModelGraph& g, std::uint64_t el, const std::vector<std::uint64_t>& nodes);

}  // namespace tamrel::csm::solid_model::detail
