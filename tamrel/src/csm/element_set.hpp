#pragma once
/// Unlinking an element set from its elements.

#include <boost/container/small_vector.hpp>
#include <cstdint>
#include <vector>

#include "tamrel/csm/element.hpp"
#include "tamrel/csm/element_set.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm::element_set {

/// Removes the set's edges to layered elements and returns how many; when
/// any went, the set is out of date and marked changed.
template <typename Graph>
unsigned remove_element_edges(Graph& graph_, const std::uint64_t& set_vd_) {
  std::vector<typename boost::graph_traits<Graph>::edge_descriptor> doomed;
  for (auto [it, end] = out_edges(set_vd_, graph_); it != end; ++it)
    if (graph_[target(*it, graph_)].template is<LayeredElement>()) doomed.push_back(*it);
  // Removal by descriptor: removing by end points would take parallel edges too.
  for (const auto& e : doomed) boost::remove_edge(e, graph_);
  if (!doomed.empty()) {
    auto* set = graph_[set_vd_].template get_raw<ElementSet>();
    set->element_set_uptodate(false);
    set->status_changed(true);
  }
  return static_cast<unsigned>(doomed.size());
}

}  // namespace tamrel::csm::element_set
