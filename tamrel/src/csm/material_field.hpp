#pragma once
/// Material fields: look-up-table values at element centres, stored per
/// element-ply property in the graph-level user field data, where the
/// material evaluation of each ply of each element finds them.

#include <cstdint>
#include <string>
#include <vector>

#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/graph_property_traits.hpp"
#include "tamrel/csm/edge_properties.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/look_up_table.hpp"
#include "tamrel/src/csm/element_geometry.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm::material_field {

/// One material field: the table, the name the materials know the field
/// by, and the table column that gives its values.
struct MaterialField {
  std::uint64_t table;
  std::string field_name;
  std::string column_name;
};

/// The material fields of the model: the material-field links of its
/// first reference surface, in adjacency order; none without one.
template <typename Graph>
std::vector<MaterialField> get_material_fields(const Graph& graph_) {
  std::vector<MaterialField> fields;
  const std::size_t n = num_vertices(graph_);
  for (std::uint64_t vd = 0; vd < n; ++vd) {
    if (graph_[vd].type() != entity_base::REFERENCE_SURFACE) continue;
    for (auto [it, end] = out_edges(vd, graph_); it != end; ++it) {
      if (graph_[*it].type() != edge_base::REFERENCE_SURFACE_MATERIAL_FIELD) continue;
      const auto* p = graph_[*it].template get_raw<MaterialFieldProperty>();
      fields.push_back({target(*it, graph_), p->field_name(), p->column_name()});
    }
    break;
  }
  return fields;
}

namespace detail {

template <typename Table>
double value_at(const Table& table, const MaterialField& field, const orvo::linalg::Vector3& x,
                const std::string& text) {
  const auto [value, exists] = table.get_scalar_value(field.column_name, x);
  ORVO_ASSERT(exists, text + table.id());
  return value;
}

}  // namespace detail

/// Fills the user field data when it is stale: the field names, then per
/// element-ply property index the field values at its element's centre.
/// Without material fields the data is emptied. A value the table cannot
/// give raises; the data is then partly filled and stays stale.
template <typename Graph>
void update_material_fields(Graph& graph_) {
  auto& record = orvo::graph::graph_property_traits<Graph>::get(graph_);
  if (record.material_fields_uptodate) return;
  const auto fields = get_material_fields(graph_);
  if (fields.empty()) {
    record.user_field_names.clear();
    record.user_field_data.clear();
    record.material_fields_uptodate = true;
    return;
  }
  record.user_field_names.clear();
  for (const auto& f : fields) record.user_field_names.push_back(f.field_name);
  record.user_field_data.assign(record.max_elem_wise_ply_property_index, std::vector<double>{});

  std::vector<double> values(fields.size());
  const std::size_t n = num_vertices(graph_);
  for (std::uint64_t el = 0; el < n; ++el) {
    if (!LayeredElement::is(graph_[el].type())) continue;
    const auto x = element::center(graph_, el);
    for (std::size_t k = 0; k < fields.size(); ++k) {
      const auto type = graph_[fields[k].table].type();
      if (type == entity_base::LOOKUP_TABLE3D)
        values[k] = detail::value_at(*graph_[fields[k].table].template get_raw<LookUpTable3D>(), fields[k], x,
                                     "Failed to interpolate value in lookup table ");
      else if (type == entity_base::LOOKUP_TABLE1D)
        values[k] = detail::value_at(*graph_[fields[k].table].template get_raw<LookUpTable1D>(), fields[k], x,
                                     "Failed to interpolate value in lookup table");
      else
        ORVO_RUNTIME_ERROR("Type error: Expected a lookup table vertex");
    }
    for (auto [it, end] = out_edges(el, graph_); it != end; ++it) {
      if (graph_[*it].type() != edge_base::ELEMENT_ANALYSIS_PLY) continue;
      const std::uint32_t index = graph_[*it].template get_raw<ElemWisePlyProperty>()->index();
      // Indices past the count are stale ones; writing there would run off the table.
      ORVO_ASSERT(index < record.user_field_data.size(),
                  "update_material_fields: element-ply property index out of date. Update global indices.");
      record.user_field_data[index] = values;
    }
  }
  record.material_fields_uptodate = true;
}

}  // namespace tamrel::csm::material_field
