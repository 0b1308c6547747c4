#pragma once
/// The nodes a quadratic extrusion adds to the corner columns: on the
/// column of each mid-side node of the shells a node per distinct pair of
/// corner nodes that a solid's edge joins, and per corner column a node
/// halfway up each layer that has height there.

#include <cstdint>
#include <vector>

#include "columns.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm::solid_model::detail {

struct QuadraticLevels {
  std::size_t L = 0;
  /// The shells' mid-side nodes, ascending; per one of them and per layer
  /// the nodes on its column at the layer's bottom and top (null where no
  /// element of the layer uses the edge).
  std::vector<std::uint64_t> midsides;
  std::vector<std::uint64_t> edge_bottom, edge_top;
  /// Per corner point and layer the node halfway up the layer; null where
  /// the layer has no height at the point, and for interface layers.
  std::vector<std::uint64_t> vertical;

  std::uint64_t bottom(std::uint64_t shell_midside, std::size_t layer) const;
  std::uint64_t top(std::uint64_t shell_midside, std::size_t layer) const;
  std::uint64_t middle(std::size_t point, std::size_t layer) const { return vertical[point * L + layer]; }
};

/// Per mid-side node of the shells (ascending) its column: base point, the
/// shells' normals around it in shell order and their unit mean as
/// direction; no heights yet. Normals that cancel raise the runtime error
/// naming the node, before anything is added.
std::vector<columns::Column> midside_columns(const ModelGraph& g,
                                             const std::vector<std::vector<std::uint64_t>>& shell_midsides,
                                             const std::vector<orvo::linalg::Vector3>& shell_normals);

/// Where each layer starts and ends on each corner column: per point and
/// layer (index point * L + layer) the column's nodes and their heights
/// along its direction; null nodes at a point without layers.
struct CornerLayers {
  std::vector<std::uint64_t> bottom, top;
  std::vector<double> bottom_height, top_height;
};

/// What the corner extrusion leaves: per shell its corner points and its
/// mid-side nodes (edge k between corners k and k + 1), the mid-side
/// columns (`midside_columns`, in their final directions) and per shell and
/// layer whether the shell gets an element of the layer (`used`, index
/// shell * L + layer). An edge node sits on its mid-side column at the mean
/// height of the two corner nodes it lies between, and solids whose edges
/// join the same corner nodes share it, also across the merged column of a
/// connected butt joint. Nodes are added only where an element will use
/// them, mid-side columns first (ascending, layer by layer, bottom before
/// top), then the vertical ones point by point.
QuadraticLevels add_quadratic_levels(ModelGraph& g, const std::vector<std::vector<std::uint32_t>>& shell_points,
                                     const std::vector<std::vector<std::uint64_t>>& shell_midsides,
                                     const std::vector<columns::Column>& midside_columns, const CornerLayers& corners,
                                     const std::vector<char>& interface_layer, const std::vector<char>& used,
                                     std::uint32_t& node_label);

}  // namespace tamrel::csm::solid_model::detail
