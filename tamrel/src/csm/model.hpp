#pragma once
/// The model update: bringing every derived part of a loaded model up to
/// date.
///
/// Interim form: until the full update driver lands here, `update_impl`
/// performs only the step the worker relies on, the global numbering of
/// nodes and elements, and `update_guard` keeps its final contract.

#include <boost/unordered_set.hpp>
#include <cstdint>
#include <exception>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/graph/graph_property_traits.hpp"
#include "tamrel/application.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm::model {

using VertexSet = boost::unordered_set<std::uint64_t>;

/// Brings the model up to date. Nodes get global indices 0, 1, ... and
/// elements object indices 0, 1, ... in vertex order; the counts are stored
/// in the graph property and marked up to date. Polls the process-wide
/// cancel flag between vertices and returns early, partly done, when it is
/// set: after the call, a set flag means "not fully updated".
template <typename Graph>
void update_impl(Graph& graph, const VertexSet& /*requested*/, bool /*dependencies_only*/,
                 bool /*layup_only*/) {
  auto& app = orvo::Application<tamrel::Application>::instance();
  auto& record = orvo::graph::graph_property_traits<Graph>::get(graph);
  std::uint32_t nodes = 0;
  std::uint32_t elements = 0;
  const std::size_t n = num_vertices(graph);
  for (std::size_t vd = 0; vd < n; ++vd) {
    if (app.cancel()) {
      ORVO_LOG(info) << "Update canceled by user.";
      return;
    }
    const auto& wrapper = graph[vd];
    if (wrapper.type() == entity_base::NODE) {
      wrapper.template get_raw<Node>()->global_index(nodes++);
    } else if (Element::is(wrapper.type())) {
      wrapper.template get_raw<Element>()->obj_index(elements++);
    }
  }
  record.max_global_node_index = nodes;
  record.max_global_element_index = elements;
  record.global_indices_uptodate = true;
}

namespace detail {

/// Book-keeping after one entity update; true means the update stops
/// updating entities: on cancel (logged once by the caller's stop flag), when
/// nothing was requested, or when the last requested vertex is done. The
/// null vertex of a whole-model run never leaves `pending`.
template <typename Graph>
bool finish_vertex(const Graph& /*graph*/, std::uint64_t vd, VertexSet& pending) {
  if (orvo::Application<tamrel::Application>::instance().cancel()) {
    ORVO_LOG(info) << "Update canceled by user.";
    return true;
  }
  if (pending.empty()) return true;
  pending.erase(vd);
  return pending.empty();
}

/// Runs `update_impl` over its record. A `std::exception` sets the
/// process-wide cancel flag and is then rethrown, or logged at error
/// severity when `rethrow` is false.
template <typename Graph>
struct update_guard {
  Graph& graph;
  const VertexSet& requested;
  bool dependencies_only = false;
  bool layup_only = false;
  bool rethrow = true;

  void operator()() const {
    try {
      update_impl(graph, requested, dependencies_only, layup_only);
    } catch (const std::exception& e) {
      orvo::Application<tamrel::Application>::instance().cancel(true);
      if (rethrow) throw;
      ORVO_LOG(error) << e.what();
    }
  }
};

}  // namespace detail

/// The update of a freshly loaded model: clears the cancel flag, then
/// updates the whole model (the requested set holds only the null vertex,
/// which is never reached, so no early stop) and rethrows failures, which
/// leave the cancel flag set. A cancelled update returns normally with the
/// flag set.
template <typename Graph>
void update(Graph& graph) {
  orvo::Application<tamrel::Application>::instance().cancel(false);
  const VertexSet requested{null_vertex};
  detail::update_guard<Graph>{graph, requested, false, false, true}();
}

}  // namespace tamrel::csm::model
