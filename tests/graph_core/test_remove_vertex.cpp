// Removing one vertex frees its slot without renumbering the others.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/weak_ptr.hpp>
#include <map>
#include <tuple>
#include <vector>

#include "graph_test_support.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/csm/clear_vertices.hpp"

namespace {

using namespace graph_test;
using tamrel::csm::ModelingPly;
using tamrel::csm::OrthotropicMaterial;
using Traits = orvo::graph::graph_property_traits<ModelGraph>;

/// a - b - c in a row, b with a loop, a and c joined directly too.
struct ThreeInARow {
  ThreeInARow() {
    a = add_new<OrthotropicMaterial>(g, "A");
    auto ply = boost::make_shared<ModelingPly>("B");
    b_entity = ply;
    b = add(g, ply);
    c = add_new<OrthotropicMaterial>(g, "C");
    relate(g, a, b, 30);
    relate(g, b, c, 33);
    relate(g, b, b, 31);
    relate(g, a, c, 10);
  }
  ModelGraph g;
  VertexDesc a{}, b{}, c{};
  boost::weak_ptr<ModelingPly> b_entity;
};

TEST(RemoveVertex, DropsEdgesEmptiesWrapperAndFreesTheSlot) {
  ThreeInARow r;
  r.g[r.b].state_word = 5;
  orvo::graph::remove_vertex(r.g, r.b);

  EXPECT_EQ(num_vertices(r.g), 3u);
  EXPECT_EQ(num_edges(r.g), 1u);  // only a - c stays
  EXPECT_EQ(out_degree(r.b, r.g), 0u);
  EXPECT_EQ(out_degree(r.a, r.g), 1u);
  EXPECT_EQ(out_degree(r.c, r.g), 1u);
  EXPECT_EQ(r.g[r.b].type(), 0);
  EXPECT_FALSE(r.g[r.b].has_object());
  EXPECT_EQ(r.g[r.b].state_word, 0u);
  EXPECT_FALSE(r.g[r.b].defining);
  EXPECT_TRUE(r.b_entity.expired());
  EXPECT_EQ(Traits::get(r.g).free_vertex_slots, std::set<VertexDesc>{r.b});
  EXPECT_EQ(r.g[r.a].get<OrthotropicMaterial>()->name(), "A");
  EXPECT_EQ(r.g[r.c].get<OrthotropicMaterial>()->name(), "C");
}

TEST(RemoveVertex, NextAdditionsFillTheSmallestFreeSlotFirst) {
  ThreeInARow r;
  orvo::graph::remove_vertex(r.g, r.c);
  orvo::graph::remove_vertex(r.g, r.a);
  EXPECT_EQ(num_edges(r.g), 1u);  // the loop at b
  EXPECT_EQ(orvo::graph::add_vertex(r.g, boost::make_shared<ModelingPly>("D"), true), r.a);
  EXPECT_EQ(orvo::graph::add_vertex(r.g, boost::make_shared<ModelingPly>("E"), true), r.c);
  EXPECT_EQ(orvo::graph::add_vertex(r.g, boost::make_shared<ModelingPly>("F"), true), 3u);
  EXPECT_TRUE(Traits::get(r.g).free_vertex_slots.empty());
}

/// Vertex 0 a hub joined to every other vertex, the others in a ring, a
/// loop on every fifth and a second hub edge on every seventh. Removing the
/// listed vertices must leave exactly the edges without a listed end, in
/// the edge list and in every adjacency list (the hub's spans the graph),
/// whether the removal searches a sorted list or marks flags: the cases
/// straddle the count where it switches.
TEST(ClearVertices, LeavesExactlyTheEdgesWithoutAListedEnd) {
  constexpr std::size_t flags_from = tamrel::csm::graph::clear_vertices_flag_threshold;
  struct Case {
    std::size_t vertices, listed, first, step;  // `listed` vertices from `first`, every `step`-th
    bool with_hub;                               // the hub listed too
  };
  for (const Case c : {Case{40, 3, 1, 5, false}, Case{3 * flags_from, flags_from - 1, 1, 2, false},
                       Case{3 * flags_from, flags_from, 1, 2, false}, Case{3 * flags_from, flags_from, 2, 3, true},
                       Case{3 * flags_from, 3 * flags_from - 1, 1, 1, false}}) {
    SCOPED_TRACE(testing::Message() << c.vertices << " vertices, " << c.listed << " listed from " << c.first
                                    << " every " << c.step << (c.with_hub ? ", the hub too" : ""));
    ModelGraph g;
    for (std::size_t v = 0; v < c.vertices; ++v) add_new<OrthotropicMaterial>(g, "M");
    for (VertexDesc v = 1; v < c.vertices; ++v) {
      relate(g, 0, v, 1);
      relate(g, v, v + 1 < c.vertices ? v + 1 : 1, 2);
      if (v % 5 == 0) relate(g, v, v, 3);
      if (v % 7 == 0) relate(g, v, 0, 4);
    }
    std::vector<VertexDesc> listed;
    for (std::size_t k = 0; k < c.listed; ++k) listed.push_back(c.first + k * c.step);
    if (c.with_hub) listed.push_back(0);
    listed.push_back(listed.front());  // a repeat counts once
    std::vector<char> gone(c.vertices, 0);
    for (const auto v : listed) gone[v] = 1;

    using Edge = std::tuple<VertexDesc, VertexDesc, int>;
    std::map<Edge, int> expected_edges;
    for (auto [e, end] = edges(g); e != end; ++e) {
      const auto u = source(*e, g), v = target(*e, g);
      if (!gone[u] && !gone[v]) ++expected_edges[{std::min(u, v), std::max(u, v), g[*e].type()}];
    }
    std::vector<std::vector<VertexDesc>> expected_targets(c.vertices);
    for (VertexDesc v = 0; v < c.vertices; ++v)
      for (auto [a, end] = adjacent_vertices(v, g); a != end && !gone[v]; ++a)
        if (!gone[*a]) expected_targets[v].push_back(*a);

    tamrel::csm::graph::clear_vertices(listed, g);

    std::map<Edge, int> left;
    for (auto [e, end] = edges(g); e != end; ++e) {
      const auto u = source(*e, g), v = target(*e, g);
      ++left[{std::min(u, v), std::max(u, v), g[*e].type()}];
    }
    EXPECT_EQ(left, expected_edges);
    for (VertexDesc v = 0; v < c.vertices; ++v) {
      std::vector<VertexDesc> targets;
      for (auto [a, end] = adjacent_vertices(v, g); a != end; ++a) targets.push_back(*a);
      std::sort(targets.begin(), targets.end());
      std::sort(expected_targets[v].begin(), expected_targets[v].end());
      EXPECT_EQ(targets, expected_targets[v]) << "vertex " << v;
    }
  }
}

}  // namespace
