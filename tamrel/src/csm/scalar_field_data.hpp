/*
 * Refills a plot's values from the look-up table columns linked to it. After a vertex type check,
 * the work runs in a callback given to `mesh_frame`, which supplies the plot, the element ids and
 * a clock. The callback walks the plot's out-edges, has the table code evaluate each accepted
 * column at the element centres, and stores the joined blocks before the extremes are evaluated.
 */
#pragma once
/// Scalar-field plots: the scalar columns of look-up tables at the centres
/// of the scope's elements, one block of values per linked column.

#include <cstdint>
#include <string>
#include <vector>

#include "tamrel/csm/edge_properties.hpp"
#include "tamrel/csm/look_up_table.hpp"
#include "tamrel/src/csm/element_geometry.hpp"
#include "tamrel/src/csm/lookup_table.hpp"
#include "tamrel/src/csm/plot_frame.hpp"

namespace tamrel::csm::scalar_field_data {

template <typename Graph>
void update(Graph& graph_, std::uint64_t plot_vd_) {
  ORVO_ASSERT_TEXT(graph_[plot_vd_].type() == entity_base::SCALAR_FIELD_DATA,
                   "graph_[plot_vd_].template is<ScalarFieldData>()", "scalar_field_data::update(): Bad vertex type.");
  using namespace plot_data;
  mesh_frame(graph_, plot_vd_, MeshKind{"Update scalar field data object ", false},
             [&](ContourData& plot, const std::vector<std::uint64_t>& elements, const UpdateClock& clock) {
               log_mesh_scope(elements.size(), clock);
               // Runs ahead of the ply-wise check, so a plot refused there has already been
               // cleared.
               plot.clear_data();
               if (plot.ply_wise())
                 ORVO_RUNTIME_ERROR("Cached ply-wise results for scalar field plots are not meaningful.");
               std::vector<double> values;
               values.reserve(elements.size());
               std::vector<orvo::linalg::Vector3> centres;
               std::vector<double> block;
               for (auto [it, end] = out_edges(plot_vd_, graph_); it != end; ++it) {
                 // This test must precede the raw access below, which takes the edge's object to
                 // be a column property.
                 if (graph_[*it].type() != edge_base::LOOKUP_TABLE_COLUMN) continue;
                 const auto* column = graph_[*it].template get_raw<LookUpTableColumnProperty>();
                 // Columns with another role are skipped silently, whereas a wrong target or
                 // column type raises.
                 if (column->role() != LookUpTableColumnProperty::SCALAR_FIELD) continue;
                 const std::uint64_t table_vd = target(*it, graph_);
                 ORVO_ASSERT_TEXT(graph_[table_vd].template is<LookUpTableBase>(),
                                  "graph_[table_vd].template is<tamrel::csm::LookUpTableBase>()",
                                  "scalar_field_plot.hpp: Writing fields: attached table is not of type table.");
                 const std::string c_name = column->column_name();
                 ORVO_ASSERT_TEXT(graph_[table_vd].template get_raw<LookUpTableBase>()->check_column_type(
                                      c_name, LookUpTableBase::SCALAR),
                                  "graph_[table_vd].get<tamrel::csm::LookUpTableBase>()->check_column_type( c_name, "
                                  "tamrel::csm::LookUpTableBase::SCALAR )",
                                  "scalar_field_data.hpp: Attached table column is not of type SCALAR.");
                 const auto type = graph_[table_vd].type();
                 if (type != entity_base::LOOKUP_TABLE3D && type != entity_base::LOOKUP_TABLE1D)
                   ORVO_RUNTIME_ERROR("save_shell_model.hpp: Provided look-up table vertex is not a look-up table.");
                 // Filled at the first accepted column and reused by later ones, so a plot without
                 // such columns computes no centres.
                 if (centres.empty())
                   for (const std::uint64_t el : elements) centres.push_back(element::center(graph_, el));
                 // Emptied per column so the insert below cannot add an earlier column's values
                 // again.
                 block.clear();
                 lookup_table::get_scalar_values(graph_, table_vd, c_name, centres, block, false);
                 values.insert(values.end(), block.begin(), block.end());
               }
               // Reached only once every column has succeeded, so an error midway stores no
               // partial values; without accepted columns an empty vector is stored.
               plot.data(values);
               log_mesh_extraction(values.size(), clock);
               plot.eval_minmax();
             });
}

}  // namespace tamrel::csm::scalar_field_data
