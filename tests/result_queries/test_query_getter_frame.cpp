// The walk every query getter shares: whole model or one selection set,
// vertices in order, the index getters' model-wide counters.

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <string>
#include <vector>

#include "tamrel/csm/elements.hpp"
#include "tamrel/csm/solution.hpp"
#include "tests/support/thrown_text.hpp"
#include "vexa/cpp/kest/vexa/graph_core_instances.hpp"
#include "vexa/cpp/kest/vexa/result_query_instances.hpp"

namespace {

using tamrel::csm::Element;
using tamrel::csm::ModelGraph;
using tamrel::csm::Node;
using Wrapper = tamrel::csm::ModelVertexWrapper;
using ElementIndices = orvo::graph::detail::GetElementIndices<ModelGraph, int, Element>;
using NodeIndices = orvo::graph::detail::GetNodeIndices<ModelGraph, int, Node>;
using kest::test_support::thrown_text;

/// A graph of the given kinds in vertex order: 'n' node, 'e' shell, 's' solid,
/// 'x' a solution (neither).
ModelGraph graph_of(const std::string& kinds) {
  // Vertices are numbered in the order they are added, so the position of a letter in the string
  // is its vertex number. The tests rely on this when they write g[3] or add edges by number.
  ModelGraph g;
  for (const char k : kinds) {
    switch (k) {
      case 'n': boost::add_vertex(Wrapper(boost::make_shared<Node>(), true), g); break;
      case 'e': boost::add_vertex(Wrapper(boost::make_shared<tamrel::csm::LayeredShell4N>(), true), g); break;
      case 's': boost::add_vertex(Wrapper(boost::make_shared<tamrel::csm::Hexa8N>(), true), g); break;
      // Any letter other than n, e or s lands here, so a mistyped kind silently becomes a vertex
      // that is neither node nor element.
      default: boost::add_vertex(Wrapper(boost::make_shared<tamrel::csm::Solution>(), true), g); break;
    }
  }
  return g;
}

template <typename Getter>
std::vector<int> run(ModelGraph& g, const std::string& set, int* result = nullptr) {
  // The -7 is a marker: a getter that appended without emptying its output first would leave it at
  // the front and fail the comparisons.
  std::vector<int> out{-7};
  Getter getter(&g, set, out, 0);
  const int r = getter();
  if (result) *result = r;
  return out;
}

TEST(QueryGetterFrame, WholeModelIndicesCountEachKind) {
  // Each getter counts its own kind from zero. The nodes sit at vertices 0, 2 and 4 but are
  // reported as 0, 1 and 2.
  auto g = graph_of("nenen");
  int result = 0;
  EXPECT_EQ(run<NodeIndices>(g, "all", &result), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(result, 1);
  EXPECT_EQ(run<ElementIndices>(g, "all", &result), (std::vector<int>{0, 1}));
  EXPECT_EQ(result, 1);
}

TEST(QueryGetterFrame, NamedSetsReportModelWideIndices) {
  auto g = graph_of("nexesnenxesen");  // elements at 1, 3, 4, 6, 9, 10, 11; nodes at 0, 5, 7, 12
  g[3].selection_state(4, 1);  // the second element
  g[9].selection_state(4, 1);  // the fifth element
  g[7].selection_state(4, 1);  // the third node
  // The counter must advance on elements outside the set as well. Vertex 9 is the fifth element of
  // the model, hence index 4, although it is only the second member of the set.
  EXPECT_EQ(run<ElementIndices>(g, "sel4"), (std::vector<int>{1, 4}));
  EXPECT_EQ(run<NodeIndices>(g, "sel4"), (std::vector<int>{2}));
  // A set holding everything walks as the whole model does.
  for (std::size_t v = 0; v < num_vertices(g); ++v) g[v].selection_state(9, 1);
  EXPECT_EQ(run<ElementIndices>(g, "sel9"), run<ElementIndices>(g, "all"));
  EXPECT_EQ(run<NodeIndices>(g, "sel9"), run<NodeIndices>(g, "all"));
}

TEST(QueryGetterFrame, OnlyStateOneIsAMember) {
  auto g = graph_of("eeeee");
  // The loop stores four different states for set 2, and only vertex 1, holding state 1, may be
  // reported. A test for nonzero would also let vertices 2 and 3 through.
  for (unsigned v = 0; v < 4; ++v) g[v].selection_state(2, v);  // states 0, 1, 2, 3
  g[4].selection_state(3, 1);                                   // a member of another set
  EXPECT_EQ(run<ElementIndices>(g, "sel2"), (std::vector<int>{1}));
  g[2].selection_state(0, 1);
  EXPECT_EQ(run<ElementIndices>(g, ""), (std::vector<int>{2}));
  // Set 28 is the largest accepted number, since the conversion asserts that the number is below
  // 29.
  g[4].selection_state(28, 1);
  EXPECT_EQ(run<ElementIndices>(g, "sel28"), (std::vector<int>{4}));
}

TEST(QueryGetterFrame, BadNamesFailBeforeTheWalkWithTheOutputEmptied) {
  const std::string selx = " to selection set enum. Must be of type 'selX'";
  struct Case {
    std::string name, text;
  };
  // The two names fail at different checks: "All" does not contain "sel", whereas "sel29" passes
  // the form check and fails on the range of its number.
  const Case cases[] = {
      {"All",
       "Assertion 'selection_set.find(\"sel\") != std::string::npos && selection_set.size() >= 4' "
       "failed. Failed to convert All" + selx},
      {"sel29", "Assertion 'set_u<29' failed. Failed to convert sel29" + selx + " where X<29"},
  };
  // The empty graph shows that the name is checked even when there is no vertex to visit.
  for (const std::string kinds : {"nen", ""}) {
    auto g = graph_of(kinds);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + " on '" + kinds + "'");
      std::vector<int> out{5, 6};
      // Construction empties the output but accepts the bad name; the error comes only from the
      // call below.
      ElementIndices getter(&g, c.name, out, 0);
      EXPECT_TRUE(out.empty());
      EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { getter(); }), c.text);
      EXPECT_TRUE(out.empty());
    }
  }
}

