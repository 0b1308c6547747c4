#pragma once
/// The element a sampling point sits on, and the plots that read it.

#include <cmath>
#include <cstdint>
#include <string>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/plot_data.hpp"
#include "tamrel/csm/sensor.hpp"
#include "tamrel/src/csm/element_geometry.hpp"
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

/// Whether the point's direction points to the side of the element's unit
/// normal (a perpendicular or zero direction does not). A product that is
/// not finite (a direction component that is no number, a degenerate
/// element) cannot decide: it is reported at warning level and counts as
/// aligned, so the ply listing keeps its natural order.
template <typename Graph>
bool aligned_with_element_normal(const Graph& graph_, std::uint64_t sp_vd_, std::uint64_t el_vd_) {
  const auto* point = graph_[sp_vd_].template get_raw<SamplingPoint>();
  const double p = point->sampling_direction().dot(element::normal(graph_, el_vd_));
  if (std::isfinite(p)) return p > 0.0;
  ORVO_LOG(warning) << "Orientation of Sampling Point " << point->id()
                    << " could not be evaluated. Either direction is not defined or perpendicular "
                       "to the element normal.";
  return true;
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

/// Checks an out-of-date point's direction and marks it up to date. The
/// probe's coordinate system and ply listing are computed where the point
/// is read: placing the probe belongs to the section-cut subsystem, which
/// this update does not drive yet.
template <typename Graph>
void update_probe_location(Graph& graph_, std::uint64_t vd) {
  if (graph_[vd].type() != entity_base::SAMPLING_POINT)
    ORVO_RUNTIME_ERROR("Vertex provided is not a sampling point!");
  auto* point = graph_[vd].template get_raw<SamplingPoint>();
  if (point->sampling_point_uptodate()) return;
  if (point->sampling_direction().norm() == 0.0)
    ORVO_RUNTIME_ERROR("Sampling direction of sampling point " + point->id() + " is (0,.0.,0.).");
  ORVO_LOG(trace) << "sampling_point::update_probe_location " << point->id();
  point->sampling_point_uptodate(true);
}

}  // namespace tamrel::csm::sampling_point
