#pragma once
/// Graph-side queries of a solid model: its element sets, the shells it
/// stands on, its generated solids and plies, the sets it transfers, the
/// clearing of what it generated and the refresh of its shell links.

#include <algorithm>
#include <boost/graph/adjacency_list.hpp>
#include <boost/unordered_set.hpp>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <vector>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/property_wrapper.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/csm/adjacent_elements.hpp"
#include "tamrel/src/csm/clear_vertices.hpp"
#include "tamrel/src/csm/element_nodes.hpp"
#include "tamrel/src/csm/graph_property.hpp"
#include "tamrel/src/csm/solid_model/solid_model_entities.hpp"
#include "tamrel/src/csm/solid_model/solid_model_queries.hpp"
#include "tamrel/src/csm/solver_element.hpp"

namespace tamrel::csm::element {

/// Adds the element's nodes to `nodes`.
template <typename Graph>
void collect_nodes(const Graph& graph_, std::uint64_t el_vd_, std::set<std::uint64_t>& nodes) {
  std::vector<std::uint64_t> own;
  all_nodes(graph_, el_vd_, own);
  nodes.insert(own.begin(), own.end());
}

}  // namespace tamrel::csm::element

namespace tamrel::csm::solid_model {

namespace detail {

template <typename Graph>
std::vector<std::uint64_t> neighbours_over(const Graph& graph_, std::uint64_t vd, int edge_type) {
  std::vector<std::uint64_t> out;
  for (auto [it, end] = out_edges(vd, graph_); it != end; ++it)
    if (static_cast<int>(graph_[*it].type()) == edge_type) out.push_back(target(*it, graph_));
  return out;
}

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
             .count() /
         1000.0;
}

}  // namespace detail

/// Neighbours over extrusion-ply-group edges: the sequence entities that
/// form the solid model's ply groups.
template <typename Graph>
std::vector<std::uint64_t> get_extrusion_ply_group_pointers(const Graph& graph_, std::uint64_t sm_vd_) {
  ORVO_ASSERT_TEXT(orvo::graph::vertex_is<SolidModel>(graph_, sm_vd_),
                   "graph_[sm_vd_].template is<SolidModel>()",
                   "solid_model get_extrusion_ply_group_pointers: Vertex is not of type SolidModel.");
  return detail::neighbours_over(graph_, sm_vd_, edge_base::SOLID_MODEL_EXTRUSION_PLY_GROUP);
}

