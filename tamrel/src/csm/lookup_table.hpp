#pragma once
/// Reading a look-up table column at many points at once.

#include <cstdint>
#include <string>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/look_up_table.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm::lookup_table {

/// One value of `column` per point in `values` (resized to the points; kept
/// entries stay, new ones start at 0.0); with `scale` the table values
/// multiply into what is there. A point the table cannot serve raises the
/// assertion error; the values of the points before it stay written.
template <typename Graph, typename Points, typename Values>
void get_scalar_values(const Graph& graph, const std::uint64_t table_vd, const std::string& column,
                       const Points& points, Values& values, const bool scale) {
  if (table_vd == null_vertex)
    ORVO_RUNTIME_ERROR("Vertex provided for lookup_table::get_scalar_values is a null vertex.");
  values.resize(points.size(), 0.0);
  auto fill = [&](const auto* table) {
    for (std::size_t i = 0; i < points.size(); ++i) {
      const auto [value, exists] = table->get_scalar_value(column, points[i]);
      ORVO_ASSERT(exists, "cannot interpolate from " + table->id());
      if (scale)
        values[i] *= value;
      else
        values[i] = value;
    }
  };
  const auto type = graph[table_vd].type();
  if (type == entity_base::LOOKUP_TABLE3D)
    fill(graph[table_vd].template get_raw<LookUpTable3D>());
  else if (type == entity_base::LOOKUP_TABLE1D)
    fill(graph[table_vd].template get_raw<LookUpTable1D>());
  else
    ORVO_RUNTIME_ERROR("Vertex provided is not of type LookUpTable. Its of type: " +
                       std::to_string(static_cast<int>(type)));
}

}  // namespace tamrel::csm::lookup_table
