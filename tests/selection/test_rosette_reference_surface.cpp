/*
 * Tests two update functions of the csm model graph: one builds the oriented segments of an
 * edge-wise rosette, the other computes the bounding box of a reference surface. The rosette tests
 * build a small graph, run the update on the rosette's vertex and read the result through the
 * entity pointer kept next to the graph. Both updates depend on an up-to-date flag on the entity,
 * so the tests check the flag with the result and also start from a flag already set. Failures are
 * compared by message text, so rewording a library message breaks these tests.
 */
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/src/csm/edge_set.hpp"
#include "tamrel/src/csm/reference_surface.hpp"
#include "tamrel/src/csm/rosette.hpp"
#include "tests/fixtures/mesh_builders.hpp"
#include "tests/support/thrown_text.hpp"
#include "vexa/cpp/kest/vexa/selection_sets_instances.hpp"

namespace {

namespace csm = tamrel::csm;
using csm::edge_base;
using kest::fixtures::Vd;
using kest::test_support::thrown_text;
using orvo::linalg::Vector3;
using orvo::log::CaptureSink;
using Segments = csm::Rosette::EdgeOrientations;

/// An edge-wise rosette "R" over an edge set "ES" of nodes at `points`
/// (repeated points are the same node).
struct RosetteModel {
  csm::ModelGraph g;
  Vd rosette = 0, edge_set = 0;
  boost::shared_ptr<csm::Rosette> entity;

  RosetteModel(const std::vector<Vector3>& points, const Vector3& dir1, const Vector3& origin, bool closed = false) {
    std::vector<Vd> chain;
    // Points are matched by exact equality, so the points O, X, XY, O give three nodes but a chain
    // of four entries whose last is the first node again.
    std::vector<std::pair<Vector3, Vd>> seen;
    for (const auto& p : points) {
      Vd node = csm::null_vertex;
      for (const auto& [x, vd] : seen)
        if (x == p) node = vd;
      if (node == csm::null_vertex) {
        // The label comes from the number of distinct points so far, so labels start at 1 and a
        // repeated point leaves no gap.
        node = kest::fixtures::add_node(g, static_cast<std::uint32_t>(seen.size() + 1), p);
        seen.emplace_back(p, node);
      }
      chain.push_back(node);
    }
    auto es = boost::make_shared<csm::EdgeSet>("ES");
    es->is_closed(closed);
    edge_set = orvo::graph::add_vertex(g, es, true);
    csm::edge_set::add_nodes(g, edge_set, chain, false);
    entity = boost::make_shared<csm::Rosette>("R");
    // The kind must be set before the update, because a radial rosette ends up with no segments.
    entity->rosette_type(csm::Rosette::edge_wise);
    entity->dir1(dir1);
    // The second direction is fixed to Z, so a dir1 parallel to Z would make the direction check
    // fail. The tests pass vectors in the XY plane.
    entity->dir2(Vector3::UnitZ());
    entity->origin(origin);
    rosette = orvo::graph::add_vertex(g, entity, true);
    orvo::graph::add_edge(g, rosette, edge_set, edge_base::ROSETTE_EDGE_SET, false, false);
  }
};

void expect_segments(const Segments& actual, const Segments& expected) {
  // A size mismatch ends this helper before the loop can index past the shorter list. The calling
  // test itself carries on.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    EXPECT_TRUE(actual[i].first.isApprox(expected[i].first, 1e-14)) << i;
    EXPECT_TRUE(actual[i].second.isApprox(expected[i].second, 1e-14)) << i;
  }
}

// Each expected segment is a pair of midpoint and unit direction, in chain order, with a closing
// segment last.
struct RosetteCase {
  std::string name;
  std::vector<Vector3> points;
  Vector3 dir1, origin;
  bool closed;
  Segments expected;
};

