/*
 * Checks how an element set turns its list of labels into graph edges to shells, through
 * csm::element_set::update, remove_element_edges and layered_elements. A typical test builds a
 * small mesh in a graph, adds a set vertex, plants links or flags that disagree with the labels,
 * runs one call and compares the links left behind. The set's own flags steer the work: an
 * up-to-date set is skipped, a locked one keeps its links and loses its labels, and otherwise the
 * labels decide. Flags are therefore put in a known state before the call, and log messages are
 * compared as whole lists, so an extra warning fails a test as surely as a missing one.
 */
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <string>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/src/csm/element_set.hpp"
#include "tests/fixtures/mesh_builders.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/support/thrown_text.hpp"
#include "vexa/cpp/kest/vexa/selection_sets_instances.hpp"

namespace {

namespace csm = tamrel::csm;
using kest::fixtures::Vd;
using orvo::log::CaptureSink;
using orvo::log::severity_level;
using Labels = std::vector<unsigned int>;

// The fixed name "Set" reappears in the expected text of the no-shells warning, so changing it
// here breaks those comparisons.
Vd add_set(csm::ModelGraph& g, const Labels& labels, bool locked = false) {
  auto set = boost::make_shared<csm::ElementSet>("Set");
  set->element_labels(labels);
  set->locked(locked);
  return orvo::graph::add_vertex(g, set, true);
}

// Returns targets in link order and keeps repeats, so comparing the result with a vector checks
// order and multiplicity as well as membership. Layered solids are listed along with shells.
std::vector<Vd> members(const csm::ModelGraph& g, Vd set) {
  std::vector<Vd> out;
  csm::element_set::layered_elements(g, set, out);
  return out;
}

// Gives write access even through a const graph, which lets tests both preset and read the flags
// of the stored set.
csm::ElementSet& set_of(const csm::ModelGraph& g, Vd set) { return *g[set].get<csm::ElementSet>(); }

// One label list with the links and the label warning it must produce on a 3 x 3 grid.
struct LabelCase {
  Labels labels;
  std::vector<std::size_t> linked;  // indices into the grid's elements
  std::string warning;              // empty: none about labels
};

TEST(ElementSetUpdate, LinksTheShellsOfItsLabelsAndNamesTheOthers) {
  // Grid element i carries label i + 1, so labels 5 and 9 link elements 4 and 8. Links follow the
  // order of the label list, not of the mesh: 77, 3, 88, 1, 99 gives elements 2 and 0, and the
  // three unknown labels share one warning in their listed order. A label given twice is linked
  // twice.
  const std::vector<LabelCase> cases = {
      {{5, 9, 77}, {4, 8}, "Elements with labels: [77] are not valid."},
      {{77, 3, 88, 1, 99}, {2, 0}, "Elements with labels: [77, 88, 99] are not valid."},
      {{2, 2}, {1, 1}, ""},
      // Below the smallest label of the mesh: the lookup's lower end.
      {{0, 9, 1}, {8, 0}, "Elements with labels: [0] are not valid."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.warning);
    auto grid = kest::fixtures::shell_grid(3, 3);
    auto& g = grid.mesh.graph;
    const Vd set = add_set(g, c.labels);
    // An old link that the labels no longer name goes.
    boost::add_edge(set, grid.mesh.elements[6], g);
    // Cleared after the set-up, so that the true value expected below can only come from update.
    set_of(g, set).status_changed(false);
    CaptureSink sink;
    csm::element_set::update(g, set);

    std::vector<Vd> expected;
    for (const auto i : c.linked) expected.push_back(grid.mesh.elements[i]);
    EXPECT_EQ(members(g, set), expected);
    EXPECT_TRUE(set_of(g, set).element_set_uptodate());
    EXPECT_TRUE(set_of(g, set).status_changed());
    std::vector<std::string> expected_log;
    if (!c.warning.empty()) expected_log.push_back(c.warning);
    EXPECT_EQ(sink.messages(), expected_log);
    // The list comparison above sees text only; this one also ties the text to the warning level.
    if (!c.warning.empty()) {
      EXPECT_TRUE(sink.contains(severity_level::warning, c.warning));
    }
  }
}

// The twin is added after the grid, whose first shell already has label 1. Only the twin is
// linked: a duplicate label resolves to the later vertex, not to both shells.
TEST(ElementSetUpdate, ALaterShellWithTheSameLabelTakesIt) {
  auto grid = kest::fixtures::shell_grid(2, 1);
  auto& g = grid.mesh.graph;
  const Vd twin = kest::fixtures::add_element(g, csm::entity_base::LAYERED_SHELL4N, 1,
                                              {grid.node(0, 0), grid.node(1, 0), grid.node(1, 1), grid.node(0, 1)});
  const Vd set = add_set(g, {1});
  csm::element_set::update(g, set);
  EXPECT_EQ(members(g, set), std::vector<Vd>{twin});
}

TEST(ElementSetUpdate, LabelsFarAboveTheCountLinkAsDenseOnes) {
  // Labels near 1 are found in a table indexed by label, labels near 4e9 in
  // a sorted one: the same lists give the same links and the same warning.
  const std::vector<Labels> lists = {{5, 9, 77}, {77, 3, 88, 1, 99}, {2, 2}, {0, 9, 1}, {1, 4}, {}};
  // The largest shifted label is 4000000099, which still fits a 32-bit unsigned value, so no label
  // wraps around. With the shift, label 0 becomes 4000000000, just below the smallest label in the
  // mesh.
  for (const std::uint32_t shift : {0u, 4000000000u}) {
    for (const auto& list : lists) {
      SCOPED_TRACE(::testing::Message() << "shift " << shift << ", " << list.size() << " labels");
      auto grid = kest::fixtures::shell_grid(3, 3);
      auto& g = grid.mesh.graph;
      // A later shell with label 1: it takes the label over.
      const Vd twin = kest::fixtures::add_element(g, csm::entity_base::LAYERED_SHELL4N, 1,
                                                  {grid.node(0, 0), grid.node(1, 0), grid.node(1, 1), grid.node(0, 1)});
      for (const Vd el : grid.mesh.elements) {
        auto* element = g[el].get_raw<csm::Element>();
        element->label(element->label() + shift);
      }
      // The twin is relabelled separately to the same value as the grid's first shell, which keeps
      // the duplicate in the shifted run too.
      g[twin].get_raw<csm::Element>()->label(1 + shift);
      Labels shifted;
      for (const auto label : list) shifted.push_back(label + shift);
      const Vd set = add_set(g, shifted);
      CaptureSink sink;
      csm::element_set::update(g, set);

      std::vector<Vd> expected;
      Labels invalid;
      // Works out the expectation from the unshifted labels. For 0, 9, 1 it gives one invalid
      // label, then element 8, then the twin, as the twin has taken label 1 from element 0.
      for (const auto label : list) {
        if (label == 1)
          expected.push_back(twin);
        else if (label >= 1 && label <= 9)
          expected.push_back(grid.mesh.elements[label - 1]);
        else
          invalid.push_back(label + shift);
      }
      EXPECT_EQ(members(g, set), expected);
      std::vector<std::string> expected_log;
      if (!invalid.empty())
        expected_log.push_back("Elements with labels: " + csm::element_set::detail::joined_labels(invalid) +
                               " are not valid.");
      // Applies to the empty list alone, since each other list names at least one existing shell.
      if (expected.empty()) expected_log.push_back("Element-set Set does not contain any shell elements!");
      EXPECT_EQ(sink.messages(), expected_log);
    }
  }
}

// An empty label list is a valid request for no links: the planted link is removed, and the set
// counts as up to date in spite of the warning.
TEST(ElementSetUpdate, NoLabelsLeaveNoShellAndAWarning) {
  auto grid = kest::fixtures::shell_grid(1, 1);
  auto& g = grid.mesh.graph;
  const Vd set = add_set(g, {});
  boost::add_edge(set, grid.mesh.elements[0], g);
  CaptureSink sink;
  csm::element_set::update(g, set);
  EXPECT_TRUE(members(g, set).empty());
  EXPECT_EQ(sink.messages(), std::vector<std::string>{"Element-set Set does not contain any shell elements!"});
  EXPECT_TRUE(set_of(g, set).element_set_uptodate());
}

// Labels 1 and 2 are not resolved here. The planted links, a layered solid among them, are the
// content of a locked set, and the labels are emptied.
TEST(ElementSetUpdate, LockedSetKeepsItsLinksAndLosesItsLabels) {
  auto stack = kest::fixtures::make_solid_stack();
  auto& g = stack.graph;
  const Vd set = add_set(g, {1, 2}, true);
  boost::add_edge(set, stack.shells[0], g);
  boost::add_edge(set, stack.solids[0], g);
  csm::element_set::update(g, set);
  EXPECT_EQ(members(g, set), (std::vector<Vd>{stack.shells[0], stack.solids[0]}));
  EXPECT_TRUE(set_of(g, set).element_labels().empty());
  EXPECT_TRUE(set_of(g, set).element_set_uptodate());
}

// Labels bring in shells only, so solids linked by hand do not survive an update of an unlocked
// set. The label list itself stays as it was.
TEST(ElementSetUpdate, UnlockedSetDropsItsLayeredSolids) {
  auto stack = kest::fixtures::make_solid_stack();
  auto& g = stack.graph;
  const auto shell_label = g[stack.shells[1]].get<csm::Element>()->label();
  const Vd set = add_set(g, {shell_label});
  boost::add_edge(set, stack.solids[0], g);
  boost::add_edge(set, stack.solids[1], g);
  csm::element_set::update(g, set);
  EXPECT_EQ(members(g, set), std::vector<Vd>{stack.shells[1]});
  EXPECT_EQ(set_of(g, set).element_labels(), Labels{shell_label});
}

// Labels 1 and 2 would link elements 0 and 1, but the link planted goes to element 3. That it
// survives, with no status change and no message, shows that the flag alone stops the update.
TEST(ElementSetUpdate, UpToDateSetIsLeftAlone) {
  auto grid = kest::fixtures::shell_grid(2, 2);
  auto& g = grid.mesh.graph;
  const Vd set = add_set(g, {1, 2});
  boost::add_edge(set, grid.mesh.elements[3], g);
  set_of(g, set).element_set_uptodate(true);
  set_of(g, set).status_changed(false);
  CaptureSink sink;
  csm::element_set::update(g, set);
  EXPECT_EQ(members(g, set), std::vector<Vd>{grid.mesh.elements[3]});
  EXPECT_FALSE(set_of(g, set).status_changed());
  EXPECT_TRUE(sink.messages().empty());
}

TEST(ElementSetUpdate, OtherVerticesAreRefused) {
  auto grid = kest::fixtures::shell_grid(1, 1);
  EXPECT_EQ(kest::test_support::thrown_text<orvo::runtime_error>(
                [&] { csm::element_set::update(grid.mesh.graph, grid.mesh.elements[0]); }),
            "Vertex provided is not an element-set!");
}

// Every vertex's neighbours and edge types in list order, and the edge
// list's ends in order: what stays of a graph after edges are removed.
std::vector<std::vector<std::pair<Vd, int>>> lists_of(const csm::ModelGraph& g) {
  // One slot more than there are vertices: the last holds the edge list as source and target,
  // while the others hold target and edge type.
  std::vector<std::vector<std::pair<Vd, int>>> lists(num_vertices(g) + 1);
  for (Vd v = 0; v < num_vertices(g); ++v)
    for (auto [it, end] = out_edges(v, g); it != end; ++it)
      lists[v].emplace_back(target(*it, g), static_cast<int>(g[*it].type()));
  for (auto [it, end] = edges(g); it != end; ++it) lists.back().emplace_back(source(*it, g), target(*it, g));
  return lists;
}

TEST(ElementSetUpdate, DroppingItsElementLinksLeavesWhatRemovalOneByOneLeaves) {
  // The set's links to shells and layered solids (out of order, one shell
  // twice with other links between) go; its links to a ply, a solver
  // element, another set and itself stay, and so do a second set's links to the same shells. Each
  // graph is compared with its twin whose links went by descriptor.
  struct Case {
    std::string name;
    bool links;
  };
  for (const Case& c : {Case{"mixed links", true}, Case{"no element link", false}}) {
    SCOPED_TRACE(c.name);
    auto one = kest::fixtures::make_solid_stack(), other = kest::fixtures::make_solid_stack();
    // Both graphs are built by the same steps, so the descriptor from the last pass is valid for
    // either.
    Vd set = 0;
    std::size_t links = 0;
    for (auto* stack : {&one, &other}) {
      auto& g = stack->graph;
      set = add_set(g, {});
      const Vd second = add_set(g, {});
      boost::add_edge(second, stack->shells[0], g);
      boost::add_edge(set, second, g);
      boost::add_edge(set, set, g);
      if (c.links) {
        boost::add_edge(set, stack->shells[1], g);
        boost::add_edge(set, stack->solids[0], g);
        boost::add_edge(set, stack->shells[0], g);
        boost::add_edge(set, stack->plies[0], g);
        boost::add_edge(set, stack->solver_elements[0], g);
        boost::add_edge(set, stack->shells[1], g);
        boost::add_edge(second, stack->shells[1], g);
      }
      // Both flags start opposite to what a removal leaves, so the case without element links can
      // show that they stay untouched.
      set_of(g, set).element_set_uptodate(true);
      set_of(g, set).status_changed(false);
    }
    // Descriptors are gathered first because removing an edge during the walk could invalidate the
    // iterators. The mixed case collects four, with the repeated shell counted twice.
    std::vector<typename boost::graph_traits<csm::ModelGraph>::edge_descriptor> doomed;
    for (auto [it, end] = out_edges(set, other.graph); it != end; ++it)
      if (other.graph[target(*it, other.graph)].is<csm::LayeredElement>()) doomed.push_back(*it);
    for (const auto& e : doomed) boost::remove_edge(e, other.graph);
    links = doomed.size();

    EXPECT_EQ(csm::element_set::remove_element_edges(one.graph, set), links);
    EXPECT_EQ(lists_of(one.graph), lists_of(other.graph));
    EXPECT_EQ(num_edges(one.graph), num_edges(other.graph));
    EXPECT_EQ(set_of(one.graph, set).element_set_uptodate(), links == 0);
    EXPECT_EQ(set_of(one.graph, set).status_changed(), links != 0);
  }
}

// The 42 is a marker, never used as a vertex: it must still come first, followed by the shells in
// link order.
TEST(ElementSetLayeredElements, AppendsWithoutClearing) {
  auto stack = kest::fixtures::make_solid_stack();
  std::vector<Vd> out{42};
  csm::element_set::layered_elements(stack.graph, stack.element_set, out);
  std::vector<Vd> expected{42};
  expected.insert(expected.end(), stack.shells.begin(), stack.shells.end());
  EXPECT_EQ(out, expected);
}

}  // namespace
