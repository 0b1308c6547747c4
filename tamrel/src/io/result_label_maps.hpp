#pragma once
/// Look-ups from solver labels to model vertices, built once per result
/// import so that each solver entry is resolved in constant time.

#include <cstdint>
#include <unordered_map>

#include "tamrel/csm/element.hpp"

namespace tamrel::io {

using ElementLabelMap = std::unordered_map<std::uint32_t, std::uint64_t>;

/// Element label to vertex of every layered or homogeneous element, in
/// vertex order; where two elements share a label the first one stays.
template <typename Graph>
ElementLabelMap make_element_label_map(const Graph& graph) {
  ElementLabelMap map;
  const std::size_t n = num_vertices(graph);
  for (std::size_t vd = 0; vd < n; ++vd) {
    const auto type = graph[vd].type();
    if (!csm::LayeredElement::is(type) && !csm::NumIntElement::is(type)) continue;
    map.emplace(graph[vd].template get_raw<csm::Element>()->label(), vd);
  }
  return map;
}

}  // namespace tamrel::io
