#pragma once
/// The solid model's settings that reshape the columns of its extrusion:
/// extrusion guides, snap-to geometries and the merged columns of
/// connected butt joints. Each reads and checks its entities first and
/// works on the columns only, before the graph grows.

#include <cstdint>
#include <string>
#include <vector>

#include "columns.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm::solid_model::settings {

using columns::Column;
using columns::Vector3;

/// An active extrusion guide as checked.
struct Guide {
  std::string id;
  std::uint64_t edge_set = null_vertex;
  std::uint64_t virtual_geometry = null_vertex;  // null: by `direction`
  Vector3 direction = Vector3::Zero();           // unit when used
  double radius = 0.0;
  double depth = 1.0;
  bool curvature_correction = false;
};

/// The solid model's active guides in adjacency order; a guide without an
/// edge set, without both virtual geometry and direction, with a virtual
/// geometry without triangles or with a negative radius or a depth that is
/// not positive is refused.
std::vector<Guide> read_guides(const ModelGraph& g, std::uint64_t sm_vd);

/// Turns the columns near each guide's edges: weight w = (1 - r/radius)^(1/depth)
/// for r < radius (1 at r = 0, else 0), r the distance of the base point
/// to the edge set's segments; the largest weight wins, ties the earlier
/// guide. d' = normalise((1 - w) d + w g) with g the guide's direction
/// (with a virtual geometry: d with the normal m of the nearest triangle
/// taken out), turned to d's side. With curvature correction the heights
/// are divided by the mean of d'.n_s. A d' within 5 degrees of a shell's
/// plane is refused. Corner columns without heights carry no solid and are
/// passed over. `midsides` are the mid-side columns of quadratic shells
/// (empty for linear ones), those with `midside_stands` set carrying
/// solids: their directions turn by the same rule from their own base
/// points and shells, while their heights, the means of the corner heights
/// as corrected here, are set later.
void apply_guides(const ModelGraph& g, const std::vector<Guide>& guides, std::vector<Column>& columns,
                  std::vector<Column>& midsides, const std::vector<char>& midside_stands);

/// An active snap-to geometry as checked.
struct SnapTo {
  std::string id;
  std::uint64_t geometry = null_vertex;
  std::uint64_t oriented_selection_set = null_vertex;
  bool top = true;  // else the bottom moves
};

/// The solid model's active snap-to geometries in adjacency order; one
/// without a geometry (or one without triangles), without an oriented
/// selection set or without an orientation is refused.
std::vector<SnapTo> read_snap_tos(const ModelGraph& g, std::uint64_t sm_vd);

/// Moves the top (or bottom) of the columns of the solid model's shells in
/// each snap-to geometry's oriented selection set onto the crossing of the
/// column line with the geometry nearest that end and rescales the other
/// heights from the fixed end. `shell_columns` lists per shell of the solid
/// model its vertex and its corner columns. Refused: a line missing the
/// geometry, a column turned inside out, two geometries moving one end.
void apply_snap_tos(const ModelGraph& g, const std::vector<SnapTo>& snaps,
                    const std::vector<std::pair<std::uint64_t, std::vector<std::uint32_t>>>& shell_columns,
                    std::vector<Column>& columns);

/// The levels of a connected butt joint's column above its base: the
/// master layers' cumulative thicknesses and the slave layers' scaled by
/// master total / slave total, merged bottom to top; levels closer than
/// `tolerance` are one. With `drop_hanging`, a level only one side has
/// moves to the nearest level both sides have (ties: the lower).
struct MergedJoint {
  std::vector<double> levels;  // ascending, levels[0] = 0
  /// Per entry of the thickness lists the level of its top; a layer of no
  /// thickness ends where the one before it on its side does.
  std::vector<std::uint32_t> master_top, slave_top;
};
MergedJoint merge_joint(const std::vector<double>& master, const std::vector<double>& slave, double tolerance,
                        bool drop_hanging);

}  // namespace tamrel::csm::solid_model::settings
