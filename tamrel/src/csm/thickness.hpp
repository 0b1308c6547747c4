#pragma once
/// Thickness of plies on elements.

#include <cstdint>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm::thickness {

/// Thickness times factor of a ply edge (type 50), times `core_factor` when
/// its analysis ply is a core ply. The graph is undirected, so the ply is
/// whichever end of the edge is an analysis ply, from whichever side the
/// edge was reached. Another edge type raises the runtime error.
template <typename Graph>
double ap_thickness(const Graph& graph_, const typename boost::graph_traits<Graph>::edge_descriptor& ed,
                    double core_factor) {
  if (graph_[ed].type() != edge_base::ELEMENT_ANALYSIS_PLY)
    ORVO_RUNTIME_ERROR("ap_thickness: Unknown ed type!");
  const auto* property = graph_[ed].template get_raw<ElemWisePlyProperty>();
  const double t = property->thickness() * property->thickness_factor();
  std::uint64_t ply = target(ed, graph_);
  if (graph_[ply].type() != entity_base::ANALYSIS_PLY) ply = source(ed, graph_);
  if (graph_[ply].type() == entity_base::ANALYSIS_PLY &&
      graph_[ply].template get_raw<AnalysisPly>()->is_core())
    return t * core_factor;
  return t;
}

}  // namespace tamrel::csm::thickness
