/*
 * Works out what is left of a three- or four-cornered solid once some top corners coincide with
 * the bottom corners below them. One half merges equal corners and rewrites the uncollapsed
 * element's face table on the distinct nodes; the other fills the same solid with a prism or
 * tetrahedra. The two number differently: faces hold positions in the merged node list, pieces
 * hold positions in the full list of 2n corners.
 */
#include "tamrel/csm/solid_model_graph_shapes.hpp"

#include <algorithm>

#include "tamrel/csm/element_kind.hpp"

namespace tamrel::csm::solid_model::detail {

CollapsedShape collapsed_polyhedron(const std::vector<std::uint64_t>& corners, std::size_t n) {
  CollapsedShape out;
  std::vector<unsigned> position(corners.size());
  for (std::size_t c = 0; c < corners.size(); ++c) {
    const auto found = std::find(out.nodes.begin(), out.nodes.end(), corners[c]);
    // Taken before the push: for a new node the distance to the end is the index it is about to
    // get, and the push may invalidate the iterator.
    position[c] = static_cast<unsigned>(found - out.nodes.begin());
    if (found == out.nodes.end()) out.nodes.push_back(corners[c]);
  }
  const auto& table = element_kind(n == 4 ? entity_base::HEXA8N : entity_base::PRISM6N).faces;
  for (std::size_t f = 0; f < table.size(); ++f) {
    std::vector<unsigned> face;
    // Merged neighbours are written once. A side over corners 0, 1, 5, 4 with both tops collapsed
    // reads 0, 1, 1, 0, shrinks to 0, 1 and is dropped; with one top collapsed it stays as a
    // triangle.
    for (const unsigned c : table[f])
      if (face.empty() || face.back() != position[c]) face.push_back(position[c]);
    while (face.size() > 1 && face.front() == face.back()) face.pop_back();
    if (face.size() < 3) continue;
    const auto orientation = f == 0 ? FaceOrientationEnum::BOTTOM
                                    : (f + 1 == table.size() ? FaceOrientationEnum::TOP : FaceOrientationEnum::SIDE);
    out.faces.emplace_back(orientation, face);
  }
  return out;
}

namespace {

double signed_volume(const std::vector<orvo::linalg::Vector3>& p, const std::array<unsigned, 4>& t) {
  return (p[t[1]] - p[t[0]]).dot((p[t[2]] - p[t[0]]).cross(p[t[3]] - p[t[0]])) / 6.0;
}

}  // namespace

std::vector<SolverPiece> solver_pieces(std::size_t n, const std::vector<bool>& collapsed,
                                       const std::vector<orvo::linalg::Vector3>& points) {
  std::vector<SolverPiece> out;
  if (n == 4) {
    std::vector<unsigned> down;
    for (unsigned c = 0; c < 4; ++c)
      if (collapsed[c]) down.push_back(c);
    if (down.size() == 2 && (down[1] - down[0] == 1 || down[1] - down[0] == 3)) {
      // The top face comes down to the bottom along one side: the two
      // triangles at the wedge's ends, each from a free bottom corner up and
      // over to the collapsed corner beside it, run counter-clockwise seen
      // along the wedge, as a prism's bottom must.
      const unsigned q = down[1] - down[0] == 1 ? down[0] : down[1];
      // With corners 1 and 2 collapsed, q = 1 gives the prism 0, 4, 1, 3, 7, 2. The pair 0 and 3
      // differs by 3 and wraps round: q = 3, c2 = 0.
      const unsigned f1 = (q + 3) % 4, c1 = q, c2 = (q + 1) % 4, f2 = (q + 2) % 4;
      out.push_back({entity_base::PRISM6N, {f1, f1 + 4, c1, f2, f2 + 4, c2}});
      return out;
    }
  }
  // Six tetrahedra fanned round the diagonal from corner 0 to corner 6.
  static const std::vector<std::array<unsigned, 4>> hexa_split = {
      {0, 1, 2, 6}, {0, 2, 3, 6}, {0, 3, 7, 6}, {0, 7, 4, 6}, {0, 4, 5, 6}, {0, 5, 1, 6}};
  static const std::vector<std::array<unsigned, 4>> prism_split = {{0, 1, 2, 3}, {1, 2, 3, 4}, {2, 3, 4, 5}};
  const auto& split = n == 4 ? hexa_split : prism_split;
  // A collapsed top corner stands for its bottom corner.
  auto at = [&](unsigned c) { return c >= n && collapsed[c - n] ? c - static_cast<unsigned>(n) : c; };
  double size = 0.0;
  for (std::size_t c = 1; c < points.size(); ++c) size = std::max(size, (points[c] - points[0]).norm());
  // Scales with the cube of the solid's extent, so the volume test does not depend on the length
  // unit.
  const double tolerance = 1e-12 * size * size * size;
  for (const auto& t : split) {
    const std::array<unsigned, 4> tet = {at(t[0]), at(t[1]), at(t[2]), at(t[3])};
    // A tetrahedron naming one corner twice after the collapse has no volume and drops out here.
    if (signed_volume(points, tet) > tolerance) out.push_back({entity_base::TETRA4N, {tet[0], tet[1], tet[2], tet[3]}});
  }
  return out;
}

}  // namespace tamrel::csm::solid_model::detail
