/*
 * Checks the selection states of model graph vertices, where one colour and the states of 29
 * selection sets are digits of a single integer. The tests build up from set names and single
 * digits to functions that set or count states over filtered vertices and neighbours, then cover
 * the filters themselves and the highest ply number. Filters hold a pointer to the graph, so the
 * graph must outlive them. States appear both as numbers and as enumerators: selected reads back
 * as 1 and not_selected as 2.
 */
#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>

#include "graph_test_support.hpp"
#include "tamrel/csm/elements.hpp"
#include "orvo_utils/src/graph/filtered_adjacency.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/csm/solution.hpp"
#include "vexa/cpp/kest/vexa/graph_core_instances.hpp"

namespace {

using namespace graph_test;
using Wrapper = tamrel::csm::ModelVertexWrapper;
using tamrel::csm::entity_base;

// A name must contain sel and have at least four characters, and the number in it must be below
// 29. So sel05 gives 5 and sel29 fails the bound, while selA and xsel1 pass the first check and
// fail in the conversion.
TEST(SelectionSetEnum, NamesToIndices) {
  const std::string selx =
      "to selection set enum. Must be of type 'selX'";
  struct Row {
    std::string name;
    int index;          // -1: an assertion error, -2: a conversion error
    std::string error;  // expected text of the assertion error
  };
  const Row rows[] = {
      {"sel0", 0, ""},
      {"sel28", 28, ""},
      {"sel05", 5, ""},
      {"sel29", -1,
       "Assertion 'set_u<29' failed. Failed to convert sel29 to selection set enum. Must be of type "
       "'selX' where X<29"},
      {"sel", -1,
       "Assertion 'selection_set.find(\"sel\") != std::string::npos && selection_set.size() >= 4' "
       "failed. Failed to convert sel " + selx},
      {"se1", -1,
       "Assertion 'selection_set.find(\"sel\") != std::string::npos && selection_set.size() >= 4' "
       "failed. Failed to convert se1 " + selx},
      {"selA", -2, ""},
      {"xsel1", -2, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const auto call = [&] { return orvo::graph::selection_set_enum<Wrapper>(r.name); };
    if (r.index >= 0) {
      EXPECT_EQ(static_cast<int>(call()), r.index);
    } else if (r.index == -1) {
      EXPECT_EQ(thrown_text<orvo::assertion_error>(call), r.error);
    } else {
      EXPECT_THROW(call(), boost::bad_lexical_cast);
    }
  }
}

TEST(StateWord, DigitsAreIndependent) {
  Wrapper w;
  EXPECT_EQ(w.color(), 0u);
  for (unsigned set = 0; set < 29; ++set) EXPECT_EQ(w.selection_state(set), 0u);

  w.color(8);
  w.selection_state(28, 3);
  // This is 3 * 27 * 4^28 + 8: state 3 of set 28 counts in steps of 27 * 4^28, and the colour sits
  // in the lowest place. The digit of the highest set still fits in 64 bits.
  EXPECT_EQ(w.state_word, 5836665117072162824ull);
  EXPECT_EQ(w.color(), 8u);
  for (unsigned set = 0; set < 28; ++set) EXPECT_EQ(w.selection_state(set), 0u);
  EXPECT_EQ(w.selection_state(28), 3u);

  w.selection_state(28, 1);  // lowering a digit borrows from nothing else
  w.selection_state(0, 2);
  EXPECT_EQ(w.selection_state(28), 1u);
  EXPECT_EQ(w.selection_state(0), 2u);
  EXPECT_EQ(w.color(), 8u);
}

TEST(StateWord, SetVertexColorsKeepsSelections) {
  ModelGraph g;
  const auto vd = add_new<tamrel::csm::Solution>(g);
  add_empty(g);
  // 108 belongs to the selections and 1 is the colour, so setting colour 4 must give 112.
  g[vd].state_word = 27 * 4 + 1;
  tamrel::csm::graph::set_vertex_colors(g, 4);
  EXPECT_EQ(g[vd].state_word, 27u * 4 + 4);
  // Vertex 1 is the empty slot: it is coloured as well, though it holds no object.
  EXPECT_EQ(g[1].color(), 4u);

  // A colour above 8 would overwrite a selection digit: refused, nothing changes.
  EXPECT_THROW(tamrel::csm::graph::set_vertex_colors(g, 9), orvo::assertion_error);
  EXPECT_THROW(tamrel::csm::graph::set_vertex_colors(g, -1), orvo::assertion_error);
  EXPECT_EQ(g[vd].state_word, 112u);
}

TEST(Selection, SetCountsEveryAcceptedVertexEvenWhenUnchanged) {
  ModelGraph g;
  const auto n0 = add_new<Node>(g, 1u);
  const auto shell = add_new<tamrel::csm::LayeredShell4N>(g, 1u);
  const auto n1 = add_new<Node>(g, 2u);
  using Selection = std::pair<Wrapper::selection_set_enum, Wrapper::selection_enum>;
  const Selection sel3_on{Wrapper::sel3, Wrapper::selected};
  const orvo::EntityFilter<ModelGraph, Node> nodes(&g);
  EXPECT_EQ(orvo::graph::set_selection(g, nodes, sel3_on), 2u);
  const auto word = g[n0].state_word;
  EXPECT_EQ(orvo::graph::set_selection(g, nodes, sel3_on), 2u);
  EXPECT_EQ(g[n0].state_word, word);
  EXPECT_EQ(g[shell].selection_state(3), 0u);

  // Only the nodes still in state 1 of set 3 move to state 2.
  g[n1].selection_state(3, 0);
  const orvo::AND_filter<orvo::EntityFilter<ModelGraph, Node>,
                         orvo::property_filter<ModelGraph, Selection>>
      selected_nodes(nodes, {&g, sel3_on});
  EXPECT_EQ(orvo::graph::set_selection(g, selected_nodes,
                                       std::make_pair(Wrapper::sel3, Wrapper::not_selected)),
            1u);
  EXPECT_EQ(g[n0].selection_state(3), 2u);
  EXPECT_EQ(g[n1].selection_state(3), 0u);

  const ModelGraph& cg = g;
  // The const graph needs filter types of its own. n1 also has state 0 in set 3 but is a node, so
  // the shell is the one match.
  const orvo::AND_filter<orvo::EntityFilter<const ModelGraph, tamrel::csm::Element>,
                         orvo::property_filter<const ModelGraph, Selection>>
      elements_in_3(orvo::EntityFilter<const ModelGraph, tamrel::csm::Element>(&cg),
                    {&cg, {Wrapper::sel3, Wrapper::no_state}});
  EXPECT_EQ(orvo::graph::count_vertices(cg, elements_in_3), 1u);
}

// Neighbours are counted per edge, without merging: a joined twice and b once give 3 nodes, and
// the solution makes 4.
TEST(Selection, AdjacentSelectionFollowsEveryParallelEdge) {
  ModelGraph g;
  const auto shell = add_new<tamrel::csm::LayeredShell4N>(g, 1u);
  const auto a = add_new<Node>(g, 1u);
  const auto b = add_new<Node>(g, 2u);
  const auto sol = add_new<tamrel::csm::Solution>(g);
  relate(g, shell, a, 0);
  relate(g, shell, a, 0);
  relate(g, shell, b, 0);
  relate(g, shell, sol, 106);
  const orvo::EntityFilter<ModelGraph, Node> nodes(&g);
  EXPECT_EQ(orvo::graph::set_adjacent_selection(g, shell, nodes,
                                                std::make_pair(Wrapper::sel1, Wrapper::selected)),
            3u);
  EXPECT_EQ(g[a].selection_state(1), 1u);
  EXPECT_EQ(g[sol].selection_state(1), 0u);

  const ModelGraph& cg = g;
  EXPECT_EQ(orvo::graph::count_adjacent_vertices(
                cg, shell, tamrel::entity_filter_predicate<const ModelGraph>(&cg, entity_base::NODE)),
            3u);
  EXPECT_EQ(orvo::graph::count_adjacent_vertices(
                cg, shell,
                tamrel::entity_container_filter_predicate<const ModelGraph>(
                    &cg, {entity_base::NODE, entity_base::SOLUTION})),
            4u);

  std::vector<VertexDesc> found;
  tamrel::csm::graph::adjacent_vertices_of_types(cg, shell, std::back_inserter(found),
                                                 {entity_base::SOLUTION});
  EXPECT_EQ(found, std::vector<VertexDesc>{sol});

  std::vector<VertexDesc> shells;
  // Seen from a, the two parallel edges lead back to the shell twice, although they were added
  // from the shell's side.
  const auto [first, last] = orvo::graph::filtered_adjacent_vertices(
      cg, a, tamrel::csm::layered_shell_filter(cg));
  shells.assign(first, last);
  EXPECT_EQ(shells, (std::vector<VertexDesc>{shell, shell}));
}

TEST(Filters, AndFilterNeverAsksTheSecondAboutARejectedVertex) {
  ModelGraph g;
  add_new<tamrel::csm::Solution>(g);
  add_new<Node>(g, 1u);
  struct Recorder {
    // A pointer, so that copies of the recorder write to the one vector and the const call
    // operator can still record.
    std::vector<std::uint64_t>* asked;
    bool operator()(std::uint64_t vd) const {
      asked->push_back(vd);
      return true;
    }
  };
  std::vector<std::uint64_t> asked;
  const ModelGraph& cg = g;
  const orvo::AND_filter<orvo::EntityFilter<const ModelGraph, Node>, Recorder> f(
      orvo::EntityFilter<const ModelGraph, Node>(&cg), {&asked});
  EXPECT_EQ(orvo::graph::count_vertices(cg, f), 1u);
  // Vertex 0, the solution, fails the node filter and so must not appear here.
  EXPECT_EQ(asked, std::vector<std::uint64_t>{1});
}

// A filter made without a graph must refuse before it looks at vertex 0. The expected texts differ
// in the space after the comparison sign, because an assertion quotes its expression as written.
TEST(Filters, UninitialisedFiltersSayWhich) {
  ModelGraph g;
  add_new<Node>(g, 1u);
  struct Row {
    std::function<bool()> call;
    std::string text;
  };
  const Row rows[] = {
      {[] { return orvo::EntityFilter<ModelGraph, Node>()(0); },
       "Assertion 'p_graph__ != 0' failed. entity_filter_predicate not initialized"},
      {[] { return tamrel::entity_filter_predicate<ModelGraph>()(0); },
       "Assertion 'p_graph__ !=0' failed. entity_filter_predicate not initialized"},
      {[] { return tamrel::entity_container_filter_predicate<ModelGraph>()(0); },
       "Assertion 'p_graph__ !=0' failed. entity_container_filter_predicate not initialized"},
  };
  for (const auto& r : rows) EXPECT_EQ(thrown_text<orvo::assertion_error>(r.call), r.text);
}

// An empty graph gives 0, and the empty slot between the plies must not disturb the search. The
// larger number is added first, so returning the last ply's number would fail.
TEST(SequenceEntity, MaxPlyNr) {
  ModelGraph g;
  EXPECT_EQ(tamrel::csm::sequence_entity::max_ply_nr(g), 0u);
  auto p1 = boost::make_shared<tamrel::csm::ModelingPly>("a");
  auto p2 = boost::make_shared<tamrel::csm::ModelingPly>("b");
  // Above 2147483647, so a result passed through a signed 32-bit integer would come back wrong.
  p1->ply_nr(4000000000u);
  p2->ply_nr(12);
  add(g, p1);
  add_empty(g);
  add(g, p2);
  EXPECT_EQ(tamrel::csm::sequence_entity::max_ply_nr(g), 4000000000u);
}

}  // namespace
