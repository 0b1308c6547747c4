#pragma once
/// Graph-side queries of solid models: the shell a solid element was
/// extruded from.

#include <cstdint>

#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/property_wrapper.hpp"
#include "tamrel/csm/element.hpp"

namespace tamrel::csm::solid_model {

/// The first neighbour of a layered solid or interface element that is a
/// layered shell; "shell_element: Not found." when there is none.
template <typename Graph>
std::uint64_t shell_element(const Graph& graph_, const std::uint64_t& solid_element_vd_) {
  ORVO_ASSERT_TEXT(orvo::graph::vertex_is<LayeredNumIntElement>(graph_, solid_element_vd_) ||
                       orvo::graph::vertex_is<InterfaceElement>(graph_, solid_element_vd_),
                   "graph_[solid_element_vd_].template is<LayeredNumIntElement>() || "
                   "graph_[solid_element_vd_].template is<InterfaceElement>()",
                   "shell_element: Vertex is not of type LayeredNumIntElement or InterfaceElement.");
  for (auto [it, end] = adjacent_vertices(solid_element_vd_, graph_); it != end; ++it)
    if (graph_[*it].template is<LayeredShell>()) return *it;
  ORVO_RUNTIME_ERROR("shell_element: Not found.");
}

}  // namespace tamrel::csm::solid_model