namespace base {

/// The element and oriented selection sets the solid model is built on.
template <typename Graph>
std::vector<std::uint64_t> element_sets(const Graph& graph_, std::uint64_t sm_vd_) {
  ORVO_ASSERT_TEXT(orvo::graph::vertex_is<SolidModelBase>(graph_, sm_vd_),
                   "graph_[sm_vd_].template is<SolidModelBase>()",
                   "solid_model_base clear_element_sets: Vertex is not of type SolidModelBase.");
  return detail::neighbours_over(graph_, sm_vd_, edge_base::SOLID_MODEL_ELEMENT_SET);
}

/// The layered shells the solid model stands on.
template <typename Graph>
std::vector<std::uint64_t> shell_elements(const Graph& graph_, const std::uint64_t& sm_vd_) {
  ORVO_ASSERT_TEXT(orvo::graph::vertex_is<SolidModelBase>(graph_, sm_vd_),
                   "graph_[sm_vd_].template is<SolidModelBase>()",
                   "solid_model_base shell_elements: Vertex provided is not a solid model");
  std::vector<std::uint64_t> out;
  for (auto [it, end] = adjacent_vertices(sm_vd_, graph_); it != end; ++it)
    if (graph_[*it].template is<LayeredShell>()) out.push_back(*it);
  return out;
}

/// The generated layered solids (or, `with_solver`, the solver elements
/// that replace them, a solid without any standing for itself), then,
/// `with_interface`, the interface elements.
template <typename Graph>
std::vector<std::uint64_t> solid_elements(const Graph& graph_, const std::uint64_t& solid_model_vd_,
                                          bool with_solver, bool with_interface) {
  ORVO_ASSERT_TEXT(orvo::graph::vertex_is<SolidModelBase>(graph_, solid_model_vd_),
                   "graph_[solid_model_vd_].template is<SolidModelBase>()",
                   "solid_model_base solid_elements: Vertex provided is not a solid model");
  std::vector<std::uint64_t> out;
  for (auto [it, end] = adjacent_vertices(solid_model_vd_, graph_); it != end; ++it) {
    if (!graph_[*it].template is<LayeredNumIntElement>()) continue;
    if (!with_solver) {
      out.push_back(*it);
      continue;
    }
    const auto solvers = solver_element::get_solver_elements(graph_, *it);
    if (solvers.empty())
      out.push_back(*it);
    else
      out.insert(out.end(), solvers.begin(), solvers.end());
  }
  if (with_interface)
    for (auto [it, end] = adjacent_vertices(solid_model_vd_, graph_); it != end; ++it)
      if (graph_[*it].template is<InterfaceElement>()) out.push_back(*it);
  return out;
}

/// The analysis plies and active interface layers of the shells, in ply
/// order; of two plies with one key the later found is kept.
template <typename Graph>
std::vector<std::uint64_t> plies(const Graph& graph_, std::uint64_t sm_vd_) {
  ORVO_ASSERT_TEXT(orvo::graph::vertex_is<SolidModelBase>(graph_, sm_vd_),
                   "graph_[sm_vd_].template is<SolidModelBase>()",
                   "solid_model_base plies: Vertex does not belong to a SolidModelBase.");
  std::map<std::uint64_t, std::uint64_t> by_key;
  for (const std::uint64_t shell : shell_elements(graph_, sm_vd_))
    for (auto [it, end] = adjacent_vertices(shell, graph_); it != end; ++it) {
      const auto& wrapper = graph_[*it];
      if (wrapper.type() == entity_base::ANALYSIS_PLY) {
        by_key[wrapper.template get_raw<AnalysisPly>()->ap_ply_nr()] = *it;
      } else if (wrapper.type() == entity_base::INTERFACE_LAYER) {
        const auto* layer = wrapper.template get_raw<InterfaceLayer>();
        if (layer->active()) by_key[std::uint64_t(layer->ply_nr()) * 1000000000000ull] = *it;
      }
    }
  std::vector<std::uint64_t> out;
  out.reserve(by_key.size());
  for (const auto& entry : by_key) out.push_back(entry.second);
  return out;
}

/// Neighbours over edges of `edge_type`.
template <typename Graph>
std::vector<std::uint64_t> get_transferred_sets(const Graph& graph_, std::uint64_t sm_vd_, int edge_type) {
  ORVO_ASSERT_TEXT(orvo::graph::vertex_is<SolidModelBase>(graph_, sm_vd_),
                   "graph_[sm_vd_].template is<SolidModelBase>()",
                   "SolidModelBase get_transferred_sets: Vertex is not of type SolidModelBase.");
  return detail::neighbours_over(graph_, sm_vd_, edge_type);
}

/// The element sets (116) or edge sets (115) to transfer: with
/// `transfer_all_sets` every such set of the model, whatever is linked.
template <typename Graph>
std::vector<std::uint64_t> sets_to_transfer(const Graph& graph_, std::uint64_t sm_vd_, int edge_type) {
  ORVO_ASSERT_TEXT(orvo::graph::vertex_is<SolidModelBase>(graph_, sm_vd_),
                   "graph_[sm_vd_].template is<SolidModelBase>()",
                   "SolidModelBase sets_to_transfer: Vertex is not of type SolidModelBase.");
  if (!graph_[sm_vd_].template get_raw<SolidModelBase>()->transfer_all_sets())
    return get_transferred_sets(graph_, sm_vd_, edge_type);
  std::vector<std::uint64_t> out;
  int wanted = -1;
  if (edge_type == edge_base::SOLID_MODEL_TRANSFERRED_ELEMENT_SET) wanted = entity_base::ELEMENT_SET;
  if (edge_type == edge_base::SOLID_MODEL_TRANSFERRED_EDGE_SET) wanted = entity_base::EDGE_SET;
  if (wanted < 0) return out;
  const std::size_t n = num_vertices(graph_);
  for (std::uint64_t vd = 0; vd < n; ++vd)
    if (static_cast<int>(graph_[vd].type()) == wanted) out.push_back(vd);
  return out;
}

/// Removes the generated solids, their solver elements, the interface
/// elements and all their nodes; the shells stay. Everything is collected
/// before anything is removed, so a malformed element leaves the graph whole.
template <typename Graph>
void clear_generated_data(Graph& graph_, std::uint64_t sm_vd_) {
  ORVO_ASSERT_TEXT(orvo::graph::vertex_is<SolidModelBase>(graph_, sm_vd_),
                   "graph_[sm_vd_].template is<SolidModelBase>()",
                   "solid_model_base clear_generated_data: Vertex is not of type SolidModelBase.");
  const auto start = std::chrono::steady_clock::now();
  const auto sm = graph_[sm_vd_].template get<SolidModelBase>();
  ORVO_LOG(info) << "Clear generated data of SolidModel " << sm->id();
  sm->clear_generated_data();

  // Nodes are shared by neighbouring solids and their solver elements: the
  // walk collects with repeats, one sort makes the set.
  std::vector<std::uint64_t> doomed;
  std::size_t elements = 0;
  std::vector<std::uint64_t> nodes;
  auto add_nodes = [&](std::uint64_t el) {
    element::all_nodes(graph_, el, nodes);
    doomed.insert(doomed.end(), nodes.begin(), nodes.end());
  };
  for (auto [it, end] = adjacent_vertices(sm_vd_, graph_); it != end; ++it) {
    if (graph_[*it].template is<LayeredNumIntElement>()) {
      const auto solvers = solver_element::get_solver_elements(graph_, *it);
      doomed.push_back(*it);
      for (const auto solver : solvers) {
        doomed.push_back(solver);
        add_nodes(solver);
      }
      add_nodes(*it);
      elements += solvers.size() + 1;
    } else if (graph_[*it].template is<InterfaceElement>()) {
      doomed.push_back(*it);
      add_nodes(*it);
    }
  }
  std::sort(doomed.begin(), doomed.end());
  doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
  graph::remove_vertices(graph_, doomed);
  ORVO_LOG(info) << "Removed " << elements << " elements and " << doomed.size() - elements
                 << " nodes. t=" << detail::seconds_since(start);
  GraphPropertyFunc<Graph> properties(graph_);
  properties.update_max_global_element_index();
  properties.update_max_global_node_index();
  sm->solids_uptodate(false);
}

/// Brings the plain links to the shells in line with the shells of the
/// solid model's sets. Nothing is linked or unlinked before all sets were
/// read, so an unknown kind of set leaves every link as it was.
template <typename Graph>
void update_shell_elements(Graph& graph_, std::uint64_t sm_vd_) {
  ORVO_ASSERT_TEXT(orvo::graph::vertex_is<SolidModelBase>(graph_, sm_vd_),
                   "graph_[sm_vd_].template is<SolidModelBase>()",
                   "solid_model_base update_shell_elements: Vertex does not belong to a SolidModelBase.");
  const auto sm = graph_[sm_vd_].template get<SolidModelBase>();
  if (sm->elements_uptodate()) return;
  const auto start = std::chrono::steady_clock::now();
  ORVO_LOG(info) << "Update shell elements linked to solid model.";

  const auto current = shell_elements(graph_, sm_vd_);
  const std::set<std::uint64_t> old_links(current.begin(), current.end());
  std::set<std::uint64_t> wanted;
  boost::unordered_set<std::uint64_t> found;
  for (const std::uint64_t set : element_sets(graph_, sm_vd_)) {
    const auto type = graph_[set].type();
    if (type == entity_base::ELEMENT_SET)
      graph::adjacent_layered_shells(graph_, set, found);
    else if (type == entity_base::ORIENTED_SELECTION_SET)
      graph::adjacent_layered_elements(graph_, set, found);
    else
      ORVO_RUNTIME_ERROR("solid_model_base update_shell_elements: Unknown selection set.");
    wanted.insert(found.begin(), found.end());
  }
  if (wanted.empty())
    ORVO_LOG(warning) << "No shell elements are linked to Solid Model " << sm->id()
                      << ". Check the assigned (oriented) element set(s).";

  for (const std::uint64_t el : old_links)
    if (!wanted.count(el)) boost::remove_edge(sm_vd_, el, graph_);
  for (const std::uint64_t el : wanted)
    if (!old_links.count(el)) boost::add_edge(sm_vd_, el, graph_);
  sm->elements_uptodate(true);
  ORVO_LOG(info) << "Update of shell elements linked to solid model finished. t="
                 << detail::seconds_since(start);
}

}  // namespace base
}  // namespace tamrel::csm::solid_model
