#pragma once
/// Shapes of solids whose top corners partly come down onto their bottom
/// corners: the faces that keep an area, and the homogeneous elements that
/// fill them.

#include <array>
#include <cstdint>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "tamrel/csm/layered_polyhedron.hpp"

namespace tamrel::csm::solid_model::detail {

struct CollapsedShape {
  /// The distinct nodes: the bottom corners, then the top corners that do
  /// not coincide with the corner below them, in corner order.
  std::vector<std::uint64_t> nodes;
  std::vector<PolyhedronFace> faces;
};

/// `corners`: the n bottom corners, then the n top ones (n = 3 or 4), some
/// top corners equal to the bottom corner below.
CollapsedShape collapsed_polyhedron(const std::vector<std::uint64_t>& corners, std::size_t n);

/// One homogeneous element filling part of a collapsed solid: its type and
/// its nodes as positions into the solid's corner list (bottom, then top).
struct SolverPiece {
  entity_base::id_type type;
  std::vector<unsigned> corners;
};

/// The pieces filling a solid of n corners (3 or 4) whose top corners
/// listed in `collapsed` coincide with the bottom ones: a single `Prism6N`
/// for a wedge of a four-cornered solid, otherwise the tetrahedra of a
/// split of the solid whose volume at `points` (bottom, then top corners)
/// is positive.
std::vector<SolverPiece> solver_pieces(std::size_t n, const std::vector<bool>& collapsed,
                                       const std::vector<orvo::linalg::Vector3>& points);

}  // namespace tamrel::csm::solid_model::detail
