/*
 * Checks the functions that change a model graph: adding vertices and edges, removing edges by
 * type, clearing vertices, and keeping entity ids unique. Small graphs are built from nodes, edges
 * are marked with tagged objects, and the adjacency read back in order is compared with a written
 * list. Where a bulk operation has a slower equivalent, both run on equal graphs and the complete
 * shapes have to match, order included. Refused calls are followed by a look at the graph, since a
 * failure must not leave half a change behind.
 */
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <set>
#include <vector>

#include "mesh_test_support.hpp"
#include "tamrel/csm/look_up_table.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/csm/look_up_table_func.hpp"

namespace {

using namespace mesh_test;
using tamrel::csm::ModelGraph;
using tamrel::csm::ModelingPly;
using Traits = orvo::graph::graph_property_traits<ModelGraph>;

/// An edge object that records which instance sits on an edge.
struct TaggedEdge : edge_base {
  // The object reports OSS_ELEMENT as its type, so tagged edges and edges added by that bare type
  // id fall under the same reuse, unique and removal rules.
  explicit TaggedEdge(int tag) : tag(tag) {}
  static constexpr edge_base::id_type type() { return edge_base::OSS_ELEMENT; }
  int tag;
};

// The edge must hold a TaggedEdge, because the result is dereferenced at once. Callers that may
// meet plain edges ask has_object() first.
int tag_of(const ModelGraph& g, tamrel::csm::EdgeDesc e) { return g[e].get<TaggedEdge>()->tag; }

/// The out-edges of `u` as (other end, type, tag or -1), in adjacency order.
std::vector<std::tuple<Vd, int, int>> edges_of(const ModelGraph& g, Vd u) {
  std::vector<std::tuple<Vd, int, int>> out;
  // The graph is undirected, so an edge is listed at both of its ends and target() gives the far
  // end whichever way it was added.
  for (auto [it, end] = out_edges(u, g); it != end; ++it)
    out.emplace_back(target(*it, g), g[*it].type(), g[*it].has_object() ? tag_of(g, *it) : -1);
  return out;
}

ModelGraph nodes_graph(int n) {
  ModelGraph g;
  // Vertex descriptors run from 0 to n - 1 while the node ids start at 1. Positions play no part
  // here, so all nodes share the origin.
  for (int i = 0; i < n; ++i) add_node(g, i + 1, Vector3::Zero());
  return g;
}

TEST(AddVertex, RefillsTheLowestFreeSlotsThenAppends) {
  ModelGraph g = nodes_graph(9);
  // Slot 7 is released before slot 3, yet 3 has to be refilled first: the order of release does
  // not count. The next vertex takes 7, and only then is vertex 9 appended, which makes ten.
  for (const Vd slot : {7u, 3u}) {
    // Clearing drops the edges but keeps the vertex, so the other descriptors stay valid. A slot
    // counts as free only once it is also listed in free_vertex_slots.
    boost::clear_vertex(slot, g);
    g[slot].clear();
    Traits::get(g).free_vertex_slots.insert(slot);
  }
  const auto ply = boost::make_shared<ModelingPly>("MP");
  EXPECT_EQ(orvo::graph::add_vertex(g, ply, true), 3u);
  EXPECT_EQ(Traits::get(g).free_vertex_slots, (std::set<std::uint64_t>{7}));
  EXPECT_TRUE(g[3].is(E::MODELING_PLY));
  EXPECT_TRUE(g[3].defining);
  EXPECT_EQ(orvo::graph::add_vertex(g, boost::make_shared<ModelingPly>("MP2"), false), 7u);
  EXPECT_FALSE(g[7].defining);
  EXPECT_EQ(orvo::graph::add_vertex(g, boost::make_shared<ModelingPly>("MP3"), true), 9u);
  EXPECT_TRUE(g[9].defining);
  EXPECT_EQ(num_vertices(g), 10u);
}

TEST(AddVertex, EmptyPointerKeepsTheFreeSlot) {
  ModelGraph g = nodes_graph(2);
  g[0].clear();
  Traits::get(g).free_vertex_slots.insert(0);
  const std::string text = thrown_text<orvo::assertion_error>(
      [&] { orvo::graph::add_vertex(g, boost::shared_ptr<ModelingPly>(), true); });
  EXPECT_EQ(text,
            "Assertion 'sp_ != 0' failed. Can not initialize VertexPropertyWrapper from empty "
            "shared_ptr.");
  // The refusal must come before the slot is taken from the set; otherwise slot 0 would be neither
  // in use nor free.
  EXPECT_EQ(Traits::get(g).free_vertex_slots, (std::set<std::uint64_t>{0}));
  EXPECT_EQ(num_vertices(g), 2u);
}

TEST(AddEdge, ReuseAndUniqueRules) {
  // Vertices: u = 0, v = 1, w = 2.
  struct Row {
    const char* name;
    std::vector<std::tuple<Vd, int>> before;  // (other end, tag) edges of type 22 at u
    bool reuse, unique;
    std::vector<std::tuple<Vd, int, int>> after;  // edges of u afterwards
  };
  const int T = edge_base::OSS_ELEMENT;
  // The new edge always runs from 0 to 1 with tag 9. With reuse, {1, 1}, {1, 2} becomes {1, 1},
  // {1, 9}: the later parallel edge takes the new object in place. With unique, one edge of the
  // type remains at vertex 0, so an edge to vertex 2 goes as well.
  const Row rows[] = {
      {"neither flag adds a parallel edge", {{1, 1}}, false, false, {{1, T, 1}, {1, T, 9}}},
      {"reuse takes the later of two edges to v", {{1, 1}, {1, 2}}, true, false,
       {{1, T, 1}, {1, T, 9}}},
      {"reuse leaves edges to other vertices", {{2, 1}}, true, false, {{2, T, 1}, {1, T, 9}}},
      {"unique reuses the only edge of the type", {{1, 1}}, false, true, {{1, T, 9}}},
      {"unique removes edges to w and v, appends one", {{2, 1}, {1, 2}}, false, true, {{1, T, 9}}},
      {"unique with two edges to v replaces both", {{1, 1}, {1, 2}}, true, true, {{1, T, 9}}},
      {"unique on a vertex without edges adds one", {}, false, true, {{1, T, 9}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ModelGraph g = nodes_graph(3);
    // Both flags are off while seeding, so each row's edges are appended in the order written,
    // parallel ones included.
    for (const auto& [other, tag] : r.before)
      orvo::graph::add_edge(g, 0, other, new TaggedEdge(tag), false, false);
    const auto e = orvo::graph::add_edge(g, 0, 1, new TaggedEdge(9), r.reuse, r.unique);
    EXPECT_EQ(tag_of(g, e), 9);
    EXPECT_FALSE(g[e].defining);
    EXPECT_EQ(edges_of(g, 0), r.after);
  }
}

TEST(AddEdge, UniqueLooksOnlyAtTheFirstVertex) {
  ModelGraph g = nodes_graph(3);
  orvo::graph::add_edge(g, 1, 2, new TaggedEdge(1), false, false);  // v to w
  orvo::graph::add_edge(g, 0, 1, new TaggedEdge(9), false, true);
  // Vertex 1 keeps its edge to 2 and gains the one from 0, although both have the type that was
  // asked to be unique at vertex 0.
  EXPECT_EQ(edges_of(g, 1).size(), 2u);
  EXPECT_EQ(num_edges(g), 2u);
}

TEST(AddEdge, TypeIdFormDropsTheObjectOfAReusedEdge) {
  ModelGraph g = nodes_graph(2);
  const auto first = orvo::graph::add_edge(g, 0, 1, new TaggedEdge(1), false, false);
  const auto again = orvo::graph::add_edge(g, 0, 1, edge_base::OSS_ELEMENT, true, false);
  // Equal addresses of the edge property show that the edge itself was reused, not removed and
  // added again.
  EXPECT_EQ(&g[first], &g[again]);
  EXPECT_FALSE(g[again].has_object());
  EXPECT_EQ(g[again].type(), edge_base::OSS_ELEMENT);
  EXPECT_EQ(num_edges(g), 1u);
}

TEST(AddEdge, EndsBeyondTheGraphAreRefusedAndNothingChanges) {
  // Vertex 2 is the first descriptor past the end of a graph of two, and null_vertex is the marker
  // for no vertex.
  for (const Vd bad : {Vd{2}, Vd{tamrel::csm::null_vertex}}) {
    SCOPED_TRACE(bad);
    ModelGraph g = nodes_graph(2);
    orvo::graph::add_edge(g, 0, 1, edge_base::LINK, false, false);
    const std::string text = thrown_text<orvo::assertion_error>(
        [&] { orvo::graph::add_edge(g, 0, bad, edge_base::LINK, false, false); });
    EXPECT_NE(text.find("u < num_vertices(graph) && v < num_vertices(graph)"), std::string::npos);
    EXPECT_NE(text.find("beyond the 2 vertices"), std::string::npos);
    EXPECT_THROW(orvo::graph::add_edge(g, bad, 0, new TaggedEdge(1), false, true), orvo::assertion_error);
    // Boost's own add_edge enlarges a graph with vector storage to fit a descriptor past its end,
    // so the vertex count is checked as well as the edge count.
    EXPECT_EQ(num_vertices(g), 2u);
    EXPECT_EQ(num_edges(g), 1u);
  }
}

TEST(AddEdge, NullObjectIsRefused) {
  ModelGraph g = nodes_graph(2);
  orvo::graph::add_edge(g, 0, 1, new TaggedEdge(1), false, false);
  // Unique is set on purpose: the null object has to be refused before the existing edge is
  // removed or emptied, and tag 1 is still there afterwards.
  EXPECT_THROW(orvo::graph::add_edge(g, 0, 1, static_cast<TaggedEdge*>(nullptr), false, true),
               orvo::assertion_error);
  EXPECT_EQ(edges_of(g, 0), (std::vector<std::tuple<Vd, int, int>>{{1, edge_base::OSS_ELEMENT, 1}}));
}

TEST(AddEdge, SharedObjectSitsOnTheEdgeNewOrReused) {
  ModelGraph g = nodes_graph(3);
  const auto first = boost::make_shared<TaggedEdge>(1);
  const auto e = orvo::graph::add_edge(g, 0, 1, first, false, false);
  EXPECT_EQ(g[e].get_raw<TaggedEdge>(), first.get());
  // One count is held by the local pointer and one by the edge, so the object is shared and not
  // copied.
  EXPECT_EQ(first.use_count(), 2);
  // Reused: the edge lets go of the object it held and takes the new one.
  const auto second = boost::make_shared<TaggedEdge>(2);
  const auto again = orvo::graph::add_edge(g, 0, 1, second, true, false);
  EXPECT_EQ(&g[again], &g[e]);
  EXPECT_EQ(g[again].get_raw<TaggedEdge>(), second.get());
  EXPECT_EQ(first.use_count(), 1);
  // Vertex 2 has no edge to 0 yet. The empty pointer must be refused before a new edge is made, as
  // the count of one edge below confirms.
  EXPECT_THROW(orvo::graph::add_edge(g, 0, 2, boost::shared_ptr<TaggedEdge>(), false, false),
               orvo::assertion_error);
  EXPECT_EQ(edges_of(g, 0), (std::vector<std::tuple<Vd, int, int>>{{1, edge_base::OSS_ELEMENT, 2}}));
  EXPECT_EQ(num_edges(g), 1u);
}

TEST(RemoveOutEdgesOfType, RemovesOnlyThatTypeAtBothEnds) {
  ModelGraph g = nodes_graph(3);
  orvo::graph::add_edge(g, 0, 1, edge_base::OSS_ELEMENT, false, false);
  orvo::graph::add_edge(g, 0, 2, edge_base::LINK, false, false);
  orvo::graph::add_edge(g, 2, 0, edge_base::OSS_ELEMENT, false, false);
  orvo::graph::add_edge(g, 0, 0, edge_base::OSS_ELEMENT, false, false);  // a loop
  // Three of the four edges go: 0-1, the one added from 2 to 0, and the loop. The link between 0
  // and 2 survives although a removed edge joined the same two vertices.
  orvo::graph::remove_out_edges_of_type(g, 0, edge_base::OSS_ELEMENT);
  EXPECT_EQ(edges_of(g, 0), (std::vector<std::tuple<Vd, int, int>>{{2, edge_base::LINK, -1}}));
  EXPECT_EQ(out_degree(1, g), 0u);
  EXPECT_EQ(num_edges(g), 1u);
}

/// Every vertex's adjacency and the graph's edge list, in order, with tags.
struct GraphShape {
  std::vector<std::vector<std::tuple<Vd, int, int>>> lists;
  std::vector<std::tuple<Vd, Vd, int, int>> edges;
  bool operator==(const GraphShape&) const = default;
};

GraphShape shape_of(const ModelGraph& g) {
  GraphShape s;
  for (Vd v = 0; v < num_vertices(g); ++v) s.lists.push_back(edges_of(g, v));
  for (auto [it, end] = boost::edges(g); it != end; ++it)
    s.edges.emplace_back(source(*it, g), target(*it, g), g[*it].type(), g[*it].has_object() ? tag_of(g, *it) : -1);
  return s;
}

TEST(RemoveOutEdgesOfType, LeavesWhatRemovingEachEdgeByDescriptorLeaves) {
  // (from, to, tagged edge of type OSS_ELEMENT or a plain LINK)
  struct Link {
    Vd from, to;
    bool tagged;
  };
  struct Case {
    const char* name;
    int vertices;
    std::vector<Link> links;
    Vd at;
  };
  // In the first case the tagged edges 0-1, 3-0 and 0-2 disappear and the three links stay in
  // their order. In the fourth case vertex 1 loses only its edge to 0 and keeps the tagged edges
  // to 2 and 3.
  const std::vector<Case> cases = {
      {"interleaved types, both directions", 4,
       {{0, 1, true}, {0, 2, false}, {3, 0, true}, {0, 3, false}, {0, 2, true}, {1, 0, false}}, 0},
      {"parallel edges of both types to one neighbour", 3,
       {{0, 1, true}, {0, 1, false}, {1, 0, true}, {1, 2, true}, {0, 1, true}, {1, 0, false}}, 0},
      {"loops of both types between others", 3,
       {{0, 0, true}, {0, 1, true}, {0, 0, false}, {2, 0, true}, {0, 0, true}}, 0},
      {"the neighbour's own edges of the type stay", 4,
       {{1, 2, true}, {0, 1, true}, {1, 3, true}, {1, 0, false}, {2, 1, true}}, 0},
      {"nothing of the type", 3, {{0, 1, false}, {2, 0, false}}, 0},
      {"no edges at all", 2, {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto build = [&] {
      ModelGraph g = nodes_graph(c.vertices);
      // Only tagged edges advance the counter, so each has its own tag and parallel edges can be
      // told apart. Both graphs are built by the same steps and start out equal.
      int tag = 0;
      for (const auto& l : c.links) {
        if (l.tagged)
          orvo::graph::add_edge(g, l.from, l.to, boost::make_shared<TaggedEdge>(++tag), false, false);
        else
          orvo::graph::add_edge(g, l.from, l.to, edge_base::LINK, false, false);
      }
      return g;
    };
    ModelGraph expected = build();
    {
      // Descriptors are collected first and removed afterwards, since removing an edge while
      // iterating would invalidate the out-edge iterators.
      std::vector<tamrel::csm::EdgeDesc> doomed;
      // A loop is listed twice at its vertex. The address of the edge property identifies the
      // edge, so it is removed only once.
      std::set<const void*> seen;
      for (auto [it, end] = out_edges(c.at, expected); it != end; ++it)
        if (expected[*it].type() == edge_base::OSS_ELEMENT && seen.insert(&expected[*it]).second)
          doomed.push_back(*it);
      for (const auto& e : doomed) boost::remove_edge(e, expected);
    }
    ModelGraph g = build();
    orvo::graph::remove_out_edges_of_type(g, c.at, edge_base::OSS_ELEMENT);
    EXPECT_EQ(shape_of(g), shape_of(expected));
    EXPECT_EQ(num_edges(g), num_edges(expected));
  }
}

/// Edges from `u` to `targets` added one at a time, tagged from `tag` + 1
/// on, or plain relations without objects.
void add_one_by_one(ModelGraph& g, Vd u, const std::vector<Vd>& targets, bool tagged, int tag) {
  for (const Vd t : targets) {
    if (tagged)
      orvo::graph::add_edge(g, u, t, boost::make_shared<TaggedEdge>(++tag), false, false);
    else
      boost::add_edge(u, t, g);
  }
}

void add_together(ModelGraph& g, Vd u, const std::vector<Vd>& targets, bool tagged, int tag) {
  // The callback supplies the wrapper for the target at position i. Adding 1 + i gives the tags
  // that the one-by-one helper gets from its counter: starting from 0, three targets receive 1, 2
  // and 3. An untouched wrapper makes a plain edge.
  orvo::graph::add_edges(g, u, targets, [&](std::size_t i) {
    tamrel::csm::ModelEdgeWrapper wrapper;
    if (tagged) wrapper.reset(boost::make_shared<TaggedEdge>(tag + 1 + static_cast<int>(i)), false);
    return wrapper;
  });
}

TEST(AddEdges, LeaveWhatAddingEachEdgeLeaves) {
  struct Link {
    Vd from, to;
  };
  struct Case {
    const char* name;
    int vertices;
    std::vector<Link> before;  // tagged edges already in the graph
    Vd u;
    std::vector<Vd> targets;
  };
  const std::vector<Case> cases = {
      {"edges already at both ends come first", 4, {{0, 1}, {2, 0}, {1, 3}, {3, 2}}, 0, {1, 2, 3}},
      {"parallel edges to a neighbour already linked", 3, {{0, 1}, {1, 2}}, 0, {1, 1, 2, 1}},
      {"a loop among the targets", 3, {{0, 0}, {1, 0}}, 0, {2, 0, 1}},
      {"targets below the vertex, in any order", 5, {{4, 1}}, 4, {3, 0, 2, 1}},
      {"no targets", 2, {{0, 1}}, 1, {}},
  };
  for (const auto& c : cases) {
    for (const bool tagged : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (tagged ? ", tagged" : ", plain"));
      auto build = [&] {
        ModelGraph g = nodes_graph(c.vertices);
        // Seed edges are tagged from 101 on, which keeps them distinct from the added ones, whose
        // tags start at 1.
        int tag = 100;
        for (const auto& l : c.before)
          orvo::graph::add_edge(g, l.from, l.to, boost::make_shared<TaggedEdge>(++tag), false, false);
        return g;
      };
      ModelGraph expected = build();
      add_one_by_one(expected, c.u, c.targets, tagged, 0);
      ModelGraph g = build();
      add_together(g, c.u, c.targets, tagged, 0);
      EXPECT_EQ(shape_of(g), shape_of(expected));
      EXPECT_EQ(num_edges(g), num_edges(expected));
    }
  }
}

TEST(AddEdges, EndBeyondTheGraphRaisesWithTheEdgesBeforeItInPlace) {
  ModelGraph expected = nodes_graph(3);
  add_one_by_one(expected, 0, {1, 2}, true, 0);
  for (const Vd bad : {Vd{3}, Vd{tamrel::csm::null_vertex}}) {
    SCOPED_TRACE(bad);
    ModelGraph g = nodes_graph(3);
    const std::string text =
        thrown_text<orvo::assertion_error>([&] { add_together(g, 0, {1, 2, bad, 1}, true, 0); });
    // The bad target is third in the list. The edges to 1 and 2 before it stay with tags 1 and 2,
    // and the valid target after it is never reached, so the graph equals the reference built
    // above.
    EXPECT_NE(text.find("beyond the 3 vertices"), std::string::npos);
    EXPECT_EQ(shape_of(g), shape_of(expected));
    // A first vertex beyond the graph adds nothing.
    EXPECT_THROW(add_together(g, bad, {0, 1}, true, 0), orvo::assertion_error);
    EXPECT_EQ(shape_of(g), shape_of(expected));
  }
}

TEST(ClearVertices, RemovesEveryEdgeOfTheListedVerticesOnce) {
  // Star around 0 plus 1-2, a loop at 1 and parallel edges 0-3.
  auto build = [] {
    ModelGraph g = nodes_graph(5);
    boost::add_edge(0, 1, g);
    boost::add_edge(0, 2, g);
    boost::add_edge(0, 3, g);
    boost::add_edge(0, 3, g);
    boost::add_edge(1, 2, g);
    boost::add_edge(1, 1, g);
    boost::add_edge(3, 4, g);
    return g;
  };
  {
    SCOPED_TRACE("vector holding both ends of 0-1 and the loop at 1");
    ModelGraph g = build();
    // Edge 0-1 is reached from both listed vertices and the loop twice from vertex 1; each may be
    // removed only once. Six of the seven edges go.
    tamrel::csm::graph::clear_vertices(std::vector<std::uint64_t>{1, 0}, g);
    EXPECT_EQ(num_edges(g), 1u);  // 3-4 stays
    EXPECT_EQ(out_degree(0, g) + out_degree(1, g) + out_degree(2, g), 0u);
    EXPECT_EQ(out_degree(3, g), 1u);
    EXPECT_EQ(num_vertices(g), 5u);
    EXPECT_TRUE(g[0].is(E::NODE));  // wrappers are untouched
  }
  {
    SCOPED_TRACE("set and unordered set give the same graph");
    ModelGraph a = build(), b = build();
    tamrel::csm::graph::clear_vertices(std::set<std::uint64_t>{3}, a);
    tamrel::csm::graph::clear_vertices(boost::unordered_set<std::uint64_t>{3}, b);
    for (const ModelGraph* g : {&a, &b}) {
      // Vertex 3 had both parallel edges to 0 and the edge to 4, so 7 - 3 = 4 edges are left.
      EXPECT_EQ(num_edges(*g), 4u);
      EXPECT_EQ(out_degree(0, *g), 2u);
      EXPECT_EQ(out_degree(4, *g), 0u);
    }
  }
  {
    SCOPED_TRACE("empty container");
    ModelGraph g = build();
    tamrel::csm::graph::clear_vertices(std::vector<std::uint64_t>{}, g);
    EXPECT_EQ(num_edges(g), 7u);
  }
}

TEST(ClearVertices, KeepsTheOrderOfTheRemainingAdjacency) {
  ModelGraph g = nodes_graph(5);
  for (const Vd v : {1u, 2u, 3u, 4u}) boost::add_edge(0, v, g);
  tamrel::csm::graph::clear_vertices(std::vector<std::uint64_t>{2, 4}, g);
  std::vector<Vd> left;
  // Removing 0-2 and 0-4 must close the gaps without moving the edge to 3 ahead of the edge to 1.
  for (auto [it, end] = adjacent_vertices(0, g); it != end; ++it) left.push_back(*it);
  EXPECT_EQ(left, (std::vector<Vd>{1, 3}));
}

TEST(UpdateId, IgnoresTheEntitysOwnIdAndCountsItsKind) {
  ModelGraph g;
  auto a = boost::make_shared<ModelingPly>("Ply");
  auto b = boost::make_shared<ModelingPly>("Ply.1");
  orvo::graph::add_vertex(g, a, true);
  orvo::graph::add_vertex(g, b, true);
  orvo::graph::add_vertex(g, boost::make_shared<tamrel::csm::LookUpTable1D>("Other"), true);
  a->update_id(g);
  EXPECT_EQ(a->id(), "Ply");  // its own id does not collide with itself

  // This ply is not in the graph, so both ids there count as taken: "Ply" and "Ply.1" are passed
  // over and "Ply.2" is the first free one.
  auto c = boost::make_shared<ModelingPly>("Ply");
  c->update_id(g);
  EXPECT_EQ(c->id(), "Ply.2");
  auto d = boost::make_shared<ModelingPly>("Other");  // a table's id is another kind's
  d->update_id(g);
  EXPECT_EQ(d->id(), "Other");
}

TEST(UpdateName, NameFormFollowsOnlyANameFollowingId) {
  ModelGraph g;
  orvo::graph::add_vertex(g, boost::make_shared<ModelingPly>("Taken"), true);
  auto following = boost::make_shared<ModelingPly>("Old");
  // The name may repeat one already in use; only the id derived from it receives a suffix.
  following->update_name("Taken", g);
  EXPECT_EQ(following->name(), "Taken");
  EXPECT_EQ(following->id(), "Taken.1");

  auto fixed = boost::make_shared<ModelingPly>("Old");
  fixed->id_follows_name(false);
  fixed->id("Taken");
  fixed->update_name("New", g);
  EXPECT_EQ(fixed->name(), "New");
  EXPECT_EQ(fixed->id(), "Taken");  // neither follows nor is made unique
}

TEST(UpdateName, NameAndIdForm) {
  struct Row {
    bool follows;
    const char* id;
    const char* expected;
  };
  // An empty id falls back to the name when the id follows it, and to the present id otherwise.
  // The result is then made unique: "Old" is held by another ply in the graph and becomes "Old.1".
  // That differs from the name-only form, which leaves a fixed id alone even if it collides.
  for (const Row r : {Row{true, "", "L1__P"}, Row{true, "Given", "Given"},
                      Row{false, "", "Old.1"}, Row{true, "Taken", "Taken.1"}}) {
    SCOPED_TRACE(std::string(r.id) + (r.follows ? " follows" : " fixed"));
    ModelGraph g;
    orvo::graph::add_vertex(g, boost::make_shared<ModelingPly>("Taken"), true);
    orvo::graph::add_vertex(g, boost::make_shared<ModelingPly>("Old"), true);
    auto ply = boost::make_shared<ModelingPly>("Old");
    ply->id_follows_name(r.follows);
    ply->update_name("L1__P", r.id, g);
    EXPECT_EQ(ply->name(), "L1__P");
    EXPECT_EQ(ply->id(), r.expected);
  }
}

TEST(LookUpTableFuncUpdateId, CountsOnlyOneDimensionalTables) {
  ModelGraph g;
  orvo::graph::add_vertex(g, boost::make_shared<tamrel::csm::LookUpTable3D>("T"), true);
  orvo::graph::add_vertex(g, boost::make_shared<tamrel::csm::LookUpTable1D>("U"), true);
  const auto vd = orvo::graph::add_vertex(g, boost::make_shared<tamrel::csm::LookUpTable1D>("T"), true);
  // The 3-D table also called "T" does not count, so the id stays. Further down, the second 1-D
  // "U" does collide and becomes "U.1".
  tamrel::csm::LookUpTable1DFunc<ModelGraph>(g, vd).update_id();
  EXPECT_EQ(g[vd].get<tamrel::csm::LookUpTable1D>()->id(), "T");
  const auto copy = orvo::graph::add_vertex(g, boost::make_shared<tamrel::csm::LookUpTable1D>("U"), true);
  tamrel::csm::LookUpTable1DFunc<ModelGraph>(g, copy).update_id();
  EXPECT_EQ(g[copy].get<tamrel::csm::LookUpTable1D>()->id(), "U.1");

  // Built from a const graph, the function object has no graph it may change, so update_id has to
  // raise.
  const ModelGraph& cg = g;
  EXPECT_EQ(thrown_text<orvo::assertion_error>(
                [&] { tamrel::csm::LookUpTable1DFunc<ModelGraph>(cg, copy).update_id(); }),
            "Assertion 'p_graph__ != 0' failed. Pointer to Graph not set.");
}

}  // namespace
