#pragma once
/// Access to the graph-level record that a graph carries as its graph property.

#include <boost/graph/properties.hpp>
#include <boost/pending/property.hpp>

namespace orvo::graph {

/// Tag under which a graph stores its graph-level record.
struct graph_property_tag_type {
  using kind = boost::graph_property_tag;
};

template <typename G>
struct graph_property_traits {
  // Unqualified on purpose: argument-dependent lookup at instantiation finds
  // the graph type's own overload, which a qualified call made here would miss.
  static auto& get(G& graph) { return get_property(graph, graph_property_tag_type()); }
  static const auto& get(const G& graph) { return get_property(graph, graph_property_tag_type()); }
};

}  // namespace orvo::graph
