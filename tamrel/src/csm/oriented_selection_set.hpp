#pragma once
/// Elements of the oriented selection sets around a sequence entity.
///
/// Interim form: the layered shells of every oriented selection set linked
/// to the entity. A modeling ply's selection rules are not applied yet; the
/// element-selection code takes this over with the rules.

#include <cstdint>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm::oriented_selection_set {

/// Writes the layered shells of the entity's oriented selection sets to `out`.
template <typename Graph, typename OutputIterator>
void elements_attached_to_sequence_entity(const Graph& graph_, std::uint64_t mp_vd_, OutputIterator out) {
  ORVO_ASSERT(graph_[mp_vd_].template is<SequenceEntity>(),
              "Failed to evaluate elements attached to Sequence Entity: Invalid vertex given, "
              "expecting Sequence Entity.");
  for (auto [it, end] = adjacent_vertices(mp_vd_, graph_); it != end; ++it) {
    if (graph_[*it].type() != entity_base::ORIENTED_SELECTION_SET) continue;
    for (auto [e, e_end] = adjacent_vertices(*it, graph_); e != e_end; ++e)
      if (graph_[*e].template is<LayeredShell>()) *out++ = *e;
  }
}

}  // namespace tamrel::csm::oriented_selection_set
