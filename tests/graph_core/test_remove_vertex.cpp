// Removing one vertex frees its slot without renumbering the others.

#include <gtest/gtest.h>

#include <boost/weak_ptr.hpp>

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
struct Row {
  Row() {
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
  Row r;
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
  Row r;
  orvo::graph::remove_vertex(r.g, r.c);
  orvo::graph::remove_vertex(r.g, r.a);
  EXPECT_EQ(num_edges(r.g), 1u);  // the loop at b
  EXPECT_EQ(orvo::graph::add_vertex(r.g, boost::make_shared<ModelingPly>("D"), true), r.a);
  EXPECT_EQ(orvo::graph::add_vertex(r.g, boost::make_shared<ModelingPly>("E"), true), r.c);
  EXPECT_EQ(orvo::graph::add_vertex(r.g, boost::make_shared<ModelingPly>("F"), true), 3u);
  EXPECT_TRUE(Traits::get(r.g).free_vertex_slots.empty());
}

}  // namespace
