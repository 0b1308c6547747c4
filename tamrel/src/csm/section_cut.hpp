#pragma once
/// The section-cut operations the model update drives: computing a cut by
/// its extrusion method (the plane cut for method 0) and its measures.
///
/// Interim form of the surface cut: its geometry is computed by the
/// section-cut graph, which lands later; until then it brings the flags to
/// the state the full computation leaves and logs a trace line naming
/// itself, so the update's order can be followed and tested.

#include <cstdint>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/section_cut.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/plane_section_cut.hpp"
#include "tamrel/src/csm/section_cut_measures.hpp"

namespace tamrel::csm::section_cut {

/// Cut of a section cut of any other extrusion method; needs its directions.
template <typename Graph>
void update_surface_section_cut(Graph& graph_, const std::uint64_t sc_vd_) {
  auto* cut = graph_[sc_vd_].template get_raw<SectionCut>();
  if (!cut->directions_uptodate())
    ORVO_RUNTIME_ERROR("Updating surface section cut: Directions of section cut " + cut->id() +
                       " are not up-to-date.");
  ORVO_LOG(trace) << "section_cut::update_surface_section_cut " << cut->id();
  cut->section_cut_uptodate(true);
}

}  // namespace tamrel::csm::section_cut
