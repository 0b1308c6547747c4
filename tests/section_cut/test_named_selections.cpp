// Node sets from element sets: a strip of three shells whose first two are
// cut; the cut graph over them is built by hand with one ply over both
// shells and a second ply over the first.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <utility>

#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/element_set.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/fixtures/section_cut_builders.hpp"
#include "tests/support/thrown_text.hpp"
#include "vexa/cpp/kest/vexa/section_cut_instances.hpp"

namespace {

using namespace kest::fixtures::section_cut;
namespace scg = tamrel::csm::section_cut_graph;
namespace sc = tamrel::csm::section_cut;
using kest::test_support::thrown_text;
using Link = std::pair<SCVertex, Loc>;

// Fixture that builds a model graph and a section cut graph that refer to each other. The model
// holds three shells, two extra element sets and the cut vertex; the cut graph holds nodes, two
// shells and three plane elements chained down to those shells. The constructor does not run the
// extraction, so a test can still change the cut graph first. Node sets are then read back through
// find_node_sets and links.
struct CutStrip {
  kest::fixtures::Plate plate = kest::fixtures::make_strip(3);
  std::uint64_t second_set = 0, uncut_set = 0, cut_vd = 0;
  // Shared with the model graph: the extraction is given only cut_vd, and the tests read its
  // results through this pointer.
  boost::shared_ptr<tamrel::csm::SectionCut> cut = xy_cut();
  // The digit is the position along the strip. The b nodes lie on the shells, t nodes one ply
  // higher, u nodes on top of the second ply, which ends at position 1.
  SCVertex b0, b1, b2, t0, t1, t2, u0, u1;
  SCVertex s0, s1, p0, p1, p2;

  /// An element set over the listed shells of the strip.
  std::uint64_t add_set(const std::string& name, std::initializer_list<std::size_t> shells) {
    auto& g = plate.graph;
    const auto set = orvo::graph::add_vertex(g, boost::make_shared<tamrel::csm::ElementSet>(name), true);
    // A shell can be in several sets: shell 1 is in "Second" as well as in the strip's own element
    // set, so its links are expected under both.
    for (const std::size_t i : shells) boost::add_edge(set, plate.elements[i], g);
    return set;
  }

  CutStrip() {
    // The sets are added in this order because the tests expect node sets by ascending model
    // vertex: the strip's own set, then "Second", then "Uncut".
    second_set = add_set("Second", {1});
    uncut_set = add_set("Uncut", {2});
    cut_vd = orvo::graph::add_vertex(plate.graph, cut, true);
    SCGraphT& g = cut->graph();
    b0 = node(g, 0, 0, 1), b1 = node(g, 1, 0, 2), b2 = node(g, 2, 0, 3);
    s0 = shell(g, b0, b1, 1, Vector3::UnitY(), plate.elements[0]);
    s1 = shell(g, b1, b2, 2, Vector3::UnitY(), plate.elements[1]);
    t0 = node(g, 0, 1, 4, Loc::NONE), t1 = node(g, 1, 1, 5, Loc::NONE), t2 = node(g, 2, 1, 6, Loc::NONE);
    u0 = node(g, 0, 2, 7, Loc::NONE), u1 = node(g, 1, 2, 8, Loc::NONE);
    const std::pair<SCVertex, SCVertex> chains[] = {{b0, t0}, {b1, t1}, {b2, t2}, {t0, u0}, {t1, u1}};
    for (const auto& [low, high] : chains)
      extrusion(g, low, high, 1.0);
    // Bottom of the first chain, its top, the top and bottom of the second.
    p0 = plane_element(g, 1, {b1, t1, t0, b0}, {Loc::BOTTOM, Loc::TOP, Loc::TOP, Loc::BOTTOM_TOP});
    p1 = plane_element(g, 2, {b2, t2, t1, b1}, {Loc::BOTTOM, Loc::TOP, Loc::BOTTOM_TOP, Loc::BOTTOM});
    // Corners t0 and t1 are also corners of p0. That edge therefore lies between two plies and is
    // not free, which leaves u0-u1 as the top edge over s0.
    p2 = plane_element(g, 3, {t1, u1, u0, t0}, {Loc::BOTTOM, Loc::TOP, Loc::TOP, Loc::BOTTOM});
    sc::add_edge(g, p0, s0, sc::EdgeProperty({1, 0}, 0.0, 0.0, 0.0, Loc::NONE));
    sc::add_edge(g, p1, s1, sc::EdgeProperty({1, 0}, 0.0, 0.0, 0.0, Loc::NONE));
    // p2 points at p0 and not at s0, so its shell is found only by following two edges: p2 to p0
    // to s0.
    sc::add_edge(g, p2, p0, sc::EdgeProperty({1, 0}, 0.0, 0.0, 0.0, Loc::NONE));
  }