TEST(RosetteUpdate, OrientsTheSegmentsByTheOneNearestTheOrigin) {
  const Vector3 O(0, 0, 0), X(1, 0, 0), XY(1, 1, 0);
  const Vector3 diagonal = Vector3(-1, -1, 0).normalized();
  // The segment nearest the origin is compared with dir1, and a negative dot product flips every
  // segment. With origin (1, 0.6, 0) the nearest midpoint is (1, 0.5, 0) with direction (0, 1, 0):
  // dir1 (-1, 0, 0) gives 0 and keeps all, dir1 (0, -1, 0) gives -1 and flips all. In the tie both
  // midpoints are 0.5 from (1, 0, 0). The first segment gives -1 and flips, while the second would
  // give +1 and keep, so the result shows which one was used.
  const std::vector<RosetteCase> cases = {
      {"perpendicular nearest segment keeps all", {O, X, XY}, {-1, 0, 0}, {1, 0.6, 0}, false,
       {{{0.5, 0, 0}, {1, 0, 0}}, {{1, 0.5, 0}, {0, 1, 0}}}},
      {"opposed nearest segment negates all", {O, X, XY}, {0, -1, 0}, {1, 0.6, 0}, false,
       {{{0.5, 0, 0}, {-1, 0, 0}}, {{1, 0.5, 0}, {0, -1, 0}}}},
      {"closed with differing ends gets the closing segment", {O, X, XY}, {-1, 0, 0}, {1, 0.6, 0}, true,
       {{{0.5, 0, 0}, {1, 0, 0}}, {{1, 0.5, 0}, {0, 1, 0}}, {{0.5, 0.5, 0}, diagonal}}},
      {"a closing segment nearest to the origin decides", {O, X, XY}, {1, 1, 0}, {0.5, 0.5, 0}, true,
       {{{0.5, 0, 0}, {-1, 0, 0}}, {{1, 0.5, 0}, {0, -1, 0}}, {{0.5, 0.5, 0}, -diagonal}}},
      {"equal distances: the earlier segment decides", {O, X, XY}, {-1, 1, 0}, {1, 0, 0}, false,
       {{{0.5, 0, 0}, {-1, 0, 0}}, {{1, 0.5, 0}, {0, -1, 0}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RosetteModel m(c.points, c.dir1, c.origin, c.closed);
    csm::rosette::update(m.g, m.rosette);
    expect_segments(m.entity->edge_orientations(), c.expected);
    EXPECT_TRUE(m.entity->rosette_uptodate());
  }
}

// The four chain entries already produce the segment from (1, 1, 0) back to the start, so three
// segments come out although the edge set is marked closed.
TEST(RosetteUpdate, AClosedChainThatRepeatsItsFirstNodeGetsNoClosingSegment) {
  RosetteModel m({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}}, {-1, 0, 0}, {1, 0.6, 0}, true);
  // The sink has to exist before the update runs, since it is searched for a message logged during
  // that call.
  CaptureSink sink;
  csm::rosette::update(m.g, m.rosette);
  EXPECT_EQ(m.entity->edge_orientations().size(), 3u);
  EXPECT_TRUE(sink.contains(orvo::log::severity_level::debug,
                            "  - update edge-wise rosette: Closing segment already exists."));
}

TEST(RosetteUpdate, InactiveOrUpToDateRosettesStillCheckTheirDirections) {
  // A marker that the model's points cannot produce, so finding it unchanged proves that the
  // segments were not rebuilt.
  const Segments old = {{{9, 9, 9}, {0, 0, 1}}};
  for (const bool inactive : {true, false}) {
    SCOPED_TRACE(inactive);
    RosetteModel m({{0, 0, 0}, {1, 0, 0}}, {1, 0, 0}, {0, 0, 0});
    m.entity->edge_orientations(old);
    if (inactive)
      m.entity->active(false);
    else
      m.entity->rosette_uptodate(true);
    csm::rosette::update(m.g, m.rosette);
    EXPECT_EQ(m.entity->edge_orientations(), old);
    EXPECT_TRUE(m.entity->rosette_uptodate());

    // This makes dir2 parallel to dir1, so the two no longer span a plane. The rosette is up to
    // date by now in both passes, yet the update still throws. Searching with rfind from position
    // 0 tests for a prefix, which leaves the rest of the message free to change.
    m.entity->dir2(Vector3(2, 0, 0));
    EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::rosette::update(m.g, m.rosette); }).rfind("Rosette R:", 0),
              0u);
  }
}

