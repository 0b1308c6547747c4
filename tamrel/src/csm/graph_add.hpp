#pragma once
/// Creating plies, drapings and CAD shapes in the graph with ids unique
/// among their kind.

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <string>

#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/cad.hpp"
#include "tamrel/csm/draping.hpp"
#include "tamrel/csm/ply.hpp"

namespace tamrel::csm::graph {

/// A new analysis ply named `name`, with `id` (or, when empty, the name) made
/// unique among the analysis plies; its vertex is cached in the ply.
template <typename Graph>
std::uint64_t add_new_analysis_ply(Graph& graph, const std::string& name, const std::string& id,
                                   bool defining) {
  auto ply = boost::make_shared<AnalysisPly>("AnalysisPly");
  ply->update_name(name, id, graph);
  const std::uint64_t vd = orvo::graph::add_vertex(graph, ply, defining);
  ply->vd_cache(vd);
  return vd;
}

/// A new production ply "ProductionPly" with an id unique among the production plies.
template <typename Graph>
std::uint64_t add_new_production_ply(Graph& graph, bool defining) {
  auto ply = boost::make_shared<ProductionPly>("ProductionPly");
  ply->update_id(graph);
  const std::uint64_t vd = orvo::graph::add_vertex(graph, ply, defining);
  ply->vd_cache(vd);
  return vd;
}

/// A new production ply "ProductionPly" whose id is left as it is: for a
/// ply that is named next, whose id follows the name and is made unique
/// then, so a search for an id that is replaced at once is spared.
template <typename Graph>
std::uint64_t add_production_ply_to_name(Graph& graph, bool defining) {
  auto ply = boost::make_shared<ProductionPly>("ProductionPly");
  const std::uint64_t vd = orvo::graph::add_vertex(graph, ply, defining);
  ply->vd_cache(vd);
  return vd;
}

/// A new draping "Draping.1" with an id unique among the drapings.
template <typename Graph>
std::uint64_t add_new_draping(Graph& graph, bool defining) {
  auto draping = boost::make_shared<Draping>("Draping.1");
  draping->update_id(graph);
  const std::uint64_t vd = orvo::graph::add_vertex(graph, draping, defining);
  draping->vd_cache(vd);
  return vd;
}

/// Adds a CAD shape with its id made unique among all CAD shapes of the
/// graph, whatever their kind. The graph keeps the only share of the shape
/// that this call held.
template <typename T, typename Graph>
std::uint64_t add_cad_entity(Graph& graph, boost::shared_ptr<T> entity, bool defining) {
  entity->update_id(graph);
  const std::uint64_t vd = orvo::graph::add_vertex(graph, entity, defining);
  entity->vd_cache(vd);
  entity.reset();
  return vd;
}

}  // namespace tamrel::csm::graph
