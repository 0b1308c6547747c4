#pragma once
/// Butt joints and T-joints in the surface section cut.
///
/// The T-joint steps live in their own header. Interim forms: every
/// butt-joint step refuses with a clear error, so a cut through an active
/// butt joint fails instead of producing a wrong mesh. The real steps
/// replace these in place ("Butt joints and T-joints in the surface
/// section cut").

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <utility>
#include <vector>

#include "orvo/linalg/plane.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/look_up_table.hpp"
#include "tamrel/csm/section_cut.hpp"
#include "tamrel/src/csm/section_cut_graph_queries.hpp"
#include "tamrel/src/csm/section_cut_graph_t_joints.hpp"

namespace tamrel::csm::section_cut_graph {

/// The node column of a butt joint at one base node: (ply or null vertex,
/// node) from the bottom up.
using ButtJointNodeList = std::vector<std::pair<SCVertex, SCVertex>>;

namespace detail {
[[noreturn]] inline void butt_joints_not_supported() {
  ORVO_RUNTIME_ERROR("Surface section cut: butt joints are not supported yet.");
}
}  // namespace detail

/// Interim: refuses.
template <typename Graph>
void analyze_and_prepare_butt_joint(Graph&, SCVertex, const std::vector<SCVertex>&, double) {
  detail::butt_joints_not_supported();
}

/// Interim: refuses.
template <typename Graph>
void activate_node_for_butt_joint(Graph&, SCVertex, SCVertex) {
  detail::butt_joints_not_supported();
}

/// Interim: refuses.
template <typename Graph>
std::pair<SCVertex, bool> get_butt_joint_node_of_sector(const Graph&, SCVertex, SCVertex, SectorPair,
                                                        const ButtJointNodeList&) {
  detail::butt_joints_not_supported();
}

/// Interim: refuses.
template <typename Graph>
SCVertex last_ply_of_butt_joint(const Graph&, SCVertex, SCVertex) {
  detail::butt_joints_not_supported();
}

/// Interim: refuses.
template <typename Graph>
ButtJointNodeList extrude_butt_joint_node(Graph&, SectionCut::extrusion_method_enum, SCVertex, SCVertex,
                                          SectorPair, orvo::plane, SCVertex, const LookUpTable3D&,
                                          std::uint64_t&) {
  detail::butt_joints_not_supported();
}

}  // namespace tamrel::csm::section_cut_graph
