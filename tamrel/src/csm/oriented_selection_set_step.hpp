#pragma once
/// The oriented-selection-set step of the model update: propagation and
/// flags set by set, element links set by set, every graph change of the
/// drapings on the calling thread, then the heavy per-set work in one
/// parallel loop that changes no vertex or edge.

#include <boost/unordered_set.hpp>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/graph_property_traits.hpp"
#include "tamrel/csm/oriented_selection_set.hpp"
#include "tamrel/src/csm/dependency_propagation.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/oriented_selection_set_update.hpp"

namespace tamrel::csm::model {

using VertexSet = boost::unordered_set<std::uint64_t>;

namespace detail {
template <typename Graph>
bool finish_vertex(const Graph& graph, std::uint64_t vd, VertexSet& pending);
}  // namespace detail

/// The step over `sets` (list order). Raises the first failure of the
/// parallel part in list order after every set has been computed.
template <typename Graph>
void update_aligned_pick_groups(Graph& graph_, const std::vector<std::uint64_t>& sets, VertexSet& pending,
                                bool& stop) {
  namespace oss = oriented_selection_set;
  std::vector<std::uint64_t> updated;
  for (const auto vd : sets) {
    update_aligned_pick_group_dependencies(graph_, vd);
    if (stop) continue;
    updated.push_back(vd);
    oss::update(graph_, vd, true);
    if (detail::finish_vertex(graph_, vd, pending)) stop = true;
  }
  if (updated.empty()) return;
  // A switched-off set has just lost its links: rebuilding them, or
  // computing on them, would undo that.
  std::vector<std::uint64_t> active;
  for (const auto vd : updated)
    if (graph_[vd].template get_raw<OrientedSelectionSet>()->get_active()) active.push_back(vd);
  for (const auto vd : active) oss::update_elements(graph_, vd);
  oss::prepare_parallel_update(graph_, active);

  const auto& record = orvo::graph::graph_property_traits<Graph>::get(graph_);
  const std::size_t vertices = num_vertices(graph_), edges = num_edges(graph_),
                    free_slots = record.free_vertex_slots.size();
  std::vector<std::string> errors(active.size());
  const int n = static_cast<int>(active.size());
#ifdef _OPENMP
#pragma omp parallel for schedule(dynamic, 1)
#endif
  for (int i = 0; i < n; ++i) {
    const std::uint64_t vd = active[static_cast<std::size_t>(i)];
    try {
      std::optional<oss::detail::LinkGeometry> geometry;
      oss::update_orientations(graph_, vd, geometry);
      oss::run_draping(graph_, vd);
      oss::update_local_element_ref_angles(graph_, vd, geometry ? &*geometry : nullptr);
    } catch (const std::exception& e) {
      // Nothing may leave the parallel region; each set has its own slot.
      errors[static_cast<std::size_t>(i)] = e.what();
    }
  }
  ORVO_ASSERT_TEXT(num_vertices(graph_) == vertices && num_edges(graph_) == edges &&
                       record.free_vertex_slots.size() == free_slots,
                   "graph unchanged", "update_aligned_pick_groups: the parallel set update changed the graph.");
  for (const auto& text : errors)
    if (!text.empty()) ORVO_RUNTIME_ERROR(text);
}

}  // namespace tamrel::csm::model
