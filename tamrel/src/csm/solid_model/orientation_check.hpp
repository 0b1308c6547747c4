#pragma once
/// Finding sequence entities whose shells fall apart into several regions:
/// the orientation propagated through such a region can differ from piece
/// to piece, and the solids extruded from it can end up misaligned.

#include <algorithm>
#include <boost/unordered_set.hpp>
#include <cstdint>
#include <exception>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/property_wrapper.hpp"
#include "tamrel/src/csm/element_nodes.hpp"
#include "tamrel/src/csm/oriented_selection_set.hpp"
#include "tamrel/src/csm/ply_chain.hpp"
#include "tamrel/src/csm/solid_model/solid_model_base.hpp"

namespace tamrel::csm::solid_model {

/// The number of regions `elements` (layered shells) form, two shells being
/// neighbours when they share a mesh edge; 0 for none. Reads the graph only.
///
/// Only the count is wanted, so no connectivity graph is built: the mesh
/// edges of all shells are sorted by their node pair, and shells meeting on
/// one pair are merged in a union-find. The check runs on every ply of a
/// solid model, whose shells run into the hundreds of thousands.
template <typename Graph>
unsigned int check_connectivity(const Graph& graph_, const boost::unordered_set<std::uint64_t>& elements) {
  struct Side {
    std::uint64_t low, high;
    std::size_t element;  // index into `list`
  };
  const std::vector<std::uint64_t> list(elements.begin(), elements.end());
  std::vector<Side> sides;
  sides.reserve(4 * list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::vector<std::uint64_t> nodes = element::nodes_geometrical_order(graph_, list[i]);
    const std::size_t n = nodes.size();
    for (std::size_t k = 0; k < n; ++k) {
      const std::uint64_t a = nodes[(k + n - 1) % n], b = nodes[k];
      sides.push_back({std::min(a, b), std::max(a, b), i});
    }
  }
  std::sort(sides.begin(), sides.end(),
            [](const Side& x, const Side& y) { return x.low != y.low ? x.low < y.low : x.high < y.high; });
  std::vector<std::size_t> parent(list.size());
  for (std::size_t i = 0; i < parent.size(); ++i) parent[i] = i;
  auto root = [&](std::size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  auto regions = static_cast<unsigned int>(list.size());
  for (std::size_t k = 1; k < sides.size(); ++k) {
    if (sides[k].low != sides[k - 1].low || sides[k].high != sides[k - 1].high) continue;
    const std::size_t a = root(sides[k].element), b = root(sides[k - 1].element);
    if (a == b) continue;
    parent[a] = b;
    --regions;
  }
  return regions;
}

/// Warns about every sequence entity of the solid model whose shells are
/// not connected. The entities are checked in parallel; the check changes
/// nothing. The first error met in the loop is raised after it.
template <typename Graph>
void check_orientations(const Graph& graph_, std::uint64_t sm_vd_) {
  ORVO_LOG(info) << "Checking element orientations and connectivity...";
  ORVO_ASSERT_TEXT(orvo::graph::vertex_is<SolidModel>(graph_, sm_vd_), "graph_[sm_vd_].template is<SolidModel>()",
                   "solid_model check_orientations: Vertex is not of type SolidModel.");
  std::set<std::uint64_t> entities;
  for (const std::uint64_t ply : base::plies(graph_, sm_vd_)) {
    const auto [entity, found] = sequence_entity::get_modeling_ply_from_analysis_ply(graph_, ply);
    if (!found) ORVO_RUNTIME_ERROR("SolidModel - check_orientations: Modeling Ply from Analysis Ply not found.");
    entities.insert(entity);
  }
  const std::vector<std::uint64_t> list(entities.begin(), entities.end());
  const std::string sm_id = graph_[sm_vd_].template get_raw<SolidModelBase>()->id();
  std::string error;
  const long n = static_cast<long>(list.size());
#ifdef _OPENMP
#pragma omp parallel for schedule(static)
#endif
  for (long i = 0; i < n; ++i) {
    const std::uint64_t se = list[static_cast<std::size_t>(i)];
    try {
      boost::unordered_set<std::uint64_t> elements;
      const auto type = graph_[se].type();
      if (type == entity_base::MODELING_PLY)
        oriented_selection_set::elements_attached_to_sequence_entity(graph_, se,
                                                                     std::inserter(elements, elements.end()));
      else if (type == entity_base::INTERFACE_LAYER)
        oriented_selection_set::elements_attached_to_sequence_entity_uset(graph_, se, elements);
      if (check_connectivity(graph_, elements) > 1) {
        const std::string id = graph_[se].template get_raw<SequenceEntity>()->id();
#ifdef _OPENMP
#pragma omp critical(tamrel_solid_model_orientation_check)
#endif
        ORVO_LOG(warning) << "Sequence entity " << id
                          << " is not connected what can cause misaligned solid elements.\nCheck the Solid Model "
                          << sm_id << " carefully.";
      }
    } catch (const std::exception& e) {
#ifdef _OPENMP
#pragma omp critical(tamrel_solid_model_orientation_check)
#endif
      if (error.empty()) error = e.what();
    }
  }
  if (!error.empty()) ORVO_RUNTIME_ERROR(error);
}

}  // namespace tamrel::csm::solid_model
