#pragma once
/// Butt joints and T-joints in the surface section cut.
///
/// The butt-joint steps live in section_cut_graph_butt_joints.hpp. Interim
/// forms: the T-joint steps change nothing. The real steps replace these
/// in place ("Butt joints and T-joints in the surface section cut").

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <utility>
#include <vector>

#include "orvo/linalg/plane.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/look_up_table.hpp"
#include "tamrel/csm/section_cut.hpp"
#include "tamrel/src/csm/section_cut_graph_butt_joints.hpp"
#include "tamrel/src/csm/section_cut_graph_queries.hpp"

namespace tamrel::csm::section_cut_graph {

/// Interim: finds no T-joint and leaves the graph as it is.
template <typename Graph>
void analyze_t_joints(Graph&) {
  ORVO_LOG(debug) << "  - Analyze T-joints: not supported yet, the graph is left as it is.";
}

/// Interim: connects nothing; reports success.
template <typename Graph>
bool connect_t_joint(Graph&, const boost::shared_ptr<SectionCut>&) {
  return true;
}

}  // namespace tamrel::csm::section_cut_graph
