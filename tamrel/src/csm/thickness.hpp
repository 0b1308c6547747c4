#pragma once
/// Thickness of plies on elements.

#include <cstdint>

#include "tamrel/csm/ply_thickness.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/sequence_entity.hpp"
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
  const double t = thickness_at_element(*property);
  std::uint64_t ply = target(ed, graph_);
  if (graph_[ply].type() != entity_base::ANALYSIS_PLY) ply = source(ed, graph_);
  if (graph_[ply].type() == entity_base::ANALYSIS_PLY &&
      graph_[ply].template get_raw<AnalysisPly>()->is_core())
    return t * core_factor;
  return t;
}

/// Sum of the analysis-ply thicknesses below a ply: an analysis ply's own
/// (times `core_factor` for a core ply), a production ply's over its
/// analysis plies, a modeling ply's over all its layers. No analysis plies
/// give 0.
template <typename Graph>
double average_ply_thickness(const Graph& graph_, std::uint64_t vd, double core_factor) {
  switch (graph_[vd].type()) {
    case entity_base::ANALYSIS_PLY: {
      const auto* ap = graph_[vd].template get_raw<AnalysisPly>();
      return ap->is_core() ? ap->thickness() * core_factor : ap->thickness();
    }
    case entity_base::PRODUCTION_PLY: {
      double sum = 0.0;
      for (auto [it, end] = out_edges(vd, graph_); it != end; ++it)
        if (graph_[*it].type() == edge_base::PRODUCTION_PLY_ANALYSIS_PLY &&
            graph_[target(*it, graph_)].type() == entity_base::ANALYSIS_PLY)
          sum += average_ply_thickness(graph_, target(*it, graph_), core_factor);
      return sum;
    }
    case entity_base::MODELING_PLY: {
      double sum = 0.0;
      for (auto [it, end] = out_edges(vd, graph_); it != end; ++it)
        if (graph_[*it].type() == edge_base::MODELING_PLY_PRODUCTION_PLY &&
            graph_[target(*it, graph_)].type() == entity_base::PRODUCTION_PLY)
          sum += average_ply_thickness(graph_, target(*it, graph_), core_factor);
      return sum;
    }
    default:
      ORVO_RUNTIME_ERROR("average_ply_thickness: No valid ply-vertex specified!");
  }
}

}  // namespace tamrel::csm::thickness
