/*
 * Fills each layered polyhedron attached to a solid model with homogeneous solver elements and
 * enters them in a named element set. It runs in two phases, reading all polyhedra first and
 * changing the graph afterwards, with one run of element and node labels across all of them.
 */
#include "tamrel/csm/solid_model_graph.hpp"

#include <limits>
#include <string>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/layered_polyhedron.hpp"
#include "tamrel/src/csm/element_factory.hpp"
#include "tamrel/src/csm/element_nodes.hpp"
#include "tamrel/src/csm/graph_property.hpp"
#include "tamrel/src/csm/solid_model/solid_model_base.hpp"
#include "tamrel/src/csm/solid_model/solid_model_entities.hpp"
#include "tamrel/csm/solid_model_graph_solids.hpp"

namespace tamrel::csm::solid_model {

void decompose_solver_elements(ModelGraph& g, std::uint64_t sm_vd) {
  ORVO_ASSERT_TEXT(orvo::graph::vertex_is<SolidModelBase>(g, sm_vd), "graph_[sm_vd_].template is<SolidModelBase>()",
                   "decompose_solver_elements: Vertex is not of type SolidModelBase.");
  const auto sm = g[sm_vd].get<SolidModelBase>();
  std::vector<std::uint64_t> polyhedra;
  for (auto [it, end] = adjacent_vertices(sm_vd, g); it != end; ++it)
    if (g[*it].type() == entity_base::LAYERED_POLYHEDRON) polyhedra.push_back(*it);
  // Without polyhedra the element set and the labels are left untouched.
  if (polyhedra.empty()) return;
  // Every solid is read before the first element is added.
  std::vector<detail::SolidNodes> solids;
  // A polyhedron that cannot be read raises here, while the graph is still without additions.
  for (const auto el : polyhedra) solids.push_back(detail::solid_nodes(g, el, "decompose_solver_elements"));

  GraphPropertyFunc<ModelGraph> properties(g);
  // Numbering starts one past the largest label in use; each call below moves both counters on, so
  // no two solids receive the same label.
  std::uint32_t label = properties.update_max_global_element_index() + 1;
  std::uint32_t node_label = properties.update_max_global_node_index() + 1;
  std::vector<std::uint64_t> solver;
  for (std::size_t i = 0; i < polyhedra.size(); ++i) {
    const auto added = detail::add_solver_elements(g, polyhedra[i], solids[i], label, node_label);
    solver.insert(solver.end(), added.begin(), added.end());
  }
  sm->add_to_element_set("SolverElementSet", solver.begin(), solver.end());
  // Called once more because the additions have raised the largest labels.
  properties.update_max_global_element_index();
  properties.update_max_global_node_index();
}

}  // namespace tamrel::csm::solid_model
