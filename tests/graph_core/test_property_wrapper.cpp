/*
 * Checks the wrappers that sit on a model graph's vertices and edges and hold a type id, a shared
 * property object and a defining flag. The tests take a wrapper through its life: empty, built
 * from a shared or a raw pointer, reset, cleared, copied and destroyed. Refusals are mostly
 * matched by their full assertion text, so rewording an assertion breaks these tests. Counted and
 * TestEdgeProperty serve where a test has to watch a destruction or needs an object on an edge.
 */
#include <gtest/gtest.h>

#include "graph_test_support.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/families.hpp"
#include "tamrel/csm/look_up_table.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/csm/solution.hpp"

namespace {

using namespace graph_test;
using tamrel::csm::entity_base;
using tamrel::csm::edge_base;
using Wrapper = tamrel::csm::ModelVertexWrapper;
using EdgeWrapper = tamrel::csm::ModelEdgeWrapper;

/// An edge-property class, as the entity library gives them.
struct TestEdgeProperty : edge_base {
  // Static, so a class can be matched against a stored id without an object. This class accepts
  // one id; SequenceEntity, by contrast, also answers for a ModelingPly vertex, as the tests below
  // show.
  static constexpr edge_base::id_type type() { return edge_base::ELEMENT_ANALYSIS_PLY; }
  static constexpr bool is(edge_base::id_type id) { return id == type(); }
  double thickness = 0.25;
};

/// Counts destructions, to show an object is released as its own class.
struct Counted : tamrel::csm::ModelingPly {
  // Shared by the whole program run, so the test that reads it sets it to 0 first.
  static inline int destroyed = 0;
  ~Counted() { ++destroyed; }
};

// The fold stops at the first class that matches and gives false for an empty list of classes.
template <typename... Ts>
bool any_is(const Wrapper& w) {
  return (w.is<Ts>() || ...);
}

TEST(PropertyWrapper, EmptySlotAndRelationEdgeAreNothing) {
  ModelGraph g;
  const auto empty = add_empty(g);
  const auto ply = add_new<tamrel::csm::ModelingPly>(g);
  const auto e = relate(g, empty, ply, 30);

  // The inner parentheses keep the macro from splitting its argument at the commas of the template
  // list.
  EXPECT_FALSE((any_is<tamrel::csm::ModelingPly, tamrel::csm::SequenceEntity,
                       tamrel::csm::Element, tamrel::csm::LayeredShell, tamrel::csm::PlotData,
                       tamrel::csm::LookUpTable1D, Node>(g[empty])));
  EXPECT_EQ(g[empty].type(), 0);
  EXPECT_FALSE(g[e].is<TestEdgeProperty>());
  EXPECT_EQ(g[e].type(), 30);

  const std::string expected =
      "Assertion 'sp__ !=0' failed. Empty pointer in PropertyWrapperBase::get<T>(): sp__=0";
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { g[empty].get<tamrel::csm::ModelingPly>(); }),
            expected);
  // An id alone is not enough for get: the edge has type 30, yet fails with the same text as the
  // empty slot.
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { g[e].get<TestEdgeProperty>(); }), expected);
}

TEST(PropertyWrapper, ConstructionFromNothingIsRefused) {
  const boost::shared_ptr<tamrel::csm::ModelingPly> none;
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { Wrapper w(none, true); }),
            "Assertion 'sp__ != 0' failed. Can not initialize VertexPropertyWrapper from empty "
            "shared_ptr.");
  // A bare nullptr carries no property class; the cast supplies one and picks the raw-pointer
  // form.
  EXPECT_EQ(thrown_text<orvo::assertion_error>(
                [&] { Wrapper w(static_cast<tamrel::csm::ModelingPly*>(nullptr), true); }),
            "Assertion 'ptr_!=0' failed. Can not initialize VertexPropertyWrapper from null "
            "pointer.");
  // The edge wrapper reports with the vertex wrapper's words.
  EXPECT_EQ(thrown_text<orvo::assertion_error>(
                [&] { EdgeWrapper w(boost::shared_ptr<TestEdgeProperty>(), false); }),
            "Assertion 'sp__ != 0' failed. Can not initialize VertexPropertyWrapper from empty "
            "shared_ptr.");
}

