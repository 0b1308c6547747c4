#pragma once
/// The draped surface: the mesh's elements as flat triangular facets, and
/// straight walks across them (straight in the unfolding of the facets a
/// walk crosses), which is how the net measures distances and angles.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Geometry>

#include "orvo/linalg/vector.hpp"
#include "tamrel/io/draping_input.hpp"

namespace tamrel::draping::detail {

using orvo::linalg::Matrix3;
using orvo::linalg::Vector3;

/// Bad input: the reason ends up in "Draping failed: <reason>.".
class DrapingFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A mesh element as the surface sees it.
struct SurfaceElement {
  unsigned int label = 0;
  unsigned int corners[4] = {0, 0, 0, 0};  // corner node labels, in the input's order
  std::size_t n_corners = 0;
  Vector3 centre = Vector3::Zero();   // as the element class gives it
  Vector3 normal = Vector3::Zero();   // unit, turned to the draping normal's side
  bool flipped = false;               // corners run clockwise about `normal`
  std::size_t first_facet = 0, n_facets = 0;
};

/// A facet: three points counter-clockwise about its unit normal. Indices
/// are 32 bits wide: a facet is read at every walk step, and a compact one
/// keeps the surface of a fine mesh in cache (the surface refuses meshes
/// too large for them).
struct Facet {
  std::uint32_t v[3];          // indices into `Surface::points`
  std::int32_t neighbour[3];   // facet across edge k (v[k] -> v[k+1]), or -1 on the boundary
  Vector3 normal;
  std::uint32_t element;  // index into `Surface::elements` (of the boundary facet, for a skirt facet)
  bool skirt = false;     // beyond the mesh: a flat continuation of a boundary facet
};

/// Where a walk ended, and how it carried directions along.
struct WalkEnd {
  Vector3 point = Vector3::Zero();
  std::size_t facet = 0;
  Vector3 direction = Vector3::Zero();  // the walk's direction at its end, in the end facet's plane
  double off_length = 0.0;              // length walked on the skirt
  bool beyond = false;                  // the walk left the skirt's outer edge
  bool arrived = false;                 // false: the facet count bound was hit
};

/// A walk laid flat: the facets it crossed unfolded into the plane of its
/// start, the start at the origin and the walk along the first axis. A path
/// from the same start turned a little that crosses each recorded edge
/// inside, in turn, and ends inside the end facet crosses the same facets,
/// and its end is the recorded end turned about the start: the unfolding is
/// an isometry, so a walk need not be repeated to find it.
struct WalkTrace {
  static constexpr std::size_t max_edges = 24;
  bool usable = false;  // false: the walk met a vertex, the skirt, or more edges than are kept
  std::size_t n_edges = 0;
  Eigen::Vector2d start_corner[3], end_corner[3];
  Eigen::Vector2d edge[max_edges][2];  // each crossed edge's end points, in the order crossed

  /// Whether a path from the origin to `end` (near the recorded end) crosses
  /// the same facets, clear of their vertices by a margin far above rounding.
  bool holds(const Eigen::Vector2d& end) const;
};

class Surface {
 public:
  /// Builds the facets and checks the mesh: node counts, degenerate
  /// elements, edges of three or more elements.
  Surface(const io::DrapingInputData& input);

  /// Orients the elements consistently, the part holding `seed_facet` to the
  /// side of `normal`, and refuses a mesh that is not one connected part.
  void orient(std::size_t seed_facet, const Vector3& normal);

  /// The closest point of the surface to `p`, the lowest facet on a tie.
  std::pair<std::size_t, Vector3> closest_point(const Vector3& p) const;

  /// Adds the skirt: beyond each boundary edge a band of the given width
  /// in the plane of its facet, its sides along the mean outward normal
  /// of the boundary edges at each boundary node, each band four triangles
  /// about its centre, joined to its neighbours.
  void add_skirt(double width);

  /// Walks `length` from `point` on `facet` along the unit `direction` in
  /// its plane; `start_off` starts the count of length walked on the skirt.
  /// Walks keep what they measure on the facets they cross for the next
  /// ones: a surface serves one thread at a time.
  /// `trace`, when given, receives the walk laid flat. `start_vertex`, when
  /// not `unknown_vertex`, is what `vertex_at(facet, point)` gives: a caller
  /// starting many walks from one point finds it once.
  static constexpr long unknown_vertex = -2;
  WalkEnd walk(std::size_t facet, const Vector3& point, const Vector3& direction, double length,
               double start_off = 0.0, WalkTrace* trace = nullptr, long start_vertex = unknown_vertex) const;

