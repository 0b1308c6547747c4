#pragma once
/// Solid-model graph algorithms: the extrusion of a solid model's layered
/// shells into layered solids, interface elements and drop-off polyhedra,
/// the solver elements that replace the polyhedra, the cut-off steps and
/// the skin components. Each works on the model graph directly and leaves
/// the solid model's named sets filled.

#include <cstdint>
#include <vector>

#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm::solid_model {

/// Extrudes the solid model's shells (see README.md beside this header);
/// `groups` are the solid model's extrusion ply groups. The drop-off style,
/// connected butt joints, hanging-node removal, active extrusion guides and
/// snap-to geometries shape the columns of nodes first. Returns the number
/// of generated elements (layered solids, polyhedra, interface elements).
/// Refusals come before anything is added: the graph is then unchanged.
std::uint64_t active_extrusion_set(ModelGraph& graph, std::uint64_t sm_vd, std::vector<std::uint64_t> groups);

/// Replaces every layered polyhedron of the solid model by homogeneous
/// solver elements on its nodes (edge 120 from the polyhedron), all put
/// into "SolverElementSet".
void decompose_solver_elements(ModelGraph& graph, std::uint64_t sm_vd);

/// Cuts the solid mesh at the solid model's active cut-off geometries, in
/// adjacency order (see README.md beside this header): per corner column
/// the nodes beyond the crossing nearest the kept end merge into one node
/// there; solids that lose all height go with their solver elements, as do
/// interface elements with a moved node; the other solids with a moved
/// corner form the "CutOffSet" with new solver elements. Every geometry is
/// checked before the first cut, and each cut is worked out in full before
/// the graph changes.
void update_cutoff_skins_alogirthm(ModelGraph& graph, std::uint64_t sm_vd);
/// Moves the mid-side nodes of the cut quadratic solids' edges whose ends
/// both lie on a cut-off geometry onto that geometry, along the mean
/// direction of the two corner columns. Linear meshes stay as they are.
void move_midside_nodes_onto_cutoff_geometry(ModelGraph& graph, std::uint64_t sm_vd);

/// Per element set of the solid model a bottom and a top skin, and the
/// group "<solid model id>_Skins" of their names.
void skin_component_algorithm(ModelGraph& graph, std::uint64_t sm_vd);

}  // namespace tamrel::csm::solid_model