TEST(PropertyWrapper, FailedResetKeepsEverything) {
  Wrapper w(boost::make_shared<tamrel::csm::Solution>(), true);
  // Taken before the failing calls, so the comparison below shows that the same object is still
  // held, not an equal one.
  const auto held = w.get<tamrel::csm::Solution>();
  // Nonzero digits, like the true defining flag, make a half-done reset visible.
  w.selection_state(3, 2);
  w.color(5);
  const auto word = w.state_word;

  EXPECT_EQ(thrown_text<orvo::assertion_error>(
                [&] { w.reset(boost::shared_ptr<tamrel::csm::ModelingPly>(), false); }),
            "Assertion 'sp_ != 0' failed. Can not initialize VertexPropertyWrapper from empty "
            "shared_ptr.");
  EXPECT_THROW(w.reset(static_cast<tamrel::csm::ModelingPly*>(nullptr), false),
               orvo::assertion_error);
  EXPECT_TRUE(w.is<tamrel::csm::Solution>());
  EXPECT_EQ(w.get<tamrel::csm::Solution>(), held);
  EXPECT_EQ(w.state_word, word);
  EXPECT_TRUE(w.defining);
}

TEST(PropertyWrapper, ResetReplacesObjectAndClearsStateWord) {
  Wrapper w(boost::make_shared<tamrel::csm::Solution>(), true);
  w.selection_state(0, 1);
  w.reset(new tamrel::csm::ModelingPly("P"), false);
  EXPECT_TRUE(w.is<tamrel::csm::ModelingPly>());
  EXPECT_TRUE(w.is<tamrel::csm::SequenceEntity>());
  EXPECT_TRUE(w.is(entity_base::MODELING_PLY));
  EXPECT_EQ(w.get<tamrel::csm::ModelingPly>()->name(), "P");
  EXPECT_EQ(w.state_word, 0u);
  EXPECT_FALSE(w.defining);

  // Sets the id without an object, so type() and has_object() may disagree. Passing true here
  // shows that the false after clear() comes from clear() itself.
  w.reset_type(entity_base::SOLUTION, true);
  EXPECT_EQ(w.type(), entity_base::SOLUTION);
  EXPECT_FALSE(w.has_object());
  w.clear();
  EXPECT_EQ(w.type(), 0);
  EXPECT_FALSE(w.defining);
}

TEST(PropertyWrapper, ObjectIsReleasedAsItsOwnClass) {
  Counted::destroyed = 0;
  {
    Wrapper w(new Counted, true);
    Wrapper copy = w;  // shares the object
    // Drops one of two owners: the count stays 0 until copy leaves the block, then becomes exactly
    // 1.
    w.clear();
    EXPECT_EQ(Counted::destroyed, 0);
  }
  EXPECT_EQ(Counted::destroyed, 1);
}

TEST(PropertyWrapper, FamilyCastReachesTheConcreteObject) {
  ModelGraph g;
  auto ply = boost::make_shared<tamrel::csm::ModelingPly>("MP");
  ply->ply_nr(7);
  const auto vd = add(g, ply);
  ASSERT_TRUE(g[vd].is<tamrel::csm::SequenceEntity>());
  EXPECT_EQ(g[vd].get<tamrel::csm::SequenceEntity>()->ply_nr(), 7u);
  // Equal addresses show that the cast yields the stored object and no copy.
  EXPECT_EQ(g[vd].get<tamrel::csm::SequenceEntity>().get(), ply.get());
}

TEST(PropertyWrapper, EdgeWithPropertyObject) {
  ModelGraph g;
  const auto a = add_new<tamrel::csm::Solution>(g);
  const auto b = add_new<tamrel::csm::Solution>(g);
  const auto e = boost::add_edge(a, b, EdgeWrapper(new TestEdgeProperty, false), g).first;
  EXPECT_TRUE(g[e].is<TestEdgeProperty>());
  EXPECT_DOUBLE_EQ(g[e].get<TestEdgeProperty>()->thickness, 0.25);
  // A plain edge from the graph library carries type 0 and no object.
  const auto plain = boost::add_edge(a, b, g).first;
  EXPECT_EQ(g[plain].type(), 0);
  EXPECT_FALSE(g[plain].has_object());
}

}  // namespace
