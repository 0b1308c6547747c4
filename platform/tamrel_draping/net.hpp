#pragma once
/// Stand-in for the draping solver: a kinematic pin-jointed net (fishnet)
/// laid over the input mesh, cell size h = MeshSize.
///
/// Surface. Each element is flat facets between its corner nodes (3, 4, 6
/// and 8 nodes; mid-side nodes are not used); a quadrilateral is four
/// triangles about the mean of its corners (a diagonal split would break
/// the mesh's symmetry). The element holding the point
/// of the surface closest to the seed point is turned to the draping
/// normal's side and the others follow it across shared edges. Distances
/// and angles are those of the surface: a path is straight in the unfolding
/// of the facets it crosses; a path meeting a mesh vertex leaves it with
/// equal angles on both sides (so paths along symmetry lines stay there).
///
/// Skirt. Beyond each boundary edge the surface goes on as a band 2h wide
/// in the plane of its facet, its sides along the mean outward normal of
/// the boundary edges at each boundary node (mitred, at most 4h out), each
/// band four triangles about its centre and joined to its neighbours. Net
/// nodes may lie on the skirt, so every cell overlapping the mesh is
/// complete; on a developable mesh the skirt develops with it. A path
/// leaving the skirt's outer edge ends there: the node is not built.
///
/// Net. The seed node is the closest point of the mesh to the seed point.
/// Two generators leave it both ways: the warp along the draping direction
/// laid into the seed facet (fabric u), the weft along normal x u (fabric
/// v), a node every h; at a mesh vertex the four leave a quarter of the
/// angle about the vertex apart. Cells grow quadrant by quadrant, row by
/// row from the generators; a net line that ends before the span of the
/// generators does (the mesh goes on past a generator's end) is continued
/// straight by a path of length h, like a generator. Then any cell with
/// three nodes gets its fourth, until none is left. A new node x of a cell
/// with known neighbours p and q (o the corner opposite x):
///  - first guess: p and q laid into o's facet plane along the net edges
///    o-p, o-q (their directions at o and their lengths), the intersection
///    of the circles of radius h about them away from o, and the directions
///    from p and q towards it carried into their facets;
///  - x is where the surface circles of radius h about p and q meet: two
///    paths of length h from p and q are turned (Newton steps) until their
///    ends coincide to 1e-13 h (with (1, 0, 0): or to sixteen units of
///    rounding of their largest coordinate where that is coarser, as a
///    fine net or a part far from the origin cannot resolve 1e-13 h); at
///    most 12 steps, after which ends within 1e-9 h still count. Symmetric
///    in p and q; on a developable mesh the first guess is already exact.
///    With (1, 0, 0), where the first two paths end in one facet, the
///    facets each crossed are unfolded into that facet's plane, and the
///    circles meet there exactly; that node is taken without Newton steps
///    when the turned paths cross the same facet edges, inside, and end
///    inside the same facet (so walks along them would end there too).
/// The edge directions at x are the paths' directions where they end, at p
/// and q where they start; the warp and weft tangents of a node are the
/// unit sums of its edges' directions (the edges behind it reversed).
///
/// Locking. A cell is not built, nor any node it would have given, when
/// its shear (90 degrees less the angle between its edges at o, or at x)
/// reaches 80 degrees, when its circles do not meet, or when a path does
/// not arrive within a bound on the facets it crosses. A node beyond the
/// skirt is not built either, but its cell does not count as locked.
///
/// Coefficients k = (DrapingCoefficient k0, k1, k2), three non-negative
/// values, not all 0, normalised by their sum (so only ratios matter). The
/// node x minimises
///   E = k0 [(la - h)^2 + (lb - h)^2] / h^2 + k1 sin^2(g) + k2 (sin^2(ba) + sin^2(bb))
/// with la, lb the lengths of the paths from p and q to it, g the shear at
/// x (between the paths' ends) and ba, bb the turns at p and q of the net
/// lines arriving there and leaving along the paths; every term is
/// measured on the surface. k0 keeps the fibres inextensible (the classic
/// net); k1 lets them stretch to hold the cells square (the mean shear
/// falls); k2 lets them stretch to keep the lines straight (the turns
/// fall). (1, 0, 0) is the classic net, built without iteration; otherwise
/// a few damped least-squares steps over the path from p (its turn, at
/// most 0.1 rad, and its length, within 10 % of h; the path from q aimed
/// at its end) start from the classic node; where the classic node is
/// already the minimum (a developable mesh) it is kept exactly.
///
/// Per element: the warp and weft tangents at the net nodes (unit sums of
/// their edges' directions) are carried into the element's plane (the
/// rotation between the facet normals) and interpolated bilinearly at the
/// element's centre within the cell holding it. Fibre f and transverse t
/// are unit, in the plane, t on the side of n x f, not orthogonal where
/// sheared: shear g = asin(f.t). Relative thickness conserves the areal
/// mass: r = (1 / cos g) (h / lw) (h / lf), lw and lf the cell's warp and
/// weft spacings interpolated at the centre (both h for (1, 0, 0)).
/// An element whose centre lies in no cell (beyond the boundary, past
/// locked cells) takes f and t of the nearest reached element (by centre,
/// the lower label on a tie) laid into its plane, and r = 1; one warning
/// names their count: "Draping <name>: <k> of <n> elements lie outside the
/// draping net (boundary or locked cells); they keep the nearest draped
/// element's directions and relative thickness 1."
///
/// Flat wrap: the mesh's longest boundary loop, its nodes numbered 1..m in
/// loop order (counter-clockwise about the seed normal, from the boundary
/// node of the lowest label), each at its fabric coordinates less those of
/// the seed element's centre. A point's fabric coordinates are those of
/// the nearest net node on the mesh, (i h, j h), plus the surface path from
/// it to the point resolved along the node's warp and weft: within a cell
/// that is ((i + s) h, (j + t) h) on a developable mesh, and beyond the net
/// an extrapolation of the nearest node's map. Where that path cannot be
/// found, the bilinear map of the cell holding the point, or of the cell
/// nearest to it, gives them.
///
/// Limits: at most 4e6 cells, estimated as area / h^2 before building.
///
/// Refusals (false, "" and one warning "Draping failed: <reason>."): a text
/// the reader refuses (its line and field), no element, an element of
/// another node count, a degenerate element, an edge shared by three or
/// more elements, invalid coefficients, a mesh size not positive or too
/// fine, a seed point farther from the surface than the larger of h and the
/// mesh's average edge length, elements sharing no edge with the seed's
/// part of the mesh, a draping direction along the normal, and a value that
/// turns out not finite.
///
/// This header is the net itself, for the text layer (drape.cpp), tests,
/// benchmarks and fuzzing; `tamrel::draping::drape` is the text interface.

