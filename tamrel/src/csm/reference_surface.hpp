#pragma once
/// The reference surface's bounding box over the nodes of its elements.

#include <boost/unordered_set.hpp>
#include <cstdint>
#include <vector>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/reference_surface.hpp"
#include "tamrel/src/csm/adjacent_elements.hpp"
#include "tamrel/src/csm/element_geometry.hpp"

namespace tamrel::csm::reference_surface {

/// Stores the box of the nodes of the surface's elements (the default box
/// when there are none) in an out-of-date surface and marks it up to date.
template <typename Graph>
void update(Graph& graph_, std::uint64_t rs_vd_) {
  ORVO_ASSERT_TEXT(graph_[rs_vd_].template is<ReferenceSurface>(),
                   "graph_[rs_vd_].template is<ReferenceSurface>()",
                   "reference_surface::update(): Bad vertex type.");
  const auto surface = graph_[rs_vd_].template get<ReferenceSurface>();
  if (surface->reference_surface_uptodate()) return;
  std::vector<std::uint64_t> elements;
  graph::adjacent_elements(graph_, rs_vd_, elements);
  boost::unordered_set<std::uint64_t> nodes;
  for (const auto el : elements)
    for (auto [it, end] = adjacent_vertices(el, graph_); it != end; ++it)
      if (graph_[*it].type() == entity_base::NODE) nodes.insert(*it);
  surface->bounding_box(graph::nodes_bounding_box(graph_, nodes));
  surface->reference_surface_uptodate(true);
}

}  // namespace tamrel::csm::reference_surface
