#pragma once
/// The nodes a quadratic extrusion adds to the corner levels: per level a
/// node on the column of each mid-side node of the shells, and per corner
/// column a node halfway up each layer that has height there.

#include <cstdint>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm::solid_model::detail {

struct QuadraticLevels {
  std::size_t L = 0;
  /// The shells' mid-side nodes, ascending; per one of them and per level
  /// (0 .. L) its node in `edge_levels`.
  std::vector<std::uint64_t> midsides;
  std::vector<std::uint64_t> edge_levels;
  /// Per corner point and layer the node halfway up the layer; null where
  /// the layer has no height at the point, and for interface layers.
  std::vector<std::uint64_t> vertical;

  std::uint64_t edge(std::uint64_t shell_midside, std::size_t level) const;
  std::uint64_t middle(std::size_t point, std::size_t layer) const { return vertical[point * L + layer]; }
};

/// Per mid-side node of the shells (ascending) the unit mean of the normals
/// of the shells that share it; normals that cancel raise the runtime error
/// naming the node, before anything is added.
std::vector<orvo::linalg::Vector3> midside_directions(const ModelGraph& g,
                                                      const std::vector<std::vector<std::uint64_t>>& shell_midsides,
                                                      const std::vector<orvo::linalg::Vector3>& shell_normals);

/// What the corner extrusion leaves: per shell its corner points and its
/// mid-side nodes (edge k between corners k and k + 1); per point its L + 1
/// level nodes (null at a point without layers) and their heights along its
/// direction. A mid-side column stands along its entry of `directions`
/// (`midside_directions`); its level sits at the mean height of the edge's
/// corner levels and has a node of its own where either corner's level has
/// one.
QuadraticLevels add_quadratic_levels(ModelGraph& g, const std::vector<std::vector<std::uint32_t>>& shell_points,
                                     const std::vector<std::vector<std::uint64_t>>& shell_midsides,
                                     const std::vector<orvo::linalg::Vector3>& directions,
                                     const std::vector<std::uint64_t>& levels, const std::vector<double>& heights,
                                     const std::vector<char>& interface_layer, std::uint32_t& node_label);

}  // namespace tamrel::csm::solid_model::detail
