// Healing, deleting and reorienting plane elements. Quadrilaterals list
// their nodes as the bottom and top of one node chain, then the top and
// bottom of the other; the chains are joined by extrusion edges.
#include <gtest/gtest.h>

#include "orvo/log/capture_sink.hpp"
#include "tests/fixtures/section_cut_builders.hpp"
#include "tests/support/thrown_text.hpp"
#include "vexa/cpp/kest/vexa/section_cut_instances.hpp"

namespace {

using namespace kest::fixtures::section_cut;
namespace scg = tamrel::csm::section_cut_graph;
namespace sc = tamrel::csm::section_cut;
using kest::test_support::thrown_text;

// Entries pair off with nodes N0 to N3, so N0-N1 is the first chain and N2-N3 the second. Those
// two pairs are the sides that need an extrusion edge for a repair.
const std::vector<Loc> quad_locations{Loc::BOTTOM, Loc::TOP, Loc::TOP, Loc::BOTTOM};

// Healed elements are compared by coordinates, because removing a vertex shifts the descriptors
// behind it and a node list saved before the call would no longer match.
std::vector<Vector3> positions(const SCGraphT& g, const std::vector<SCVertex>& nodes) {
  std::vector<Vector3> result;
  for (const SCVertex n : nodes) result.push_back(g[n].vec);
  return result;
}

/// The vertex of kind `type` with `id`, or the null vertex.
SCVertex find(const SCGraphT& g, TypeEnum type, std::uint64_t id) {
  // Type and id are matched together, since nodes and plane elements are numbered separately and
  // both start at 1. The tests search again after each repair instead of reusing an old
  // descriptor.
  for (SCVertex v = 0; v < boost::num_vertices(g); ++v)
    if (g[v].type == type && g[v].id == id) return v;
  return sc::null_vertex;
}

// When a bow tie is repaired, the side with the larger factor keeps its top node and the
// quadrilateral becomes a triangle. With 2.0 against 1.0, N1 at (0, 1) stays and N2 goes. The
// comparison is strict, so with 1.0 against 1.0 N1 goes and N2 at (1, 1) stays.
TEST(HealOrDeleteElements, FoldedQuadrilateralLosesTheTopNodeOfTheWeakerSide) {
  const struct Row {
    const char* what;
    double f01, f23;
    Vector3 kept_top, dropped_top;
  } rows[] = {
      {"first side larger: N2 goes", 2.0, 1.0, Vector3(0, 1, 0), Vector3(1, 1, 0)},
      {"equal factors: N1 goes", 1.0, 1.0, Vector3(1, 1, 0), Vector3(0, 1, 0)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const auto cut = xy_cut();
    SCGraphT g;
    // Chains at x = 1 and x = 0 whose tops cross: a bow tie.
    const SCVertex n0 = node(g, 1, 0, 1), n1 = node(g, 0, 1, 2), n2 = node(g, 1, 1, 3),
                   n3 = node(g, 0, 0, 4);
    // The sides run from (1, 0) to (0, 1) and from (1, 1) to (0, 0) and cross at (0.5, 0.5). The
    // factors on these edges decide which top is given up.
    extrusion(g, n0, n1, r.f01);
    extrusion(g, n2, n3, r.f23);
    const SCVertex quad = plane_element(g, 1, {n0, n1, n2, n3}, quad_locations);
    // The quadrilateral has to fail the shape check first, or the repair would have no reason to
    // touch it and the rest of the test would show nothing.
    ASSERT_FALSE(scg::check_element_shape(g, scg::element_nodes(g, quad), cut));

    orvo::log::CaptureSink sink;
    scg::heal_or_delete_elements(g, {quad}, cut, false);
    // Four nodes and one element make five vertices. Losing one node leaves four, so the element
    // itself must have survived.
    ASSERT_EQ(boost::num_vertices(g), 4u);
    // The element was vertex 4 and moves to 3 when N1 or N2 is removed, so `quad` is stale from
    // here on.
    const SCVertex healed = find(g, TypeEnum::PLANE_ELEMENT, 1);
    ASSERT_NE(healed, sc::null_vertex);
    const std::vector<Vector3> expected{Vector3(1, 0, 0), r.kept_top, Vector3(0, 0, 0)};
    EXPECT_EQ(positions(g, scg::element_nodes(g, healed)), expected);
    // Scanning the whole graph shows that the dropped node was removed and not just unlinked from
    // the element.
    for (SCVertex v = 0; v < boost::num_vertices(g); ++v) EXPECT_NE(g[v].vec, r.dropped_top);
    EXPECT_TRUE(sink.contains(orvo::log::debug,
                              "   - Heal or delete bad elements: Check 1 elements:"));
    // The dropped node counts among the deleted vertices.
    EXPECT_TRUE(sink.contains(orvo::log::debug,
                              "     FINISHED: 1 elements were healed and 1 were deleted."));
  }
}

// Both elements are folded and share the top node s, so a repair chosen from the factors alone
// could pull s out from under the triangle made just before. In the first row the second element
// compares 3.0 with 2.0 and would drop s, its N2, but gives up z-top instead. In the second row
// the tie would drop its N1, which is s, and the whole element goes.
TEST(HealOrDeleteElements, ANodeKeptByOneMergeIsNeverDroppedByTheNext) {
  // Three chains at x = 1 (Z), 0 (X) and -1 (Y); the top s of chain X is
  // shared by both elements, and the first repair keeps it.
  const struct Row {
    const char* what;
    double f_z, f_x, f_y;
    // Also selects the layout below: whether s is the N2 or the N1 of the second element.
    bool second_deleted;
  } rows[] = {
      {"second drops its other top node", 3.0, 2.0, 1.0, false},
      {"second is deleted", 1.0, 1.0, 1.0, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const auto cut = xy_cut();
    SCGraphT g;
    const SCVertex x0 = node(g, 0, 0, 1), s = node(g, 0, 1, 2);
    const SCVertex z0 = node(g, 1, 0, 3), y0 = node(g, -1, 0, 4);
    extrusion(g, x0, s, r.f_x);
    SCVertex first, second;
    if (!r.second_deleted) {
      // first = (x0, s | y-top, y0) with s its N1; second = (z0, z-top | s, x0) with s its N2.
      const SCVertex y_top = node(g, 0.5, 1, 5), z_top = node(g, -0.5, 1, 6);
      extrusion(g, y_top, y0, r.f_y);
      extrusion(g, z0, z_top, r.f_z);
      first = plane_element(g, 1, {x0, s, y_top, y0}, quad_locations);
      second = plane_element(g, 2, {z0, z_top, s, x0}, quad_locations);
    } else {
      // first = (z0, z-top | s, x0) keeps s as its N2; second = (x0, s | y-top, y0) has s as N1.
      const SCVertex z_top = node(g, -0.5, 1, 5), y_top = node(g, 0.5, 1, 6);
      extrusion(g, z0, z_top, r.f_z);
      extrusion(g, y_top, y0, r.f_y);
      first = plane_element(g, 1, {z0, z_top, s, x0}, quad_locations);
      second = plane_element(g, 2, {x0, s, y_top, y0}, quad_locations);
    }
    // The list order matters, as the repair of `first` is what makes s untouchable for `second`.
    scg::heal_or_delete_elements(g, {first, second}, cut, false);

    // Id 2 is the shared node s, which has to survive in both rows.
    ASSERT_NE(find(g, TypeEnum::NODE, 2), sc::null_vertex);
    const SCVertex healed_first = find(g, TypeEnum::PLANE_ELEMENT, 1);
    ASSERT_NE(healed_first, sc::null_vertex);
    EXPECT_EQ(scg::element_nodes(g, healed_first).size(), 3u);
    const SCVertex healed_second = find(g, TypeEnum::PLANE_ELEMENT, 2);
    if (r.second_deleted) {
      EXPECT_EQ(healed_second, sc::null_vertex);
      // Node 6 was created as vertex 5 and moves to 4 because the first repair removed z-top,
      // which was vertex 4.
      EXPECT_EQ(find(g, TypeEnum::NODE, 6), 4u);  // its top node stays, unlinked
    } else {
      ASSERT_NE(healed_second, sc::null_vertex);
      EXPECT_EQ(positions(g, scg::element_nodes(g, healed_second)),
                (std::vector<Vector3>{Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 0)}));
      EXPECT_EQ(find(g, TypeEnum::NODE, 6), sc::null_vertex);
    }
  }
}

// A triangle has no spare node to give up, so a wrong turning sense costs the element. No
// extrusion edges are set up here, and the triangles do not need them.
TEST(HealOrDeleteElements, FailingTriangleIsDeletedNeverHealed) {
  const auto cut = xy_cut();
  SCGraphT g;
  const SCVertex a = node(g, 0, 0, 1), b = node(g, 0, 1, 2), c = node(g, 1, 0, 3);
  const SCVertex tri = plane_element(g, 1, {a, b, c}, {Loc::BOTTOM, Loc::TOP, Loc::BOTTOM});
  // The same three nodes in counter-clockwise order pass the check, so the turning sense alone
  // separates the two triangles.
  const SCVertex good = plane_element(g, 2, {a, c, b}, {Loc::BOTTOM, Loc::BOTTOM, Loc::TOP});
  orvo::log::CaptureSink sink;
  scg::heal_or_delete_elements(g, {tri, good}, cut, false);
  // Three nodes and two triangles make five vertices. One element goes, while its nodes stay
  // because the good triangle uses them.
  EXPECT_EQ(boost::num_vertices(g), 4u);
  EXPECT_EQ(find(g, TypeEnum::PLANE_ELEMENT, 1), sc::null_vertex);
  EXPECT_NE(find(g, TypeEnum::PLANE_ELEMENT, 2), sc::null_vertex);
  EXPECT_TRUE(sink.contains(orvo::log::debug,
                            "     FINISHED: 0 elements were healed and 1 were deleted."));
}

// A folded quadrilateral can't be repaired without the factors on both of its sides. The flag
// chooses between raising an error and deleting the element.
TEST(HealOrDeleteElements, MissingExtrusionEdgeRaisesOrDeletesByPolicy) {
  const auto cut = xy_cut();
  for (const bool delete_on_missing_edges : {false, true}) {
    SCOPED_TRACE(delete_on_missing_edges);
    SCGraphT g;
    const SCVertex n0 = node(g, 1, 0, 1), n1 = node(g, 0, 1, 2), n2 = node(g, 1, 1, 3),
                   n3 = node(g, 0, 0, 4);
    extrusion(g, n2, n3, 1.0);  // N0-N1 is missing
    const SCVertex doomed = plane_element(g, 1, {n0, n3, n2}, {Loc::BOTTOM, Loc::BOTTOM, Loc::TOP});
    const SCVertex good = plane_element(g, 2, {n0, n2, n3}, {Loc::BOTTOM, Loc::TOP, Loc::BOTTOM});
    const SCVertex quad = plane_element(g, 3, {n0, n1, n2, n3}, quad_locations);
    // The clockwise triangle comes before the quadrilateral, so the raising case can show that a
    // deletion already decided has not been carried out when the error leaves the call.
    const std::vector<SCVertex> listed{doomed, good, quad};
    if (!delete_on_missing_edges) {
      EXPECT_EQ(thrown_text<orvo::runtime_error>(
                    [&] { scg::heal_or_delete_elements(g, listed, cut, false); }),
                "update surface section cut: Edges between adjacent nodes not found.");
      EXPECT_EQ(boost::num_vertices(g), 7u);  // the clockwise triangle is still there
    } else {
      scg::heal_or_delete_elements(g, listed, cut, true);
      // Of seven vertices the clockwise triangle and the quadrilateral go, which leaves four nodes
      // and the good triangle.
      EXPECT_EQ(boost::num_vertices(g), 5u);
      EXPECT_EQ(find(g, TypeEnum::PLANE_ELEMENT, 1), sc::null_vertex);
      EXPECT_NE(find(g, TypeEnum::PLANE_ELEMENT, 2), sc::null_vertex);
      EXPECT_EQ(find(g, TypeEnum::PLANE_ELEMENT, 3), sc::null_vertex);
    }
  }
}

// Fewer than three nodes raises an assertion even with deletion on missing edges switched on, so
// that flag does not cover this case.
TEST(HealOrDeleteElements, AnElementOfTwoNodesMeansADistortedMesh) {
  const auto cut = xy_cut();
  SCGraphT g;
  const SCVertex a = node(g, 0, 0, 1), b = node(g, 1, 0, 2);
  const SCVertex segment = plane_element(g, 1, {a, b}, {Loc::BOTTOM, Loc::TOP});
  EXPECT_EQ(thrown_text<orvo::assertion_error>(
                [&] { scg::heal_or_delete_elements(g, {segment}, cut, true); }),
            "Assertion 'enodes.size() > 2' failed. Surface section cut cannot be generated because "
            "the mesh is highly distorted. Might changing the feature tolerance in the section cut "
            "settings helps to solve the issue.");
}

// Reshaping reverses the node order of a clockwise element and leaves the graph's vertices alone,
// so the descriptors taken before the call stay valid.
TEST(CheckAndReshapeElements, ClockwiseElementsAreTurnedRoundOthersKept) {
  const auto cut = xy_cut();
  SCGraphT g;
  const SCVertex a = node(g, 0, 0, 1), b = node(g, 0, 1, 2), c = node(g, 1, 1, 3),
                 d = node(g, 1, 0, 4), e = node(g, 2, 0, 5), f = node(g, 2, 1, 6);
  extrusion(g, a, b, 1.0);
  extrusion(g, d, c, 1.0);
  extrusion(g, e, f, 1.0);
  // The BOTTOM_TOP on d makes the list asymmetric. The usual bottom, top, top, bottom reads the
  // same backwards and would hide locations that failed to move with their nodes.
  const SCVertex clockwise =
      plane_element(g, 1, {a, b, c, d}, {Loc::BOTTOM, Loc::TOP, Loc::TOP, Loc::BOTTOM_TOP});
  const SCVertex ccw = plane_element(g, 2, {e, f, c, d}, quad_locations);
  scg::check_and_reshape_elements(g, cut);
  ASSERT_EQ(boost::num_vertices(g), 8u);
  EXPECT_EQ(scg::element_nodes(g, clockwise), (std::vector<SCVertex>{d, c, b, a}));
  EXPECT_EQ(scg::element_nodes(g, ccw), (std::vector<SCVertex>{e, f, c, d}));
  std::vector<Loc> locations;
  for (auto [it, end] = boost::out_edges(clockwise, g); it != end; ++it)
    locations.push_back(g[*it].location);
  EXPECT_EQ(locations, (std::vector<Loc>{Loc::BOTTOM_TOP, Loc::TOP, Loc::TOP, Loc::BOTTOM}));
  EXPECT_TRUE(scg::check_element_shape(g, scg::element_nodes(g, clockwise), cut));
}

}  // namespace
