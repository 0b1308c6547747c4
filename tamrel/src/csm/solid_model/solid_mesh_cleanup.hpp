#pragma once
/// Tidying the generated solid mesh: removing the elements the shape check
/// found bad, and turning skin components into named node sets.

#include <boost/unordered_set.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "orvo/linalg/format.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/property_wrapper.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/src/csm/clear_vertices.hpp"
#include "tamrel/src/csm/element_geometry.hpp"
#include "tamrel/src/csm/graph_property.hpp"
#include "tamrel/src/csm/solid_model/solid_model_entities.hpp"
#include "tamrel/src/csm/solver_element.hpp"

namespace tamrel::csm::solid_model {

/// Deletes the bad elements with what hangs on them: a bad layered solid
/// takes its solver elements along, a layered solid left without solver
/// elements goes too. Only the bad elements are counted and reported. Every
/// element is classified before anything is removed.
template <typename Graph>
void remove_bad_elements(Graph& graph_, std::uint64_t sm_vd_, const boost::unordered_set<std::uint64_t>& bad) {
  ORVO_ASSERT_TEXT(orvo::graph::vertex_is<SolidModelBase>(graph_, sm_vd_),
                   "graph_[sm_vd_].template is<SolidModelBase>()",
                   "solid_model remove_bad_elements: Vertex is not of type SolidModelBase.");
  ORVO_LOG(debug) << "  Delete bad elements";
  boost::unordered_set<std::uint64_t> layered;
  boost::unordered_set<std::uint64_t> solvers;
  boost::unordered_set<std::uint64_t> parents;
  std::size_t layered_count = 0;
  std::size_t solver_count = 0;
  std::string centroids;
  auto add_centre = [&](std::uint64_t el) {
    if (layered_count + solver_count < 10)
      centroids += orvo::linalg::format_vector(element::center(graph_, el)) + ", ";
  };
  // The element's own edges are few; the solid model's are many.
  auto on_solid_model = [&](std::uint64_t el) {
    for (auto [it, end] = out_edges(el, graph_); it != end; ++it)
      if (target(*it, graph_) == sm_vd_) return true;
    return false;
  };
  for (const std::uint64_t el : bad) {
    if (on_solid_model(el)) {
      const auto own = solver_element::get_solver_elements(graph_, el);
      layered.insert(el);
      solvers.insert(own.begin(), own.end());
      add_centre(el);
      ++layered_count;
    } else {
      solvers.insert(el);
      add_centre(el);
      ++solver_count;
      const auto [parent, found] = solver_element::get_parent_element(graph_, el);
      if (found) parents.insert(parent);
    }
  }
  graph::remove_vertices(graph_, solvers);
  for (const std::uint64_t parent : parents)
    if (solver_element::get_solver_elements(graph_, parent).empty()) layered.insert(parent);
  graph::remove_vertices(graph_, layered);

  GraphPropertyFunc<Graph> properties(graph_);
  properties.update_max_global_element_index();
  properties.update_max_global_node_index();

  const std::string name = graph_[sm_vd_].template get_raw<SolidModelBase>()->name();
  if (layered_count != 0)
    ORVO_LOG(warning) << "Removed " << layered_count << " layered solid elements with bad quality from solid model "
                      << name << ". Check your model carefully.";
  if (solver_count != 0) {
    ORVO_LOG(warning) << "Removed " << solver_count << " solver elements with bad quality from solid model " << name
                      << ". Check your analysis model carefully.";
    ORVO_LOG(warning) << "Centroid of the deleted elements: " << centroids;
  }
}

/// Merges each skin component into the node set of its name and lists the
/// node-set groups.
template <typename Graph>
void convert_skin_to_node_sets(Graph& graph_, std::uint64_t sm_vd_) {
  ORVO_ASSERT_TEXT(orvo::graph::vertex_is<SolidModelBase>(graph_, sm_vd_),
                   "graph_[sm_vd_].template is<SolidModelBase>()",
                   "solid_model convert_skin_to_node_sets: Vertex is not of type SolidModelBase.");
  auto* sm = graph_[sm_vd_].template get_raw<SolidModelBase>();
  ORVO_LOG(debug) << "Convert Skin to nodes sets:";
  for (const auto& [name, skin] : sm->skin_sets()) {
    ORVO_LOG(debug) << " - " << name << " (" << skin.nodes.size() << " nodes)";
    sm->add_to_node_set(name, skin.nodes.begin(), skin.nodes.end());
  }
  for (const auto& [group, members] : sm->node_set_groups()) {
    ORVO_LOG(debug) << " - Component group " << group << " consists of:";
    for (const auto& member : members) ORVO_LOG(debug) << "   - " << member;
  }
}

}  // namespace tamrel::csm::solid_model
