#pragma once
/// The line of solid nodes standing on one shell node: its base point (the
/// shell node), the unit extrusion direction d there (the unit mean of the
/// normals n_s of the shells around it, turned by extrusion guides) and the
/// heights of its nodes along d. Extrusion settings reshape columns before
/// a single node is added, so every refusal leaves the graph unchanged.

#include <cstdint>
#include <vector>

#include "orvo/linalg/straight3d.hpp"
#include "orvo/linalg/vector.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm::solid_model::columns {

using Vector3 = orvo::linalg::Vector3;

struct Column {
  std::uint64_t node = null_vertex;  // the shell node it stands on
  Vector3 base = Vector3::Zero();
  Vector3 direction = Vector3::UnitZ();  // unit
  /// Unit normals of the shells around the node, in shell order.
  std::vector<Vector3> normals;
  /// One entry per node of the column, along `direction` from `base`;
  /// entries may be equal (an interface layer's duplicated nodes).
  std::vector<double> heights;
  /// Per layer of the partition the column nodes it spans; a layer without
  /// height here has bottom == top.
  std::vector<std::uint32_t> bottom, top;

  Vector3 at(std::size_t level) const { return base + heights[level] * direction; }
  orvo::straight3D line() const { return orvo::straight3D(base, direction); }
  /// Height of a point's projection onto the column line.
  double height_of(const Vector3& p) const { return (p - base).dot(direction); }
  double lowest() const { return heights.empty() ? 0.0 : heights.front(); }
  double highest() const { return heights.empty() ? 0.0 : heights.back(); }
};

/// The unit mean of the vectors; false when they cancel (or there are none).
bool unit_mean(const std::vector<Vector3>& vectors, Vector3& out);

/// Per line where it meets the geometry (a CAD or a virtual geometry
/// vertex), as (p - point).direction of each crossing p: heights along a
/// column for the line of its base and unit direction. One batched query
/// for all lines.
std::vector<std::vector<double>> crossings(const ModelGraph& g, std::uint64_t geometry,
                                           const std::vector<orvo::straight3D>& lines);

/// The same for the lines of the columns `which`.
std::vector<std::vector<double>> crossings(const ModelGraph& g, std::uint64_t geometry,
                                           const std::vector<Column>& columns,
                                           const std::vector<std::uint32_t>& which);

/// Of `heights` (ascending) the one nearest `target`; ties go to the lower.
/// Requires a non-empty list.
double nearest_height(const std::vector<double>& heights, double target);

/// Whether a CAD or virtual geometry vertex has triangles to query.
bool has_surface(const ModelGraph& g, std::uint64_t geometry);

}  // namespace tamrel::csm::solid_model::columns
