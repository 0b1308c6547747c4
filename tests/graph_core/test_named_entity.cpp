/*
 * Checks how named entities keep identity apart from data, and how an entity finds its vertex in a
 * graph. An entity carries its own uid and a cached vertex index; copying and assigning treat
 * these differently from name and id, and a lookup must confirm the cached index before using it.
 * The last two tests cover a field whose entity index must be set before it is read, and query
 * getters, one of which is checked for how it numbers node vertices.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "graph_test_support.hpp"
#include "orvo_utils/src/graph/field.hpp"
#include "orvo/linalg/vector.hpp"
#include "tamrel/csm/oriented_selection_set.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/csm/node_numbering_getters.hpp"

namespace {

using namespace graph_test;
using tamrel::csm::ModelingPly;
using tamrel::csm::OrientedSelectionSet;

// Passes itself to the base as a template argument and inherits its constructors, so the tests
// exercise the base with no added data.
struct Named : tamrel::NamedEntity<tamrel::csm::entity_base, Named> {
  using tamrel::NamedEntity<tamrel::csm::entity_base, Named>::NamedEntity;
  static constexpr auto type() { return tamrel::csm::entity_base::ROSETTE; }
  static constexpr bool is(tamrel::csm::entity_base::id_type id) { return id == type(); }
};

TEST(NamedEntity, IdFollowsNameOnlyWhenAskedAndEmpty) {
  EXPECT_EQ(Named("Ply", "", true).id(), "Ply");
  EXPECT_EQ(Named("Ply", "", false).id(), "");
  EXPECT_EQ(Named("Ply", "own", true).id(), "own");
  const Named n("N", "i", false, false, true);
  EXPECT_FALSE(n.get_active());
  EXPECT_TRUE(n.is_linked());
  EXPECT_FALSE(n.status_changed());
  EXPECT_EQ(n.vd_cache(), 0u);
}

TEST(NamedEntity, CopyIsANewEntityAssignmentKeepsIdentity) {
  Named a("A", "a", false);
  a.vd_cache(5);
  a.status_changed(true);
  const Named copy(a);
  EXPECT_NE(copy.uid(), a.uid());
  EXPECT_EQ(copy.vd_cache(), 0u);
  EXPECT_EQ(copy.name(), "A");
  EXPECT_EQ(copy.id(), "a");
  EXPECT_TRUE(copy.status_changed());

  Named b("B", "b", false);
  b.vd_cache(2);
  const auto uid_b = b.uid();
  b = a;
  EXPECT_EQ(b.uid(), uid_b);
  // The cached index belongs to b's own place in a graph, so assignment must not bring over a's 5.
  EXPECT_EQ(b.vd_cache(), 2u);
  EXPECT_EQ(b.name(), "A");
  EXPECT_EQ(b.id(), "a");
}

TEST(NamedEntity, VertexIsFoundAndCacheNeverTrustedBlindly) {
  ModelGraph g;
  auto first = boost::make_shared<ModelingPly>("first");
  auto second = boost::make_shared<ModelingPly>("second");
  add_empty(g);
  const auto vd1 = add(g, first);
  const auto vd2 = add(g, second);
  EXPECT_EQ(first->vertex(g), vd1);
  EXPECT_EQ(first->vd_cache(), vd1);
  EXPECT_EQ(second->vertex(g), vd2);

  // The slot is emptied and refilled by another entity: the cached index now
  // holds a modeling ply with another uid and must not be returned.
  g[vd1].clear();
  g[vd1].reset(boost::make_shared<ModelingPly>("intruder"), true);
  const auto vd3 = add(g, first);
  // The cache still says vd1, so the lookup has to search on and find the vertex where first was
  // added again.
  EXPECT_EQ(first->vertex(g), vd3);

  g[vd3].clear();
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { first->vertex(g); }),
            "Entity with uid=" + std::to_string(first->uid()) + " not found in graph.");
  // A failed search also drops the stale index instead of leaving vd3 behind.
  EXPECT_EQ(first->vd_cache(), tamrel::csm::null_vertex);
}

TEST(Field, EntityMustBeSetBeforeItIsRead) {
  orvo::graph::Field<orvo::linalg::Vector3, std::uint64_t> field("deformation", "nodal", "sel0",
                                                                 "all", "");
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { field.entity(); }),
            "Assertion 'has_entity__ == true' failed. Index of entity associated to queried field "
            "not set.");
  field.entity(17);
  // The copy must carry the mark that the index was set along with 17, or reading it would throw
  // as above.
  const auto copy = field;
  EXPECT_EQ(copy.entity(), 17u);
  EXPECT_EQ(copy.quantity, "deformation");
}

TEST(QueryGetter, EmptySelectionMeansSel0AndOutputStartsEmpty) {
  ModelGraph g;
  add_new<OrientedSelectionSet>(g);
  add_new<Node>(g, 1u);
  add_new<OrientedSelectionSet>(g);
  add_new<OrientedSelectionSet>(g);
  add_new<Node>(g, 2u);
  add_new<Node>(g, 3u);
  add_new<OrientedSelectionSet>(g);
  add_new<OrientedSelectionSet>(g);
  add_new<Node>(g, 4u);
  g[1].clear();  // node vertices are now 4, 5 and 8

  // Filled beforehand so that the empty check below proves the constructor cleared it.
  std::vector<int> out{1, 2, 3};
  const tamrel::csm::detail::GetElementNodeIndices<ModelGraph, int, Node, tamrel::csm::Element>
      getter(&g, "", out);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(getter.selection_set(), "sel0");
  const auto& numbers = getter.node_numbers();
  // The table is indexed by vertex. Nodes get numbers from 0 in vertex order without gaps, so 4, 5
  // and 8 become 0, 1 and 2, and the cleared vertex 1 gets none.
  EXPECT_EQ(std::count_if(numbers.begin(), numbers.end(), [](int k) { return k >= 0; }), 3);
  EXPECT_EQ(numbers.at(4), 0);
  EXPECT_EQ(numbers.at(5), 1);
  EXPECT_EQ(numbers.at(8), 2);

  const tamrel::csm::detail::GetVTKElementData<ModelGraph, int, Node, tamrel::csm::Element> vtk(
      &g, "sel4", out);
  EXPECT_EQ(vtk.selection_set(), "sel4");
}

}  // namespace
