#pragma once
/// Butt joints and T-joints in the surface section cut.
///
/// The butt-joint steps live in section_cut_graph_butt_joints.hpp, the
/// T-joint steps in section_cut_graph_t_joints.hpp.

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
#include "tamrel/src/csm/section_cut_graph_t_joints.hpp"
