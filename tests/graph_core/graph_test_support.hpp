#pragma once
// Tiny graphs for the graph-core tests.

#include <boost/make_shared.hpp>

#include "tamrel/src/csm/model_graph.hpp"
#include "tests/support/thrown_text.hpp"

namespace graph_test {

using tamrel::csm::ModelGraph;
using tamrel::csm::VertexDesc;
using Node = tamrel::node<tamrel::csm::entity_base, 3>;

/// Appends a vertex holding `entity` (defining).
template <typename T>
VertexDesc add(ModelGraph& g, const boost::shared_ptr<T>& entity) {
  return boost::add_vertex(tamrel::csm::ModelVertexWrapper(entity, true), g);
}

template <typename T, typename... Args>
VertexDesc add_new(ModelGraph& g, Args&&... args) {
  return add(g, boost::make_shared<T>(std::forward<Args>(args)...));
}

/// An empty slot, as vertex removal leaves it.
inline VertexDesc add_empty(ModelGraph& g) { return boost::add_vertex(g); }

/// A relation edge of `type` without an object.
inline tamrel::csm::EdgeDesc relate(ModelGraph& g, VertexDesc u, VertexDesc v, int type) {
  auto e = boost::add_edge(u, v, g).first;
  g[e].reset_type(static_cast<tamrel::csm::edge_base::id_type>(type), true);
  return e;
}

using kest::test_support::thrown_text;

}  // namespace graph_test