TEST(QueryGetterFrame, AnEmptyGraphGivesNothingAndOne) {
  ModelGraph g;
  for (const std::string set : {"all", "sel0", ""}) {
    // Starting from 0 makes sure that the 1 checked below was returned by the getter and not left
    // over.
    int result = 0;
    EXPECT_TRUE(run<NodeIndices>(g, set, &result).empty());
    EXPECT_EQ(result, 1);
  }
}

/// A getter of the geometry kind: it walks elements, looks at their
/// neighbours through a node filter, and returns its verdict unless it only
/// checks.
class CountNodeNeighbours : public orvo::graph::detail::QueryGetterBase<ModelGraph, int> {
public:
  using QueryGetterBase::QueryGetterBase;
  int operator()() {
    // Leaving before the walk keeps the output as construction left it, which is empty.
    if (check_only()) return 1;
    // The walk is handed two filters: the first selects the elements to visit, the second is
    // applied to their neighbours. Both parameters are generic, so the lambda does not depend on
    // the filter types that get chosen.
    return choose_walk<Element, Node>([this](const auto& filter, const auto& nodes) {
      orvo::graph::detail::walk_vertices(*graph_, filter, [&](std::size_t v) {
        int n = 0;
        for (auto [it, end] = adjacent_vertices(v, *graph_); it != end; ++it) n += nodes(*it) ? 1 : 0;
        output_->push_back(n);
      });
      return 1;
    });
  }
};

TEST(QueryGetterFrame, FieldFormAndSecondFilter) {
  auto g = graph_of("nnsne");
  boost::add_edge(2, 0, g);
  boost::add_edge(2, 1, g);
  boost::add_edge(2, 4, g);  // an element neighbour does not count
  boost::add_edge(4, 3, g);
  orvo::graph::Field<int, std::uint64_t> field("x", "centroid", "all", "", "");
  field.values = {9, 9};
  CountNodeNeighbours counting(&g, field);
  EXPECT_TRUE(field.values.empty());
  EXPECT_FALSE(counting.check_only());
  EXPECT_EQ(counting(), 1);
  // Vertex 2 has neighbours 0, 1 and 4, of which two are nodes; vertex 4 has node 3 as its only
  // node neighbour. This gives 2 and 1 in vertex order.
  EXPECT_EQ(field.values, (std::vector<int>{2, 1}));

  // The flag on the field is what check_only() reports. A second getter is built because the first
  // was constructed with the flag unset.
  field.getter_flag = true;
  field.selection_set = "";
  CountNodeNeighbours checking(&g, field);
  EXPECT_EQ(checking.selection_set(), "sel0");
  EXPECT_TRUE(checking.check_only());
  EXPECT_EQ(checking(), 1);
  EXPECT_TRUE(field.values.empty());
}

}  // namespace
