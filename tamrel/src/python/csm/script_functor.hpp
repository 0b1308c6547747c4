#pragma once
/// A graph functor as scripts hold it. The functors keep raw pointers to
/// their graph, so the script object also keeps a share of the graph: the
/// functor never outlives the graph it points into.

#include <boost/shared_ptr.hpp>

#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/python/csm/frame.hpp"

namespace tamrel::python::csm {

template <template <typename> class Functor>
class ScriptFunctor {
public:
  /// `vd` is checked against the graph before the functor tests its type.
  ScriptFunctor(const boost::shared_ptr<ModelGraph>& graph, VertexDesc vd)
      : graph_(graph), functor_(*graph, checked_vertex(*graph, vd)) {}

  const Functor<ModelGraph>& functor() const { return functor_; }
  const boost::shared_ptr<ModelGraph>& graph() const { return graph_; }
  VertexDesc vertex() const { return functor_.vertex(); }

private:
  boost::shared_ptr<ModelGraph> graph_;
  Functor<ModelGraph> functor_;
};

}  // namespace tamrel::python::csm
