/*
 * Validates the orthotropic materials, fabrics, stack-ups, sub-laminates and failure criteria
 * stored as vertices of the model graph. Each update function first compares the vertex type with
 * the one it handles, because the raw pointer it takes next is only meaningful for that type.
 * Fabrics, stack-ups and sub-laminates are checked only while active, by reading their own values
 * and by looking for linked vertices through edges or neighbours. A failed check leaves the
 * function at once, so the flags keep their old state. No update function calls the one of another
 * namespace, so updating a stack-up does not check its fabrics.
 */
#pragma once
/// The material-data step of the model update: each check reports a broken
/// definition before any flag is set, then the entity is marked up to date.

#include <cmath>
#include <cstdint>
#include <string>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/graph_property_traits.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/ply_material.hpp"
#include "tamrel/src/csm/failure_criterion.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/solid_model/cut_off_material.hpp"

namespace tamrel::csm {

namespace ply_material_detail {

// Linear scan that stops at the first match. Only the edge type is compared, so the kind of vertex
// at the other end is not verified here.
template <typename Graph>
bool has_out_edge(const Graph& graph, std::uint64_t vd, edge_base::id_type type) {
  for (auto [it, end] = out_edges(vd, graph); it != end; ++it)
    if (graph[*it].type() == type) return true;
  return false;
}

/// All three zero is reported before a negative one.
template <typename Material>
void check_draping_coefficients(const Material& m) {
  // Single zeros are allowed: (1, 0, 0) passes both tests, while (0, 0, -1) gets past this one and
  // is caught by the next.
  if (m.draping0() == 0.0 && m.draping1() == 0.0 && m.draping2() == 0.0)
    ORVO_RUNTIME_ERROR("All draping-coefficients of " + m.id() + " are equal to 0.0!");
  if (m.draping0() < 0.0 || m.draping1() < 0.0 || m.draping2() < 0.0)
    ORVO_RUNTIME_ERROR("At least one draping-coefficients of " + m.id() + " is negative!");
}

}  // namespace ply_material_detail

namespace orthotropic_material {

template <typename Graph>
void update(Graph& graph_, std::uint64_t vd_) {
  if (graph_[vd_].type() != entity_base::ORTHOTROPIC_MATERIAL)
    ORVO_RUNTIME_ERROR("Vertex provided is not an orthotropic material!");
  // The material's own update does all the work; no flag is set here.
  graph_[vd_].template get_raw<OrthotropicMaterial>()->update();
}

}  // namespace orthotropic_material

namespace fabric {

/// Checks an active fabric (a zero thickness is only warned about, and not
/// at all in a post-processing model) and sets its up-to-date flags.
template <typename Graph>
void update(Graph& graph_, std::uint64_t vd_) {
  if (graph_[vd_].type() != entity_base::FABRIC) ORVO_RUNTIME_ERROR("Vertex provided is not a fabric!");
  auto* fabric = graph_[vd_].template get_raw<Fabric>();
  if (fabric->active()) {
    // Written so that a NaN thickness fails too.
    ORVO_ASSERT_TEXT(fabric->thickness() >= 0., "graph_[vd_].get<csm::Fabric>()->thickness() >= 0.",
                     "Fabric " + fabric->id() + " has negative thickness.");
    if (fabric->thickness() == 0.0 &&
        !orvo::graph::graph_property_traits<Graph>::get(graph_).post_processing_model)
      ORVO_LOG(warning) << "Thickness of fabric " << fabric->id()
                        << " is 0.0! No Analysis Plies are generated based on this definition!";
    // fabric::thickness raises an error when this edge is absent, so the check reports the gap
    // earlier and with the fabric's id.
    if (!ply_material_detail::has_out_edge(graph_, vd_, edge_base::FABRIC_MATERIAL))
      ORVO_RUNTIME_ERROR("No orthotropic material assigned to fabric " + fabric->id() + "!");
    ply_material_detail::check_draping_coefficients(*fabric);
    // Every mode other than GLOBAL needs a linked material; with GLOBAL the edges are not scanned
    // at all.
    if (fabric->drop_off_material_handling() != drop_off_material::GLOBAL &&
        !ply_material_detail::has_out_edge(graph_, vd_, edge_base::FABRIC_DROP_OFF_MATERIAL))
      ORVO_RUNTIME_ERROR("Drop-off material of Fabric " + fabric->id() + " is not defined.");
    // The rule is narrower than for drop-offs: only CUSTOM demands a material, and other modes
    // pass without a lookup.
    if (fabric->cut_off_material_handling() == cut_off_material::CUSTOM &&
        solid_model::get_cut_off_material(graph_, vd_) == null_vertex)
      ORVO_RUNTIME_ERROR("Cut-off material of Fabric " + fabric->id() + " is not defined.");
  }
  // These lines sit outside the active block, so an inactive fabric is marked too, without having
  // been checked. Each setter runs only when its flag still reads false.
  if (!fabric->fabric_uptodate()) fabric->fabric_uptodate(true);
  if (!fabric->draping_coefficients_uptodate()) fabric->draping_coefficients_uptodate(true);
  if (!fabric->solid_model_uptodate()) fabric->solid_model_uptodate(true);
  if (!fabric->sensors_uptodate()) fabric->sensors_uptodate(true);
  if (!fabric->post_uptodate()) fabric->post_uptodate(true);
}

}  // namespace fabric

namespace stackup {

template <typename Graph>
void update(Graph& graph_, std::uint64_t vd_) {
  if (graph_[vd_].type() != entity_base::STACKUP) ORVO_RUNTIME_ERROR("Vertex provided is not a stack-up!");
  auto* stackup = graph_[vd_].template get_raw<Stackup>();
  if (stackup->active()) {
    unsigned fabrics = 0;
    // Each comparison adds 0 or 1. The type filter matters because a stack-up may also be linked
    // to other vertices, such as a drop-off material, which must not count as layers.
    for (auto [it, end] = adjacent_vertices(vd_, graph_); it != end; ++it)
      fabrics += graph_[*it].type() == entity_base::FABRIC;
    if (fabrics == 0) ORVO_RUNTIME_ERROR("Stack-up " + stackup->id() + " has no fabrics assigned!");
    ply_material_detail::check_draping_coefficients(*stackup);
    if (stackup->drop_off_material_handling() != drop_off_material::GLOBAL &&
        !ply_material_detail::has_out_edge(graph_, vd_, edge_base::STACKUP_DROP_OFF_MATERIAL))
      ORVO_RUNTIME_ERROR("Drop-off material of Stackup " + stackup->id() + " is not defined.");
    if (stackup->cut_off_material_handling() == cut_off_material::CUSTOM &&
        solid_model::get_cut_off_material(graph_, vd_) == null_vertex)
      ORVO_RUNTIME_ERROR("Cut-off material of Stackup " + stackup->id() + " is not defined.");
  }
  if (!stackup->stackup_uptodate()) stackup->stackup_uptodate(true);
  if (!stackup->draping_coefficients_uptodate()) stackup->draping_coefficients_uptodate(true);
  if (!stackup->sensors_uptodate()) stackup->sensors_uptodate(true);
  if (!stackup->solid_model_uptodate()) stackup->solid_model_uptodate(true);
}

}  // namespace stackup

namespace sublaminate {

template <typename Graph>
void update(Graph& graph_, std::uint64_t vd_) {
  if (graph_[vd_].type() != entity_base::SUB_LAMINATE)
    ORVO_RUNTIME_ERROR("Vertex provided is not a sub-laminate!");
  auto* sub = graph_[vd_].template get_raw<SubLaminate>();
  if (sub->active()) {
    unsigned entries = 0;
    // The two comparisons are combined before the addition, so a neighbour adds at most 1.
    // Sub-laminates do not count: one whose only neighbours are sub-laminates is rejected.
    for (auto [it, end] = adjacent_vertices(vd_, graph_); it != end; ++it)
      entries += graph_[*it].type() == entity_base::FABRIC || graph_[*it].type() == entity_base::STACKUP;
    if (entries == 0)
      ORVO_RUNTIME_ERROR("Sub-laminate " + sub->id() + " has no fabrics or stack-ups assigned!");
  }
  if (!sub->sublaminate_uptodate()) sub->sublaminate_uptodate(true);
  if (!sub->draping_coefficients_uptodate()) sub->draping_coefficients_uptodate(true);
  if (!sub->sensors_uptodate()) sub->sensors_uptodate(true);
}

}  // namespace sublaminate

namespace failure_criterion {

// Beyond the vertex type nothing is validated, and no active state is consulted. Both setters run
// unconditionally, so status_changed is set again on every call, even for a criterion that was
// already up to date.
template <typename Graph>
void update(Graph& graph_, std::uint64_t vd_) {
  if (graph_[vd_].type() != entity_base::FAILURE_CRITERION)
    ORVO_RUNTIME_ERROR("Vertex provided is not a Failure Criterion!");
  auto* criterion = graph_[vd_].template get_raw<FailureCriterion<Graph>>();
  criterion->failure_criterion_uptodate(true);
  criterion->status_changed(true);
}

}  // namespace failure_criterion

}  // namespace tamrel::csm
