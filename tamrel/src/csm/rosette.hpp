#pragma once
/// The edge set of a rosette, and the rosette update that turns an
/// edge-wise rosette's edge set into its oriented segments.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/element_set.hpp"
#include "tamrel/csm/entity_base.hpp"
#include "tamrel/csm/rosette.hpp"
#include "tamrel/src/csm/element_nodes.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm::rosette {

/// (target of the rosette's type-90 edge, true); (null vertex, false) without
/// one; more than one raises the runtime error.
template <typename Graph>
std::pair<std::uint64_t, bool> get_edge_set(const Graph& graph_, std::uint64_t rosette_vd_) {
  std::pair<std::uint64_t, bool> found{null_vertex, false};
  unsigned count = 0;
  for (auto [it, end] = out_edges(rosette_vd_, graph_); it != end; ++it) {
    if (graph_[*it].type() != edge_base::ROSETTE_EDGE_SET) continue;
    ++count;
    found = {target(*it, graph_), true};
  }
  if (count > 1) ORVO_RUNTIME_ERROR("More then one edge-set assiciated with rosette!");
  return found;
}

/// Checks the rosette's directions and, for an out-of-date active edge-wise
/// rosette, stores the (midpoint, unit direction) of each segment of its
/// edge set, all turned so that the segment nearest to the rosette's origin
/// does not point against `dir1`. Any error leaves the rosette as it was.
template <typename Graph>
void update(Graph& graph_, std::uint64_t rosette_vd_) {
  using Vector3 = orvo::linalg::Vector3;
  if (graph_[rosette_vd_].type() != entity_base::ROSETTE) ORVO_RUNTIME_ERROR("Vertex provided is not a rosette!");
  const auto rosette = graph_[rosette_vd_].template get<Rosette>();
  rosette->direction_check();
  if (rosette->rosette_uptodate()) return;
  if (!rosette->active()) {
    rosette->rosette_uptodate(true);
    return;
  }
  if (rosette->rosette_type() == Rosette::edge_wise) {
    const auto [es_vd, found] = get_edge_set(graph_, rosette_vd_);
    if (!found) ORVO_RUNTIME_ERROR("No edge set associated with rosette " + rosette->id() + "!");
    const auto* es = graph_[es_vd].template get_raw<EdgeSet>();
    std::vector<std::uint64_t> node_vec;
    element::adjacent_nodes(graph_, es_vd, node_vec);
    ORVO_ASSERT_TEXT(node_vec.size() > 0, "node_vec.size() > 0",
                     "Edge Set " + es->id() + " associated to rosette " + rosette->id() +
                         "  has no nodes assigned!");
    ORVO_ASSERT_TEXT(node_vec.size() > 1, "node_vec.size() > 1",
                     "Edge Set " + es->id() + " associated to rosette " + rosette->id() +
                         " has only one node assigned!");
    auto location = [&graph_](std::uint64_t node) -> const Vector3& {
      return graph_[node].template get_raw<Node>()->coordinates();
    };
    const Vector3 origin = rosette->origin();
    Rosette::EdgeOrientations segments;
    double best = -1.0;
    std::size_t m = 0;
    auto append = [&](const Vector3& p, const Vector3& q) {
      const Vector3 midpoint = 0.5 * p + 0.5 * q;
      segments.emplace_back(midpoint, (q - p) / (q - p).norm());
      const double d = (origin - midpoint).norm();
      if (best < 0.0 || best > d) {
        m = segments.size() - 1;
        best = d;
      }
    };
    for (std::size_t i = 0; i + 1 < node_vec.size(); ++i) append(location(node_vec[i]), location(node_vec[i + 1]));
    if (es->is_closed()) {
      if (node_vec.front() == node_vec.back())
        ORVO_LOG(debug) << "  - update edge-wise rosette: Closing segment already exists.";
      else
        append(location(node_vec.back()), location(node_vec.front()));
    }
    if (rosette->dir1().dot(segments[m].second) < 0.0)
      for (auto& segment : segments) segment.second = -segment.second;
    rosette->edge_orientations(segments);
  }
  rosette->rosette_uptodate(true);
}

}  // namespace tamrel::csm::rosette
