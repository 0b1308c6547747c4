/*
 * Routes a plot vertex to the routine that can refresh it, going by its exact entity type first
 * and by the broader contour and vector classes second. The chosen routine works on the same graph
 * and vertex; the one piece of state changed here directly is the up-to-date flag of draping
 * plots.
 */
#pragma once
/// The plot update: dispatch by the plot's type to the update of its kind.

#include <cstdint>

#include "tamrel/src/csm/contour_data.hpp"
#include "tamrel/src/csm/deformation_data.hpp"
#include "tamrel/src/csm/failure_data.hpp"
#include "tamrel/src/csm/plot_data_interface.hpp"
#include "tamrel/src/csm/progressive_damage_data.hpp"
#include "tamrel/src/csm/scalar_field_data.hpp"
#include "tamrel/src/csm/strain_data.hpp"
#include "tamrel/src/csm/stress_data.hpp"
#include "tamrel/src/csm/temperature_data.hpp"
#include "tamrel/src/csm/thickness_data.hpp"
#include "tamrel/src/csm/user_defined_data.hpp"
#include "tamrel/src/csm/vector_data.hpp"

namespace tamrel::csm::plot_data_interface {

template <typename Graph>
void update(Graph& graph_, std::uint64_t plot_vd_) {
  ORVO_ASSERT_TEXT(graph_[plot_vd_].template is<PlotData>(), "graph_[plot_vd_].template is<PlotData>()",
                   "Update plot_data.hpp: Bad vertex.");
  // The exact types must be tried before the class tests below: a listed kind that also passes the
  // ContourData test would otherwise get the generic contour update. A type without a case falls
  // out of the switch to those tests.
  switch (graph_[plot_vd_].type()) {
    case entity_base::FAILURE_DATA: return failure_data::update(graph_, plot_vd_);
    case entity_base::PROGRESSIVE_DAMAGE_DATA: return progressive_damage_data::update(graph_, plot_vd_);
    case entity_base::STRESS_DATA: return stress_data::update(graph_, plot_vd_);
    case entity_base::STRAIN_DATA: return strain_data::update(graph_, plot_vd_);
    case entity_base::DEFORMATION_CONTOUR_DATA: return deformation_data::update(graph_, plot_vd_);
    case entity_base::TEMPERATURE_DATA: return temperature_data::update(graph_, plot_vd_);
    case entity_base::THICKNESS_DATA: return thickness_data::update(graph_, plot_vd_);
    case entity_base::SCALAR_FIELD_DATA: return scalar_field_data::update(graph_, plot_vd_);
    case entity_base::DRAPING_DATA:
      // No values are computed for a draping plot at this point; it is only marked as current.
      graph_[plot_vd_].template get_raw<PlotData>()->plot_uptodate(true);
      return;
    case entity_base::USER_DEFINED_DATA: return user_defined_data::update(graph_, plot_vd_);
    default: break;
  }
  if (graph_[plot_vd_].template is<ContourData>()) return contour_data::update(graph_, plot_vd_);
  if (graph_[plot_vd_].template is<VectorData>()) return vector_data::update(graph_, plot_vd_);
  ORVO_RUNTIME_ERROR("plot_data.hpp: Vertex provided is not a known plot-type.");
}

}  // namespace tamrel::csm::plot_data_interface
