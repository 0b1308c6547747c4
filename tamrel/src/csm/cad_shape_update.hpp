/*
 * Settles the flags of a CAD component and its descendants through one recursive function that
 * serves all seven kinds. What differs between kinds sits in a table row: the error texts, whether
 * the active flag comes from a component parent, and which child types to descend into. A call
 * takes its own active flag from above first and then visits the children, because they read that
 * flag from it. No state is kept here beyond the constant table; the flags live in the graph's
 * components, and a component already up to date ends the descent. The tree builder starts the
 * walk and reads the same table for its own check.
 */
#pragma once
/// The component updates of the CAD tree: each passes the `active` flag
/// down from the geometry or its parent, runs its children's dependency
/// steps and updates, and marks itself up to date. The walk is depth-first
/// from the free components; a shared child is updated on its first visit,
/// while its dependency step runs on every visit.

#include <cstdint>
#include <string>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/cad.hpp"
#include "tamrel/src/csm/cad_component.hpp"
#include "tamrel/src/csm/dependency_propagation.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm::cad_shape {

/// What sets one kind's update apart.
struct KindRule {
  const char* wrong_type;
  // Raised when a component marked free has something other than the CAD geometry as its parent.
  const char* free_not_linked;
  const char* internal_not_linked;  // nullptr: no test
  bool takes_parent_active;         // of an internal component
  // Inclusive range of type numbers that count as children. The vertex row holds 1 to 0, an empty
  // range, so the walk ends there.
  int first_child, last_child;
  // This text and the expression after it are not used by the updates below; the tree builder
  // raises them for a component directly under the geometry that is not free.
  const char* not_free_below_geometry;
  const char* not_free_expression;
};

// Precondition: `type` is one of the seven component kinds, as it becomes an array index without a
// range test.
inline const KindRule& kind_rule(entity_base::id_type type) {
  // Row order must follow the type numbers from compound to vertex; a row moved or inserted
  // elsewhere would give kinds each other's rules.
  static const KindRule rules[7] = {
      {"Vertex provided is not a CAD-Compound!", "update CADCompound: Compound is not linked to CADGeometry.",
       "Update CADCompound: Compound must be free.", false, 1202, 1207,
       "Update cad tree: Compound linked to cad geometry is not free.", "graph__[cvd].get<CADCompound>()->free()"},
      {"Vertex provided is not a CAD-Solid!", "update CADSolid: Free solid is not linked to CADGeometry.", nullptr,
       false, 1203, 1203, "Update cad tree: Solid linked to cad geometry is not free.",
       "graph__[cvd].get<CADSolid>()->free()"},
      {"Vertex provided is not a CAD-Shell!", "update CADShell: Free shell is not linked to CADGeometry.",
       "update CADShell: Internal shell is not linked to correctly.", true, 1204, 1204,
       "Update cad tree: Shell linked to cad geometry is not free.", "graph__[cvd].get<CADShell>()->free()"},
      {"Vertex provided is not a CAD-Face!", "update CADFace: Free face is not linked to CADGeometry.",
       "update CADFace: Internal face is not linked to correctly.", true, 1205, 1205,
       "Update cad tree: Face linked to cad geometry is not free.", "graph__[cvd].get<CADFace>()->free()"},
      {"Vertex provided is not a CAD-Wire!", "update CADWire: Free wire is not linked to CADGeometry.",
       "update CADWire: Internal wire is not linked to correctly.", true, 1206, 1206,
       "Update cad tree: Wire linked to cad geometry is not free.", "graph__[cvd].get<CADWire>()->free()"},
      {"Vertex provided is not a CAD-Edge!", "update CADEdge: Free edge is not linked to CADGeometry.",
       "update CADEdge: Internal edge is not linked to correctly.", true, 1207, 1207,
       "Update cad tree: Edge linked to cad geometry is not free.", "graph__[cvd].get<CADEdge>()->free()"},
      {"Vertex provided is not a CAD-Vertex!", "update CADVertex: Free vertex is not linked to CADGeometry.",
       "update CADVertex: Internal vertex is not linked to correctly.", true, 1, 0,
       "Update cad tree: Vertex linked to cad geometry is not free.", "graph__[cvd].get<CADVertex>()->free()"},
  };
  // A face has type 1204 and the compound 1201, so the face reads rules[3], the fourth row.
  return rules[type - entity_base::CAD_COMPOUND];
}