  std::vector<SCVertex> find_node_sets() const {
    std::vector<SCVertex> result;
    const SCGraphT& g = cut->graph();
    // Scanning by ascending index returns the node sets in vertex order, which the tests rely on
    // when they index the result.
    for (SCVertex v = 0; v < boost::num_vertices(g); ++v)
      if (g[v].type == TypeEnum::NODE_SET) result.push_back(v);
    return result;
  }
  std::vector<Link> links(SCVertex node_set) const {
    const SCGraphT& g = cut->graph();
    std::vector<Link> result;
    // Links are neither sorted nor merged, so comparisons also check their order and keep a node
    // that is linked twice.
    for (auto [it, end] = boost::out_edges(node_set, g); it != end; ++it)
      result.emplace_back(boost::target(*it, g), g[*it].location);
    return result;
  }
};

TEST(GetShellElement, WalksDownThePlaneElementStack) {
  CutStrip strip;
  const SCGraphT& g = strip.cut->graph();
  EXPECT_EQ(scg::get_shell_element(g, strip.p2), strip.s0);
  EXPECT_EQ(scg::get_shell_element(g, strip.p1), strip.s1);
  SCGraphT loose;
  const SCVertex n = node(loose, 0, 0, 1);
  // This plane element has no edge to anything below it. The walk ends without a shell and gives
  // null_vertex, whereas a start vertex of the wrong type throws.
  const SCVertex floating = plane_element(loose, 1, {n}, {Loc::BOTTOM});
  EXPECT_EQ(scg::get_shell_element(loose, floating), sc::null_vertex);
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { scg::get_shell_element(g, strip.s0); }),
            "Assertion 'graph_[plane_element_vd_].type == section_cut::TypeEnum::PLANE_ELEMENT' "
            "failed. get_shell_element: Vertex is not a plane element.");
}

TEST(ElementEdges, ClosedPolygonAsSortedPairs) {
  CutStrip strip;
  const auto edges = scg::element_edges(strip.cut->graph(), strip.p0);
  // Corners b1, t1, t0, b0 give the edges in polygon order, with b0-b1 closing the loop. Only the
  // two ends within a pair are sorted, so t1-t0 becomes t0, t1.
  const std::vector<scg::ElementEdge> expected{{strip.b1, strip.t1}, {strip.t0, strip.t1},
                                               {strip.b0, strip.t0}, {strip.b0, strip.b1}};
  EXPECT_EQ(edges, expected);
}

TEST(ExtractNamedSelections, LinksTheFreeEdgesOfEachSetsStacks) {
  CutStrip strip;
  tamrel::csm::section_cut::detail::extract_named_selections(strip.plate.graph, strip.cut_vd);
  const SCGraphT& g = strip.cut->graph();

  // One node set per set with cut shells, in ascending model vertex order.
  const std::vector<SCVertex> sets = strip.find_node_sets();
  // "Uncut" holds only shell 2, which has no shell in the cut graph, so it gets no node set.
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(g[sets[0]].vd, strip.plate.element_set);
  EXPECT_EQ(g[sets[1]].vd, strip.second_set);
  EXPECT_EQ(g[sets[0]].id, 0u);
  EXPECT_TRUE(g[sets[0]].name.empty());

  // Per shell: top links, then bottom links. The shared bottom node b1 is
  // linked once for each shell; the edges between plies and along the
  // node chains are not free; BOTTOM_TOP beside TOP makes a top edge.
  const std::vector<Link> s0_links{{strip.u0, Loc::TOP}, {strip.u1, Loc::TOP},
                                   {strip.b0, Loc::BOTTOM}, {strip.b1, Loc::BOTTOM}};
  // In p1, t1 is BOTTOM_TOP and t2 is TOP, yet both links say TOP: a link carries the side of the
  // free edge, not the node's own location.
  const std::vector<Link> s1_links{{strip.t1, Loc::TOP}, {strip.t2, Loc::TOP},
                                   {strip.b1, Loc::BOTTOM}, {strip.b2, Loc::BOTTOM}};
  std::vector<Link> all_links = s0_links;
  all_links.insert(all_links.end(), s1_links.begin(), s1_links.end());
  EXPECT_EQ(strip.links(sets[0]), all_links);
  EXPECT_EQ(strip.links(sets[1]), s1_links);
  for (auto [it, end] = boost::out_edges(sets[0], g); it != end; ++it) {
    // Apart from the location, each link must equal a default-constructed property.
    sc::EdgeProperty expected;
    expected.location = g[*it].location;
    EXPECT_EQ(g[*it], expected);
  }
}

TEST(ExtractNamedSelections, ASetOverShellsWithoutPliesGetsANodeSetWithoutLinks) {
  CutStrip strip;
  SCGraphT& g = strip.cut->graph();
  const SCVertex b3 = node(g, 3, 0, 9);
  // Shell 2 now appears in the cut graph but has no plane element on it. That is enough for
  // "Uncut" to get a node set, though there are no free edges to link.
  shell(g, strip.b2, b3, 3, Vector3::UnitY(), strip.plate.elements[2]);
  tamrel::csm::section_cut::detail::extract_named_selections(strip.plate.graph, strip.cut_vd);
  const std::vector<SCVertex> sets = strip.find_node_sets();
  ASSERT_EQ(sets.size(), 3u);
  EXPECT_EQ(g[sets[2]].vd, strip.uncut_set);
  EXPECT_TRUE(strip.links(sets[2]).empty());
  EXPECT_EQ(strip.links(sets[1]).size(), 4u);
}

TEST(ExtractNamedSelections, NoPlaneElementIsRefused) {
  CutStrip strip;
  SCGraphT& g = strip.cut->graph();
  // Vertices are contiguous indices, so removing one can renumber those after it; all three are
  // passed in a single call. The shells and element sets stay, leaving the absence of element
  // edges as the cause of the refusal.
  scg::remove_vertices(g, std::vector<SCVertex>{strip.p0, strip.p1, strip.p2});
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] {
              tamrel::csm::section_cut::detail::extract_named_selections(strip.plate.graph,
                                                                         strip.cut_vd);
            }),
            "Assertion 'e_edges.size() > 0' failed. extract_named_selections: No element edges "
            "found.");
}

}  // namespace
