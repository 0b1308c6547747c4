#pragma once
/// The element a sampling point sits on, and the plots that read it.

#include <cstdint>
#include <string>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/plot_data.hpp"
#include "tamrel/csm/sensor.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm::sampling_point {

/// The point's first layered-element neighbour; none raises the runtime error.
template <typename Graph>
std::uint64_t get_element_vd(const Graph& graph_, std::uint64_t sp_vd_) {
  for (auto [it, end] = adjacent_vertices(sp_vd_, graph_); it != end; ++it)
    if (graph_[*it].template is<LayeredElement>()) return *it;
  ORVO_RUNTIME_ERROR("No element attached to sampling point " +
                     graph_[sp_vd_].template get_raw<SamplingPoint>()->name() + "!");
}

/// An out-of-date point marks its plots out of date; links it cannot
/// follow are logged at warning level.
template <typename Graph>
void invalidate_links(Graph& graph_, std::uint64_t sp_vd_) {
  if (graph_[sp_vd_].template get_raw<SamplingPoint>()->sampling_point_uptodate()) return;
  for (auto [it, end] = adjacent_vertices(sp_vd_, graph_); it != end; ++it) {
    const auto& wrapper = graph_[*it];
    if (wrapper.template is<LayeredShell>()) continue;
    const auto type = wrapper.type();
    if (type == entity_base::ROSETTE || type == entity_base::SOLUTION) continue;
    if (wrapper.template is<PlotData>()) {
      wrapper.template get_raw<PlotData>()->plot_uptodate(false);
      continue;
    }
    ORVO_LOG(warning) << "delete_probe_location does not update link to entity_type: "
                      << static_cast<int>(type) << "\n";
  }
}

}  // namespace tamrel::csm::sampling_point