/// The kind's dependency step on a component vertex.
template <typename Graph>
void dependency_step(Graph& graph_, std::uint64_t vd) {
  // The default branch takes whatever the named cases leave, so callers must have established that
  // the vertex is a component.
  switch (graph_[vd].type()) {
    case entity_base::CAD_COMPOUND: update_cad_compound_dependencies(graph_, vd); break;
    case entity_base::CAD_SOLID: update_cad_solid_dependencies(graph_, vd); break;
    case entity_base::CAD_SHELL: update_cad_shell_dependencies(graph_, vd); break;
    case entity_base::CAD_FACE: update_cad_face_dependencies(graph_, vd); break;
    case entity_base::CAD_WIRE: update_cad_wire_dependencies(graph_, vd); break;
    case entity_base::CAD_EDGE: update_cad_edge_dependencies(graph_, vd); break;
    default: update_cad_vertex_dependencies(graph_, vd); break;
  }
}

/// The component update of kind `type` on `vd`.
template <typename Graph>
void update(Graph& graph_, std::uint64_t vd, entity_base::id_type type) {
  const KindRule& rule = kind_rule(type);
  if (graph_[vd].type() != type) ORVO_RUNTIME_ERROR(rule.wrong_type);
  auto* component = graph_[vd].template get_raw<CADComponent>();
  // Ends the visit for a shared child reached through a second parent, and leaves everything below
  // an up-to-date component unvisited.
  if (component->cad_uptodate()) return;
  const std::uint64_t parent_vd = cad_component::parent_shape(graph_, vd);
  if (component->free()) {
    ORVO_ASSERT_TEXT(graph_[parent_vd].template is<CADGeometry>(), "graph_[parent_vd].template is<CADGeometry>()",
                     rule.free_not_linked);
    component->active(graph_[parent_vd].template get_raw<CADGeometry>()->active());
  } else {
    // Solids have no text here and do not take the parent's flag, so an internal solid keeps the
    // active flag it already had.
    if (rule.internal_not_linked != nullptr)
      ORVO_ASSERT_TEXT(graph_[parent_vd].template is<CADComponent>(),
                       "graph_[parent_vd].template is<CADComponent>()", rule.internal_not_linked);
    // Every row that sets this also has a text for the parent test above, so the parent has been
    // tested as a component before it is read as one. Its flag is already current when the walk
    // came down through it.
    if (rule.takes_parent_active)
      component->active(graph_[parent_vd].template get_raw<CADComponent>()->active());
  }
  // Starts only after the active flag is set, since the recursive calls read it from this
  // component.
  for (auto [it, end] = adjacent_vertices(vd, graph_); it != end; ++it) {
    const auto child_type = graph_[*it].type();
    // The neighbours also include parents and virtual geometries, and the range keeps them out.
    // For a face the range is 1205 to 1205: its wires pass, while the shell above it (1203) is
    // skipped.
    if (child_type < rule.first_child || child_type > rule.last_child) continue;  // vertices: 1 > 0, none
    dependency_step(graph_, *it);
    update(graph_, *it, child_type);
  }
  // Set last, so that an error raised below leaves this component out of date and a later update
  // descends again; children finished before the error stay up to date.
  component->cad_uptodate(true);
}

}  // namespace tamrel::csm::cad_shape

namespace tamrel::csm::cad_compound {
// The per-kind entry points fix the expected type, so a vertex of another kind raises that kind's
// wrong-type error instead of being updated under its own rule.
template <typename Graph>
void update(Graph& graph_, std::uint64_t vd) { cad_shape::update(graph_, vd, entity_base::CAD_COMPOUND); }
}  // namespace tamrel::csm::cad_compound
namespace tamrel::csm::cad_solid {
template <typename Graph>
void update(Graph& graph_, std::uint64_t vd) { cad_shape::update(graph_, vd, entity_base::CAD_SOLID); }
}  // namespace tamrel::csm::cad_solid
namespace tamrel::csm::cad_shell {
template <typename Graph>
void update(Graph& graph_, std::uint64_t vd) { cad_shape::update(graph_, vd, entity_base::CAD_SHELL); }
}  // namespace tamrel::csm::cad_shell
namespace tamrel::csm::cad_face {
template <typename Graph>
void update(Graph& graph_, std::uint64_t vd) { cad_shape::update(graph_, vd, entity_base::CAD_FACE); }
}  // namespace tamrel::csm::cad_face
namespace tamrel::csm::cad_wire {
template <typename Graph>
void update(Graph& graph_, std::uint64_t vd) { cad_shape::update(graph_, vd, entity_base::CAD_WIRE); }
}  // namespace tamrel::csm::cad_wire
namespace tamrel::csm::cad_edge {
template <typename Graph>
void update(Graph& graph_, std::uint64_t vd) { cad_shape::update(graph_, vd, entity_base::CAD_EDGE); }
}  // namespace tamrel::csm::cad_edge
namespace tamrel::csm::cad_vertex {
template <typename Graph>
void update(Graph& graph_, std::uint64_t vd) { cad_shape::update(graph_, vd, entity_base::CAD_VERTEX); }
}  // namespace tamrel::csm::cad_vertex