TEST(RosetteUpdate, FailuresKeepTheOldSegmentsAndTheRosetteOutOfDate) {
  const Segments old = {{{9, 9, 9}, {0, 0, 1}}};
  struct Case {
    std::vector<Vector3> points;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{{1, 2, 3}},
       "Assertion 'node_vec.size() > 1' failed. Edge Set ES associated to rosette R has only one node assigned!"},
      {{}, "Assertion 'node_vec.size() > 0' failed. Edge Set ES associated to rosette R  has no nodes assigned!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    RosetteModel m(c.points, {1, 0, 0}, {0, 0, 0});
    // Old segments are stored first, so the test can tell a failed update that leaves them alone
    // from one that clears them before its checks.
    m.entity->edge_orientations(old);
    EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { csm::rosette::update(m.g, m.rosette); }), c.text);
    EXPECT_EQ(m.entity->edge_orientations(), old);
    EXPECT_FALSE(m.entity->rosette_uptodate());
  }

  RosetteModel m({{0, 0, 0}, {1, 0, 0}}, {1, 0, 0}, {0, 0, 0});
  const Vd second = orvo::graph::add_vertex(m.g, boost::make_shared<csm::EdgeSet>("ES2"), true);
  orvo::graph::add_edge(m.g, m.rosette, second, edge_base::ROSETTE_EDGE_SET, false, false);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::rosette::update(m.g, m.rosette); }),
            "More then one edge-set assiciated with rosette!");
  // Both links go, which takes the rosette from two edge sets to none. Having exactly one is the
  // case that passes.
  boost::remove_edge(m.rosette, second, m.g);
  boost::remove_edge(m.rosette, m.edge_set, m.g);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::rosette::update(m.g, m.rosette); }),
            "No edge set associated with rosette R!");
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::rosette::update(m.g, m.edge_set); }),
            "Vertex provided is not a rosette!");
  EXPECT_FALSE(m.entity->rosette_uptodate());

  // Other kinds have no segments to build.
  m.entity->rosette_type(csm::Rosette::radial);
  // The rosette has no edge set at this point, so success also shows that a radial rosette does
  // not need one.
  csm::rosette::update(m.g, m.rosette);
  EXPECT_TRUE(m.entity->rosette_uptodate());
  EXPECT_TRUE(m.entity->edge_orientations().empty());
}

TEST(ReferenceSurfaceUpdate, BoxOfTheNodesOfItsElements) {
  csm::ModelGraph g;
  const Vd a = kest::fixtures::add_node(g, 1, {0, 0, 0});
  const Vd b = kest::fixtures::add_node(g, 2, {2, 1, 0});
  const Vd c = kest::fixtures::add_node(g, 3, {1, 3, -1});
  const Vd d = kest::fixtures::add_node(g, 4, {0.5, 0.5, -0.5});
  const Vd far = kest::fixtures::add_node(g, 5, {50, 50, 50});
  const Vd e1 = kest::fixtures::add_element(g, csm::entity_base::LAYERED_SHELL3N, 1, {a, b, c});
  const Vd e2 = kest::fixtures::add_element(g, csm::entity_base::LAYERED_SHELL3N, 2, {a, c, d});
  auto surface = boost::make_shared<csm::ReferenceSurface>();
  const Vd rs = orvo::graph::add_vertex(g, surface, true);
  boost::add_edge(rs, e1, g);
  boost::add_edge(rs, e2, g);
  boost::add_edge(rs, far, g);  // not an element: its node is no member
  // Nodes 1 to 4 span x from 0 to 2, y from 0 to 3 and z from -1 to 0. Node 5 at 50 would stretch
  // the box if directly linked nodes counted.
  csm::reference_surface::update(g, rs);
  EXPECT_EQ(surface->bounding_box(), orvo::Box(Vector3(0, 0, -1), Vector3(2, 3, 0)));
  EXPECT_TRUE(surface->reference_surface_uptodate());

  // Up to date: nothing is recomputed.
  boost::remove_edge(rs, e1, g);
  // A fresh computation over the second element alone would shrink the x range from 0..2 to 0..1,
  // so the unchanged box shows that the flag stopped the work.
  csm::reference_surface::update(g, rs);
  EXPECT_EQ(surface->bounding_box(), orvo::Box(Vector3(0, 0, -1), Vector3(2, 3, 0)));

  // Out of date without elements: the default box.
  boost::remove_edge(rs, e2, g);
  // The flag has to be cleared by hand here, because removing an edge does not clear it.
  surface->reference_surface_uptodate(false);
  csm::reference_surface::update(g, rs);
  EXPECT_EQ(surface->bounding_box(), orvo::Box());
  EXPECT_TRUE(surface->reference_surface_uptodate());

  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { csm::reference_surface::update(g, e1); }),
            "Assertion 'graph_[rs_vd_].template is<ReferenceSurface>()' failed. "
            "reference_surface::update(): Bad vertex type.");
}

}  // namespace
