#pragma once
/// Volume of solid elements without regard to plies.

#include <cstdint>
#include <string>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/layered_polyhedron.hpp"
#include "tamrel/src/csm/element_nodes.hpp"
#include "tamrel/src/csm/solver_element.hpp"

namespace tamrel::csm::element {

/// A homogeneous solid's volume; a polyhedron's as the sum of its solver
/// elements'; a layered solid's. Other vertices raise the runtime error.
template <typename Graph>
double volume(const Graph& graph, std::uint64_t el) {
  const auto& wrapper = graph[el];
  if (wrapper.template is<NumIntElement3D>())
    return wrapper.template get<NumIntElement3D>()->volume(node_pointers(graph, el));
  if (wrapper.type() == entity_base::LAYERED_POLYHEDRON) {
    double sum = 0.0;
    for (const auto solver : solver_element::get_solver_elements(graph, el)) {
      ORVO_ASSERT_TEXT(graph[solver].template is<NumIntElement3D>(),
                       "graph_[solver_vd].template is<NumIntElement3D>()",
                       "element::volume: solver element is not a homogeneous solid element.");
      sum += graph[solver].template get<NumIntElement3D>()->volume(node_pointers(graph, solver));
    }
    return sum;
  }
  if (wrapper.template is<LayeredNumIntElement>())
    return wrapper.template get<LayeredNumIntElement>()->volume(node_pointers(graph, el));
  const std::string name = wrapper.template is<Element>()
                               ? wrapper.template get<Element>()->type_name()
                               : std::to_string(static_cast<int>(wrapper.type()));
  ORVO_RUNTIME_ERROR("element volume without plies: Vertex is not a solid element. Type is " + name);
}

}  // namespace tamrel::csm::element
