#pragma once
/// The section-cut graph and everything that reads or edits it: the
/// records and graph type, the queries and sector numbering, the shared
/// editing steps (shape test, node merging, small-edge collapse, element
/// linking, vertex removal, healing), the extrusion of the plies into plane
/// elements, and the butt-joint and T-joint steps.

#include "tamrel/src/csm/section_cut_graph_editing.hpp"
#include "tamrel/src/csm/section_cut_graph_extrusion.hpp"
#include "tamrel/src/csm/section_cut_graph_joints.hpp"
#include "tamrel/src/csm/section_cut_graph_queries.hpp"
#include "tamrel/src/csm/section_cut_graph_types.hpp"
