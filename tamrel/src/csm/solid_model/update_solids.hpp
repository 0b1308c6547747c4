#pragma once
/// The solids stage of the solid-model update: extrusion through the
/// solid-model graph library, drop-off removal, the validation of the named
/// sets and of the interface elements, solver elements, cut-off steps, the
/// shape check with the removal of bad elements, and the skins.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/application.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/solid_model_graph.hpp"
#include "tamrel/src/csm/clear_vertices.hpp"
#include "tamrel/src/csm/element_faces.hpp"
#include "tamrel/src/csm/shape_checking/shape_checking.hpp"
#include "tamrel/src/csm/solid_model/dropoff_removal.hpp"
#include "tamrel/src/csm/solid_model/solid_mesh_cleanup.hpp"
#include "tamrel/src/csm/solid_model/solid_model_base.hpp"
#include "tamrel/src/csm/solid_model/solid_model_entities.hpp"
#include "tamrel/src/csm/solid_model/solid_stacks.hpp"

namespace tamrel::csm::solid_model {

namespace detail {

inline bool cancelled() { return orvo::Application<tamrel::Application>::instance().cancel(); }

}  // namespace detail

/// Keeps in the solid model's node and element sets only the nodes and
/// elements of its generated mesh; with `groups` also drops the names of
/// vanished node sets from the node-set groups.
template <typename Graph>
void validate_component_sets(Graph& graph_, const std::uint64_t& sm_vd_, bool groups) {
  ORVO_LOG(info) << "Validate component sets.";
  ORVO_ASSERT_TEXT(orvo::graph::vertex_is<SolidModel>(graph_, sm_vd_), "graph_[sm_vd_].template is<SolidModel>()",
                   "validate_component_sets: Vertex provided is not a solid model");
  auto* sm = graph_[sm_vd_].template get_raw<SolidModelBase>();
  // Flags by vertex descriptor: the generated mesh is most of the graph,
  // and a flag costs less to set and to test than a hashed entry.
  const std::size_t count = num_vertices(graph_);
  std::vector<char> elements(count, 0), nodes(count, 0);
  auto add_nodes = [&](std::uint64_t el) {
    for (auto [it, end] = adjacent_vertices(el, graph_); it != end; ++it)
      if (graph_[*it].type() == entity_base::NODE) nodes[*it] = 1;
  };
  for (auto [it, end] = adjacent_vertices(sm_vd_, graph_); it != end; ++it) {
    const auto type = graph_[*it].type();
    if (!LayeredNumIntElement::is(type) && !InterfaceElement::is(type)) continue;
    elements[*it] = 1;
    add_nodes(*it);
    for (auto [s, s_end] = adjacent_vertices(*it, graph_); s != s_end; ++s)
      if (NumIntElement3D::is(graph_[*s].type())) {
        elements[*s] = 1;
        add_nodes(*s);
      }
  }
  // Only the members of a set change while the map is walked, never its keys.
  auto invalid = [count](const std::set<std::uint64_t>& set, const std::vector<char>& valid) {
    std::vector<std::uint64_t> out;
    for (const auto vd : set)
      if (vd >= count || !valid[vd]) out.push_back(vd);
    return out;
  };
  for (const auto& [name, set] : sm->node_sets()) {
    const auto gone = invalid(set, nodes);
    if (gone.empty()) continue;
    sm->remove_nodes_from_node_set(name, gone);
    ORVO_LOG(debug) << "- Removed " << gone.size() << " invalid nodes from node set " << name;
  }
  for (const auto& [name, set] : sm->element_sets()) {
    const auto gone = invalid(set, elements);
    if (gone.empty()) continue;
    sm->remove_elements_from_element_set(name, gone);
    ORVO_LOG(debug) << "- Removed " << gone.size() << " invalid elements from element set " << name;
  }
  if (groups) sm->validate_node_set_groups();
  ORVO_LOG(info) << "Validation finished.";
}

/// Deletes the interface elements of the solid model's stacks whose bottom
/// or top nodes are not all held by a structural element.
template <typename Graph>
void validate_interface_elements(Graph& graph_, const std::uint64_t& sm_vd_) {
  bool any = false;
  for (auto [it, end] = adjacent_vertices(sm_vd_, graph_); it != end && !any; ++it)
    any = InterfaceElement::is(graph_[*it].type());
  if (!any) return;
  ORVO_LOG(debug) << "- Validate interface elements in solid stacks";
  auto supported = [&graph_](const std::vector<std::uint64_t>& face) {
    std::size_t count = 0;
    for (const auto node : face)
      for (auto [it, end] = adjacent_vertices(node, graph_); it != end; ++it) {
        const auto type = graph_[*it].type();
        if (LayeredNumIntElement::is(type) || NumIntElement::is(type)) {
          ++count;
          break;
        }
      }
    return count;
  };
  std::vector<std::uint64_t> doomed;
  std::vector<std::uint64_t> bottom, top;
  for (const auto shell : base::shell_elements(graph_, sm_vd_)) {
    for (const auto el : solid_stack(graph_, shell, true, sm_vd_)) {
      if (!InterfaceElement::is(graph_[el].type())) continue;
      element::skin_nodes(graph_, el, bottom, top);
      if (supported(bottom) < bottom.size() || supported(top) < top.size()) doomed.push_back(el);
    }
    if (detail::cancelled()) return;
  }
  if (!doomed.empty()) {
    ORVO_LOG(warning) << "Found " << doomed.size()
                      << " Interface Elements which are not surrounded by structural elements.\n"
                      << " These elements are deleted.";
    graph::remove_vertices(graph_, doomed);
  }
  ORVO_LOG(debug) << " Validation finished";
}

namespace detail {

/// The solids stage. Leaves `solids_uptodate` to the caller; a cancel ends
/// the stage where it is polled.
template <typename Graph>
void update_solids(Graph& graph_, std::uint64_t sm_vd_) {
  ORVO_ASSERT_TEXT(orvo::graph::vertex_is<SolidModel>(graph_, sm_vd_), "graph_[sm_vd_].template is<SolidModel>()",
                   "solid_model update_solids: Vertex is not of type SolidModel.");
  const auto sm = graph_[sm_vd_].template get<SolidModel>();
  if (sm->solids_uptodate()) return;
  const auto start = std::chrono::steady_clock::now();
  ORVO_LOG(info) << "Update solid elements";

  active_extrusion_set(graph_, sm_vd_, get_extrusion_ply_group_pointers(graph_, sm_vd_));
  if (cancelled()) return;
  if (sm->disable_dropoffs_on_top() || sm->disable_dropoffs_on_bottom()) {
    validate_component_sets(graph_, sm_vd_, false);
    ORVO_LOG(info) << " - Remove drop-off on surface: Top: " << (sm->disable_dropoffs_on_top() ? 1 : 0)
                   << ", bottom: " << (sm->disable_dropoffs_on_bottom() ? 1 : 0);
    const std::uint64_t removed = delete_dropoffs_on_surface(graph_, sm_vd_);
    ORVO_LOG(info) << "   - " << removed << " element(s) removed.";
  }
  validate_component_sets(graph_, sm_vd_, false);
  if (cancelled()) return;
  decompose_solver_elements(graph_, sm_vd_);
  if (cancelled()) return;
  validate_interface_elements(graph_, sm_vd_);
  if (cancelled()) return;
  update_cutoff_skins_alogirthm(graph_, sm_vd_);
  move_midside_nodes_onto_cutoff_geometry(graph_, sm_vd_);
  if (cancelled()) return;

  const auto solids = base::solid_elements(graph_, sm_vd_, true, false);
  shape_checking::ShapeChecking<Graph> checker(graph_, solids, sm->id());
  checker.error_tolerance = sm->warping_limit();
  checker.run();
  if (cancelled()) return;
  if (sm->delete_bad_elements() && !checker.bad_elements().empty())
    remove_bad_elements(graph_, sm_vd_, checker.bad_elements());
  skin_component_algorithm(graph_, sm_vd_);
  if (cancelled()) return;

  const std::size_t homogeneous = sm->element_set("SolverElementSet").size();
  ORVO_LOG(info) << ">>> Update solid elements finished. t=" << seconds_since(start);
  ORVO_LOG(info) << "- " << homogeneous << " homogeneous elements.";
  ORVO_LOG(info) << "- " << solids.size() - homogeneous << " layered element.";
}

}  // namespace detail
}  // namespace tamrel::csm::solid_model
