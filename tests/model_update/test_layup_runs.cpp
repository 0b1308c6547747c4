// Whole model updates of a plate whose plies the update derives: a second
// run keeps everything, a fabric change rebuilds only what depends on it,
// and rebuilt plies get fresh global indices and offsets.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/ply_material.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/csm/model.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/model_update/update_test_support.hpp"
#include "vexa/cpp/kest/vexa/update_instances.hpp"

namespace {

namespace fx = kest::fixtures;
namespace csm = tamrel::csm;
namespace model = csm::model;
using csm::edge_base;
using csm::entity_base;
using Graph = csm::ModelGraph;
using Vd = std::uint64_t;

/// Plies 1 on the first fabric, 2 on the second, 3 on the first; only the
/// definition: the update derives the rest.
fx::Plate layup(std::size_t plies = 3) {
  fx::PlateOptions o;
  o.nx = 2;
  o.ny = 2;
  o.second_fabric = true;
  o.rosette = true;  // a set takes its reference directions from it
  const int fabrics[] = {0, 1, 0};
  o.plies.clear();
  for (std::size_t i = 0; i < plies; ++i) {
    fx::PlyLayout ply;
    ply.fabric = fabrics[i % 3];
    ply.angle = 45.0 * static_cast<double>(i);
    o.plies.push_back(ply);
  }
  fx::Plate p = fx::make_plate(o);
  // Draping coefficients the fabric check accepts.
  for (const Vd f : {p.fabric, p.second_fabric}) p.graph[f].get_raw<csm::Fabric>()->draping0(1.0);
  return p;
}

class LayupRuns : public kest::test::UpdateTest {
 protected:
  static void update(Graph& g) { run(g, model::VertexSet{csm::null_vertex}); }
};

std::vector<Vd> neighbours_of_type(const Graph& g, Vd vd, entity_base::id_type type) {
  std::vector<Vd> out;
  for (auto [it, end] = adjacent_vertices(vd, g); it != end; ++it)
    if (g[*it].type() == type) out.push_back(*it);
  return out;
}

/// The entity objects of a modeling ply's production plies and of their
/// analysis plies. Holding them keeps a rebuilt ply from reusing an
/// object's address or uid.
struct Derived {
  std::vector<boost::shared_ptr<csm::ProductionPly>> production;
  std::vector<boost::shared_ptr<csm::AnalysisPly>> analysis;
};

Derived derived(const Graph& g, Vd mp) {
  Derived d;
  for (const Vd pp : neighbours_of_type(g, mp, entity_base::PRODUCTION_PLY)) {
    d.production.push_back(g[pp].get<csm::ProductionPly>());
    for (const Vd ap : neighbours_of_type(g, pp, entity_base::ANALYSIS_PLY))
      d.analysis.push_back(g[ap].get<csm::AnalysisPly>());
  }
  return d;
}

/// Type-50 edges with their element-ply property indices, and the analysis
/// plies' object indices.
struct Indices {
  std::vector<std::uint32_t> properties;
  std::vector<std::uint32_t> plies;
};

Indices indices(const Graph& g) {
  Indices out;
  const std::size_t n = num_vertices(g);
  for (Vd vd = 0; vd < n; ++vd) {
    if (g[vd].type() == entity_base::ANALYSIS_PLY) out.plies.push_back(g[vd].get_raw<csm::AnalysisPly>()->obj_index());
    if (!csm::LayeredElement::is(g[vd].type())) continue;
    for (auto [it, end] = out_edges(vd, g); it != end; ++it)
      if (g[*it].type() == edge_base::ELEMENT_ANALYSIS_PLY)
        out.properties.push_back(g[*it].get_raw<csm::ElemWisePlyProperty>()->index());
  }
  return out;
}

std::vector<std::uint64_t> uids(const Graph& g) {
  std::vector<std::uint64_t> out;
  const std::size_t n = num_vertices(g);
  for (Vd vd = 0; vd < n; ++vd) {
    const auto type = g[vd].type();
    if (type == entity_base::PRODUCTION_PLY) out.push_back(g[vd].get_raw<csm::ProductionPly>()->uid());
    if (type == entity_base::ANALYSIS_PLY) out.push_back(g[vd].get_raw<csm::AnalysisPly>()->uid());
    if (type == entity_base::MODELING_PLY) out.push_back(g[vd].get_raw<csm::ModelingPly>()->uid());
  }
  return out;
}

TEST_F(LayupRuns, TheFirstRunDerivesEveryPlyAndASecondRunKeepsEverything) {
  fx::Plate p = layup();
  update(p.graph);
  for (const Vd mp : p.modeling_plies) {
    const Derived d = derived(p.graph, mp);
    EXPECT_EQ(d.production.size(), 1u);
    EXPECT_EQ(d.analysis.size(), 1u);
  }
  const Indices first = indices(p.graph);
  EXPECT_EQ(first.properties.size(), p.modeling_plies.size() * p.elements.size());
  const auto vertices = num_vertices(p.graph);
  const auto edges = num_edges(p.graph);
  const auto before = uids(p.graph);
  update(p.graph);
  EXPECT_EQ(num_vertices(p.graph), vertices);
  EXPECT_EQ(num_edges(p.graph), edges);
  EXPECT_EQ(uids(p.graph), before);
  const Indices second = indices(p.graph);
  EXPECT_EQ(second.properties, first.properties);
  EXPECT_EQ(second.plies, first.plies);
}

TEST_F(LayupRuns, AFabricChangeRebuildsItsPliesAndThoseAboveThemOnly) {
  fx::Plate p = layup();
  update(p.graph);
  std::vector<Derived> before;
  for (const Vd mp : p.modeling_plies) before.push_back(derived(p.graph, mp));
  // As a script changes the fabric: the new thickness, the flag cleared.
  auto* f2 = p.graph[p.second_fabric].get_raw<csm::Fabric>();
  f2->thickness(0.5);
  f2->fabric_uptodate(false);
  update(p.graph);
  std::vector<Derived> after;
  for (const Vd mp : p.modeling_plies) after.push_back(derived(p.graph, mp));
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(after[i].production.size(), 1u) << i;
    ASSERT_EQ(after[i].analysis.size(), 1u) << i;
  }
  // Ply 1: untouched.
  EXPECT_EQ(after[0].production.front(), before[0].production.front());
  EXPECT_EQ(after[0].analysis.front(), before[0].analysis.front());
  // Ply 2: rebuilt from its production plies on, with the new thickness.
  EXPECT_NE(after[1].production.front(), before[1].production.front());
  EXPECT_NE(after[1].analysis.front(), before[1].analysis.front());
  EXPECT_DOUBLE_EQ(after[1].analysis.front()->thickness(), 0.5);
  // Ply 3: same production ply, new analysis ply on the thicker stack.
  EXPECT_EQ(after[2].production.front(), before[2].production.front());
  EXPECT_NE(after[2].analysis.front(), before[2].analysis.front());
}

