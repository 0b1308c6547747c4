#pragma once
/// Small helpers shared by the ply-derivation tests.

#include <cstdint>
#include <string>
#include <vector>

#include "orvo_utils/src/graph/graph_property_traits.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "vexa/cpp/kest/vexa/draping_instances.hpp"
#include "vexa/cpp/kest/vexa/laminate_instances.hpp"
#include "vexa/cpp/kest/vexa/ply_derivation_instances.hpp"

namespace kest::ply_test {

namespace csm = tamrel::csm;
namespace fixtures = kest::fixtures;
using fixtures::ModelGraph;
using fixtures::Vd;
using fixtures::Vector3;
using fixtures::Plate;
using fixtures::PlateOptions;
using fixtures::PlyLayout;

inline csm::ModelingPly& mp(ModelGraph& g, Vd vd) { return *g[vd].get_raw<csm::ModelingPly>(); }
inline csm::ProductionPly& pp(ModelGraph& g, Vd vd) { return *g[vd].get_raw<csm::ProductionPly>(); }
inline csm::AnalysisPly& ap(ModelGraph& g, Vd vd) { return *g[vd].get_raw<csm::AnalysisPly>(); }

inline auto& record(ModelGraph& g) { return orvo::graph::graph_property_traits<ModelGraph>::get(g); }

/// Neighbours of `vd` of vertex type `type`, adjacency order.
inline std::vector<Vd> neighbours(const ModelGraph& g, Vd vd, csm::entity_base::id_type type) {
  std::vector<Vd> out;
  for (auto [it, end] = adjacent_vertices(vd, g); it != end; ++it)
    if (g[*it].type() == type) out.push_back(*it);
  return out;
}

/// Edges of `type` at `vd`.
inline std::size_t edges_of(const ModelGraph& g, Vd vd, csm::edge_base::id_type type) {
  std::size_t n = 0;
  for (auto [it, end] = out_edges(vd, g); it != end; ++it)
    if (g[*it].type() == type) ++n;
  return n;
}

/// The analysis plies of a modeling ply's production plies, in order.
inline std::vector<Vd> analysis_plies_of(const ModelGraph& g, Vd mp_vd) {
  std::vector<Vd> out;
  for (const Vd p : csm::modeling_ply::production_plies(g, mp_vd))
    for (const Vd a : neighbours(g, p, csm::entity_base::ANALYSIS_PLY)) out.push_back(a);
  return out;
}

/// The element-ply properties of an analysis ply.
inline std::vector<csm::ElemWisePlyProperty*> properties(ModelGraph& g, Vd ap_vd) {
  std::vector<csm::ElemWisePlyProperty*> out;
  for (auto [it, end] = out_edges(ap_vd, g); it != end; ++it)
    if (g[*it].type() == csm::edge_base::ELEMENT_ANALYSIS_PLY)
      out.push_back(g[*it].get_raw<csm::ElemWisePlyProperty>());
  return out;
}

/// A plate without derived plies, every ply updated in ply-number order.
inline Plate updated_plate(const PlateOptions& options) {
  Plate p = fixtures::make_plate(options);
  for (const Vd m : p.modeling_plies) csm::modeling_ply::update(p.graph, m);
  return p;
}

}  // namespace kest::ply_test
