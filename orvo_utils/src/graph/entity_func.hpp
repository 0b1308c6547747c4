#pragma once
/// Binds one vertex holding an entity of class `T` to its graph.

#include <boost/graph/graph_traits.hpp>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <limits>
#include <string>

#include "orvo_utils/src/assertion.hpp"

namespace orvo::graph {

/// Holds no entity and owns nothing: the graph must outlive the functor. The
/// null vertex is accepted and gives a functor whose entity must not be used.
template <typename Graph, typename T>
class EntityFunc {
public:
  using vertex_descriptor = typename boost::graph_traits<Graph>::vertex_descriptor;

  EntityFunc(Graph& graph, const vertex_descriptor vd)
      : p_graph__(&graph), cp_graph__(&graph), vd_(vd) {
    check_type("");
  }
  EntityFunc(const Graph& graph, const vertex_descriptor vd)
      : p_graph__(nullptr), cp_graph__(&graph), vd_(vd) {
    check_type(" ");
  }

  Graph& graph() const {
    ORVO_ASSERT(p_graph__ != 0, "Pointer to Graph not set.");
    return *p_graph__;
  }
  const Graph& cgraph() const {
    ORVO_ASSERT(cp_graph__ != 0, "Pointer to const Graph not set.");
    return *cp_graph__;
  }
  boost::shared_ptr<T> entity() const { return cgraph()[vd_].template get<T>(); }
  /// A graph and a vertex of the functor's type are set.
  bool exists() const {
    return cp_graph__ != nullptr && vd_ != std::numeric_limits<vertex_descriptor>::max() &&
           (*cp_graph__)[vd_].template is<T>();
  }
  vertex_descriptor vertex() const { return vd_; }

private:
  /// The mutable and the constant constructor word the mismatch apart by one
  /// blank; both texts are kept as they are.
  void check_type(const char* blank) const {
    if (vd_ == std::numeric_limits<vertex_descriptor>::max()) return;
    const int vertex_type = static_cast<int>((*cp_graph__)[vd_].type());
    const int functor_type = static_cast<int>(T::type());
    if (vertex_type != functor_type)
      raise_assertion_error(
          "Type mismatch or invalid vertex descriptor in EntityFunc constructor. Entity type of "
          "functor " + std::to_string(functor_type) + "!= entity type of vertex" + blank +
              std::to_string(vertex_type),
          __PRETTY_FUNCTION__, __FILE__, __LINE__, "graph[vd].template is<EntityT>()");
  }

  Graph* p_graph__;
  const Graph* cp_graph__;
  vertex_descriptor vd_;
};

}  // namespace orvo::graph