TEST_F(LayupRuns, RebuiltPliesGetFreshGlobalIndices) {
  fx::Plate p = layup(2);
  update(p.graph);
  auto& record = orvo::graph::graph_property_traits<Graph>::get(p.graph);
  ASSERT_TRUE(record.global_indices_uptodate);
  // A third ply on top of the two updated ones, as an edit adds it.
  auto mp = boost::make_shared<csm::ModelingPly>("ModelingPly.3");
  mp->ply_nr(3);
  mp->number_of_layers(1);
  mp->thickness(0.2);
  const Vd mp_vd = orvo::graph::add_vertex(p.graph, mp, true);
  orvo::graph::add_edge(p.graph, mp_vd, p.oriented_selection_set, edge_base::MODELING_PLY_OSS, false, false);
  orvo::graph::add_edge(p.graph, mp_vd, p.fabric, edge_base::MODELING_PLY_MATERIAL, false, false);
  update(p.graph);
  ASSERT_EQ(derived(p.graph, mp_vd).analysis.size(), 1u);
  const Indices after = indices(p.graph);
  const std::size_t count = 3 * p.elements.size();
  ASSERT_EQ(after.properties.size(), count);
  EXPECT_EQ(std::set<std::uint32_t>(after.properties.begin(), after.properties.end()).size(), count);
  EXPECT_EQ(*std::max_element(after.properties.begin(), after.properties.end()), count - 1);
  EXPECT_EQ(record.max_elem_wise_ply_property_index, count);
  EXPECT_EQ(std::set<std::uint32_t>(after.plies.begin(), after.plies.end()).size(), after.plies.size());
}

TEST_F(LayupRuns, ChangedPliesMakeOffsetsStaleWithOrWithoutSolutions) {
  struct Case {
    const char* name;
    std::size_t solutions;
    bool changed;
    bool stale;
  };
  for (const Case& c : {Case{"no solution, changed plies", 0, true, true}, Case{"a solution, changed plies", 1, true, true},
                        Case{"nothing changed", 0, false, false}}) {
    SCOPED_TRACE(c.name);
    fx::PlateOptions o;
    o.solutions = c.solutions;
    fx::Plate p = fx::make_plate(o);
    auto& record = orvo::graph::graph_property_traits<Graph>::get(p.graph);
    record.offsets_uptodate = true;
    std::vector<Vd> changed;
    if (c.changed) changed = p.modeling_plies;
    model::invalidate_after_modeling_ply_changes(p.graph, changed);
    EXPECT_EQ(record.offsets_uptodate, !c.stale);
  }
}

}  // namespace
