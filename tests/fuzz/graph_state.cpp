/*
 * Turns a model graph into text, so that two states can be compared as strings, before and after a
 * read. `graph_state` writes vertices, then edges, then the graph-level record, and sorts what has
 * no meaningful order. `graph_units` adds what text cannot show: whether the unit system is still
 * the same object.
 */
#include "tests/fuzz/graph_state.hpp"

#include <set>
#include <sstream>
#include <tuple>

#include "orvo_utils/src/graph/graph_property_traits.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/unit_system.hpp"
#include "tamrel/src/csm/graph_property.hpp"

namespace kest_fuzz {

std::string graph_state(const tamrel::csm::ModelGraph& graph) {
  using tamrel::csm::OrthotropicMaterial;
  std::ostringstream out;
  // Seventeen significant digits tell any two different doubles apart; the default of six would
  // hide small changes.
  out.precision(17);
  for (std::size_t v = 0; v < num_vertices(graph); ++v) {
    const auto& w = graph[v];
    out << 'v' << v << ':' << w.type() << ':' << w.has_object() << '\n';
    // Other objects are covered by type and presence alone; only orthotropic materials have their
    // content written.
    if (!w.has_object() || !w.is<OrthotropicMaterial>()) continue;
    const auto material = w.get<OrthotropicMaterial>();
    out << material->name() << '|' << material->ext_id() << '|' << material->locked() << '|'
        << *material << '\n';
  }
  // Edge order in the adjacency lists is not part of the state.
  std::multiset<std::tuple<std::size_t, std::size_t, int>> edges;
  // The multiset sorts the edges and keeps parallel ones: two equal edges give two lines, so
  // losing one shows.
  for (auto [it, end] = boost::edges(graph); it != end; ++it)
    edges.emplace(source(*it, graph), target(*it, graph), graph[*it].type());
  for (const auto& [s, t, type] : edges) out << 'e' << s << '-' << t << ':' << type << '\n';

  const auto& record = orvo::graph::graph_property_traits<tamrel::csm::ModelGraph>::get(graph);
  out << "free";
  // Written in stored order, so a reordering of the free slots counts as a change.
  for (const auto slot : record.free_vertex_slots) out << ' ' << slot;
  out << "\nlabels " << record.max_node_label << ' ' << record.max_element_label << ' '
      << record.loaded_max_node_label << ' ' << record.loaded_max_element_label << "\nunits ";
  if (record.unit_system) out << *record.unit_system;
  out << "\nsettings " << record.post_processing_model << ' '
      << record.use_default_section_tolerances << ' ' << record.angle_tolerance << ' '
      << record.relative_thickness_tolerance << ' ' << record.minimum_analysis_ply_thickness
      << ' ' << record.update_results_path << ' ' << record.use_nodal_thicknesses << "\nfields";
  // Sorted into a set, so neither the order of the names nor a repeated name affects the text.
  const std::set<std::string> fields(record.field_variable_names.begin(),
                                     record.field_variable_names.end());
  for (const auto& name : fields) out << ' ' << name;
  out << '\n';
  return out.str();
}

// For comparing identity only: a unit system replaced by an equal one leaves the text unchanged
// but gives another address.
const void* graph_units(const tamrel::csm::ModelGraph& graph) {
  return orvo::graph::graph_property_traits<tamrel::csm::ModelGraph>::get(graph).unit_system.get();
}

}  // namespace kest_fuzz
