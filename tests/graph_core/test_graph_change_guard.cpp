// A fill of a graph that fails half-way leaves the graph as it was.

#include <gtest/gtest.h>

#include "graph_test_support.hpp"
#include "orvo_utils/src/graph/graph_change_guard.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "vexa/cpp/kest/vexa/graph_core_instances.hpp"

namespace {

using namespace graph_test;
using tamrel::csm::OrthotropicMaterial;
using Traits = orvo::graph::graph_property_traits<ModelGraph>;
using Guard = orvo::graph::GraphChangeGuard<ModelGraph>;

/// Two materials joined by an edge, with an emptied slot between them.
struct SlotGraph {
  SlotGraph() {
    a = add_new<OrthotropicMaterial>(g, "A");
    const auto gone = add_new<OrthotropicMaterial>(g, "gone");
    b = add_new<OrthotropicMaterial>(g, "B");
    relate(g, a, b, 40);
    g[gone].clear();
    Traits::get(g).free_vertex_slots.insert(gone);
  }

  /// What a section load does: fills the slot, appends, links the new
  /// vertices to each other and to the old ones, changes the record.
  void fill() {
    auto& record = Traits::get(g);
    const VertexDesc slot = *record.free_vertex_slots.begin();
    record.free_vertex_slots.erase(slot);
    g[slot].reset(boost::make_shared<tamrel::csm::ModelingPly>("P"), true);
    const auto appended = add_new<OrthotropicMaterial>(g, "C");
    add_new<OrthotropicMaterial>(g, "D");
    relate(g, slot, appended, 41);
    relate(g, appended, a, 42);
    relate(g, b, slot, 43);
    relate(g, b, a, 44);  // between two vertices that were there before
    record.angle_tolerance = 9.0;
    record.unit_system = boost::make_shared<tamrel::csm::UnitSystem>(2);
  }

  ModelGraph g;
  VertexDesc a = 0, b = 0;
};

TEST(GraphChangeGuard, AFailedFillLeavesCountEdgesSlotsAndRecord) {
  SlotGraph graph;
  auto& record = Traits::get(graph.g);
  const auto unit_system = record.unit_system;
  try {
    Guard guard(graph.g);
    graph.fill();
    throw std::runtime_error("setter failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(num_vertices(graph.g), 3u);
  ASSERT_EQ(num_edges(graph.g), 1u);
  const auto e = *edges(graph.g).first;
  EXPECT_EQ(graph.g[e].type(), 40);
  EXPECT_EQ(record.free_vertex_slots, (std::set<std::uint64_t>{1}));
  EXPECT_FALSE(graph.g[1].has_object());
  EXPECT_EQ(graph.g[1].type(), 0);
  EXPECT_EQ(out_degree(1, graph.g), 0u);
  EXPECT_DOUBLE_EQ(record.angle_tolerance, 1.0);
  EXPECT_EQ(record.unit_system, unit_system);
  EXPECT_TRUE(graph.g[graph.a].is<OrthotropicMaterial>());
}

TEST(GraphChangeGuard, ACommittedFillStays) {
  SlotGraph graph;
  {
    Guard guard(graph.g);
    graph.fill();
    guard.commit();
  }
  EXPECT_EQ(num_vertices(graph.g), 5u);
  EXPECT_EQ(num_edges(graph.g), 5u);
  EXPECT_TRUE(Traits::get(graph.g).free_vertex_slots.empty());
  EXPECT_DOUBLE_EQ(Traits::get(graph.g).angle_tolerance, 9.0);
}

/// Both settings shape every modeling ply: a change marks each for the next
/// update; the same value marks nothing.
TEST(GraphPropertySetters, PlySettingsMarkThePliesOnlyOnChange) {
  using tamrel::csm::GraphPropertyFunc;
  using tamrel::csm::ModelingPly;
  const std::function<void(GraphPropertyFunc<ModelGraph>&, int)> setters[] = {
      [](GraphPropertyFunc<ModelGraph>& f, int v) { f.minimum_analysis_ply_thickness(v * 0.5); },
      [](GraphPropertyFunc<ModelGraph>& f, int v) { f.use_nodal_thicknesses(v != 0); },
  };
  for (const auto& set : setters) {
    ModelGraph g;
    const auto ply = boost::make_shared<ModelingPly>("P");
    add(g, ply);
    add_new<OrthotropicMaterial>(g, "M");
    GraphPropertyFunc<ModelGraph> settings(g);
    set(settings, 1);
    for (const int value : {1, 0}) {
      SCOPED_TRACE(value);
      ply->modeling_ply_uptodate(true);
      ply->status_changed(false);
      set(settings, value);
      EXPECT_EQ(ply->modeling_ply_uptodate(), value == 1);
      EXPECT_EQ(ply->status_changed(), value != 1);
    }
  }
}

}  // namespace