#include <cstddef>
#include <string>
#include <vector>

#include "surface.hpp"
#include "tamrel/io/draping_input.hpp"

namespace tamrel::draping::detail {

/// The bounds of one draping.
struct NetLimits {
  /// A cell whose shear would reach this many degrees is not built.
  double shear_limit_deg = 80.0;
  /// Net nodes may lie this many mesh sizes beyond the mesh boundary.
  double skirt_cells = 2.0;
  /// Largest number of cells, estimated from the area before building.
  double max_cells = 4.0e6;
};

/// The draping of one element.
struct ElementDrape {
  unsigned int label = 0;
  Vector3 normal = Vector3::Zero();      // unit, on the draping normal's side
  Vector3 fibre = Vector3::Zero();       // unit, in the element's plane
  Vector3 transverse = Vector3::Zero();  // unit, in the plane, on the side of normal x fibre
  double shear = 0.0;                    // radians: asin(fibre . transverse)
  double rel_thickness = 1.0;
  bool reached = false;                  // false: directions taken from the nearest reached element
};

/// A node of the net: warp index i, weft index j, at (i h, j h) in the fabric.
struct NetNode {
  int i = 0, j = 0;
  Vector3 position = Vector3::Zero();
  std::size_t facet = 0;
  double off = 0.0;  // > 0: on the skirt beyond the mesh boundary (the length walked there)
  Vector3 direction[4] = {Vector3::Zero(), Vector3::Zero(), Vector3::Zero(), Vector3::Zero()};  // +i, +j, -i, -j
  double length[4] = {0.0, 0.0, 0.0, 0.0};  // the net edges' lengths; 0 where there is no edge
};

/// A flat-wrap node: its place in the boundary loop and fabric coordinates.
struct FlatWrapNode {
  unsigned int node = 0;  // mesh node label
  double u = 0.0, v = 0.0;
};

struct NetResult {
  std::vector<ElementDrape> elements;  // ascending labels, as the input lists them
  std::vector<NetNode> nodes;
  std::vector<std::pair<int, int>> cells;  // lowest corner (i, j) of every complete cell, ascending
  std::size_t locked_cells = 0;
  std::vector<FlatWrapNode> flat_wrap;  // the boundary loop, counter-clockwise, from its lowest label
  std::size_t unreached = 0;
  std::vector<std::string> warnings;
  std::size_t walks = 0, walk_steps = 0;  // surface walks taken, and the facets they stepped across
};

/// Drapes the mesh of `input`. Throws `DrapingFailure` on bad input.
NetResult drape_net(const io::DrapingInputData& input, const NetLimits& limits = {});

/// The reason `drape_net` refuses the coefficients, or "" for valid ones.
std::string coefficient_problem(const std::vector<double>& coefficients);

}  // namespace tamrel::draping::detail