  /// The fan of facets about a facet vertex, counter-clockwise; on the
  /// boundary from the facet on its clockwise side. Empty where the facets
  /// about the vertex are not consistently oriented.
  struct Fan {
    bool closed = false;
    std::vector<std::size_t> facets;  // each facet's first ray is its edge leaving the vertex
    std::vector<double> angles;       // the facets' angles at the vertex
    double total = 0.0;
  };
  Fan fan(std::size_t vertex, std::size_t facet) const;

  /// Places `direction` (in the plane of `facet`, which holds `vertex`) into
  /// the fan: the cumulative angle of the fan at which it points,
  /// counter-clockwise from the first ray of the fan's first facet.
  double fan_angle(const Fan& fan, std::size_t vertex, std::size_t facet, const Vector3& direction) const;

  /// The facet and the direction at cumulative angle `angle` of the fan.
  std::pair<std::size_t, Vector3> fan_direction(const Fan& fan, std::size_t vertex, double angle) const;

  /// The facet vertex a point of `facet` coincides with, or -1.
  long vertex_at(std::size_t facet, const Vector3& point) const;

  /// The elements sharing a corner edge with element `e` (indices into
  /// `elements`), ascending.
  std::span<const std::uint32_t> neighbours(std::size_t e) const {
    return {neighbours_.data() + 4 * e, n_neighbours_[e]};
  }

  /// Walks taken on this surface and the facets they stepped across, for
  /// benchmarks.
  mutable std::size_t n_walks = 0, n_walk_steps = 0;

  std::vector<Vector3> points;  // node coordinates, then one centre per quadrilateral
  std::vector<unsigned int> point_labels;  // node label per point (0 for centres)
  std::vector<Facet> facets;
  std::vector<SurfaceElement> elements;  // ascending labels
  std::size_t mesh_facets = 0;           // facets below this index are the mesh's, the rest the skirt
  /// The corner edges of one element: point indices, the lower first, ascending.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> boundary_edges;
  double area = 0.0, average_edge = 0.0, min_height = 0.0;

 private:
  // Elements sharing a corner edge with element e, ascending:
  // neighbours_[4 e] .. neighbours_[4 e + n_neighbours_[e] - 1].
  std::vector<std::uint32_t> neighbours_;
  std::vector<std::uint8_t> n_neighbours_;
  // The corner edges of two uses, each use 4 element + k for the element's
  // edge from its corner k.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> joined_;
  std::size_t max_steps(double length) const;
  void link(std::size_t first);
  /// Every element's turn (`sense`) from the seed's, where the mesh's
  /// shared edges all agree on them; false, leaving `sense` as it was,
  /// where some disagree.
  bool orient_in_order(std::size_t seed, std::vector<int>& sense) const;
  /// Refuses elements not turned, and turns the others' facets.
  void finish_orient(const std::vector<int>& sense);

  // A net settling a node walks across the same few facets again and
  // again: the facets met last keep their edges' outward unit normals (in
  // the facet's plane) and the rotations about their edges onto the
  // neighbours' planes, each computed once while the facet stays here.
  struct FacetFrame {
    std::size_t facet = std::numeric_limits<std::size_t>::max();
    Vector3 outward[3];
    unsigned int turned = 0;  // bit k: `turn[k]` holds
    Matrix3 turn[3];
  };
  static constexpr std::size_t n_frames = 2048;  // by facet index modulo this
  mutable std::vector<FacetFrame> frames_;
  FacetFrame& frame_of(std::size_t facet) const;
};

/// Where the circles of radius `h` about `P` and `Q` meet in the plane of
/// unit normal `n` (both in it), on the side `side` points to from the
/// line through them; none when they do not meet.
std::optional<Vector3> circles_meet(const Vector3& P, const Vector3& Q, const Vector3& n, double h,
                                    const Vector3& side);

/// The rotation whose columns are the direction `d`, the normal `n` and
/// their cross product: frame(d', n') * frame(d, n)^T lays one facet's
/// tangent frame onto another's.
Matrix3 frame(const Vector3& d, const Vector3& n);

}  // namespace tamrel::draping::detail
