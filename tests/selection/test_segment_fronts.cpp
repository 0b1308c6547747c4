/*
 * Checks how a taper spreads from a segment over the elements and nodes of small meshes, and that
 * two ways of finding an element centre agree. The first tests call the value and slope functions
 * directly; the front tests work on strips and grids, with a value map as both input and output.
 * The map's keys bound the front and its values are rewritten in place, so comparing two runs
 * takes a map for each.
 */
#include <gtest/gtest.h>

#include <boost/unordered_map.hpp>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tamrel/src/csm/element_selection_rule_filter.hpp"
#include "tests/fixtures/mesh_builders.hpp"
#include "vexa/cpp/kest/vexa/selection_rules_instances.hpp"

namespace {

namespace csm = tamrel::csm;
namespace rule = csm::element_selection_rule_filter::cutoff_selection_rule;
using kest::fixtures::Vd;
using orvo::linalg::Vector3;
using ValueMap = boost::unordered_map<std::uint64_t, double>;

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// One call of segment_taper_value and its outcome: v is the value before the call, expected the
// one after. Rows with reached false repeat v, as a refused point changes nothing. Reached need
// not mean changed: one zero-slope row keeps its 0.2.
struct SegmentCase {
  std::string name;
  Vector3 p;
  bool start, end;
  double t, o, s;
  // limit accepts a result only if it is below the current value. In the zero-slope rows,
  // override_ set writes o, while clear takes the smaller of o and the current value.
  bool limit, override_;
  double v;
  bool reached;
  double expected;  // the value after the call
};

TEST(SegmentTaperValue, StepsOfTheTest) {
  // The segment runs from A = (0,0,0) to B = (1,0,0).
  const Vector3 a(0, 0, 0), b(1, 0, 0);
  // With w the distance from the segment, the first row has w = 2 and gives (2 - 0) * 1 + 0.5 =
  // 2.5. Under the limit, 1.5 * 0.5 = 0.75 passes against 1.0, while 2.5 * 0.5 = 1.25 does not. A
  // slope that is not a number means a vertical taper, where only the side of s counts: plus
  // infinity beyond it, minus infinity inside.
  const std::vector<SegmentCase> cases = {
      {"across the span: (w - s) t + o", {0.5, 2, 0}, true, true, 1.0, 0.5, 0.0, false, true, 9.0, true, 2.5},
      {"beyond A: the distance from A, not from the line", {-3, 0, 0}, true, true, 1.0, 0.0, 0.0, false, true, 9.0,
       true, 3.0},
      {"beyond A without the start cap", {-3, 0, 0}, false, true, 1.0, 0.0, 0.0, false, true, 9.0, false, 9.0},
      {"beyond B without the end cap", {4, 1, 0}, true, false, 1.0, 0.0, 0.0, false, true, 9.0, false, 9.0},
      {"limit: below the current value", {0.5, 1.5, 0}, true, true, 0.5, 0.0, 0.0, true, false, 1.0, true, 0.75},
      {"limit: at or above the current value", {0.5, 2.5, 0}, true, true, 0.5, 0.0, 0.0, true, false, 1.0, false,
       1.0},
      {"limit: beyond A past g", {-2.5, 0, 0}, true, true, 0.5, 0.0, 0.0, true, false, 1.0, false, 1.0},
      {"shift s moves the start of the taper", {0.5, 2, 0}, true, true, 1.0, 0.0, 0.5, false, true, 9.0, true, 1.5},
      {"zero slope, override clear, value below o: kept", {0.5, 1, 0}, true, true, 0.0, 0.5, 0.0, false, false, 0.2,
       true, 0.2},
      {"zero slope, override clear, value above o: lowered", {0.5, 1, 0}, true, true, 0.0, 0.5, 0.0, false, false,
       0.9, true, 0.5},
      {"zero slope, override set: o", {0.5, 1, 0}, true, true, 0.0, 0.5, 0.0, false, true, 0.2, true, 0.5},
      {"vertical taper beyond s", {0.5, 2, 0}, true, true, nan, 0.0, 1.0, false, true, 0.0, true, inf},
      {"vertical taper inside s", {0.5, 0.5, 0}, true, true, nan, 0.0, 1.0, false, true, 0.0, true, -inf},
      {"infinite slope beyond s", {0.5, 2, 0}, true, true, inf, 0.0, 1.0, false, true, 0.0, true, inf},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    double v = c.v;
    EXPECT_EQ(rule::segment_taper_value(c.p, b - a, a - b, a, b, c.start, c.end, c.t, c.o, c.s, c.limit, c.override_,
                                        v),
              c.reached);
    EXPECT_DOUBLE_EQ(v, c.expected);
  }
}

// With A equal to B the direction is the zero vector and the result is not a number. That is never
// below the current value, so the limit refuses it; without the limit it is written and counts as
// reached.
TEST(SegmentTaperValue, ZeroLengthSegmentReachesNothingUnderALimit) {
  const Vector3 a(1, 1, 0);
  double v = 5.0;
  EXPECT_FALSE(rule::segment_taper_value({2, 2, 0}, a - a, a - a, a, a, true, true, 1.0, 0.0, 0.0, true, false, v));
  EXPECT_EQ(v, 5.0);
  EXPECT_TRUE(rule::segment_taper_value({2, 2, 0}, a - a, a - a, a, a, true, true, 1.0, 0.0, 0.0, false, true, v));
  EXPECT_TRUE(std::isnan(v));
}

// The second argument is a tolerance in degrees around the right angle. 450 is 90 plus two half
// turns, and 90 + 1e-13 lies within 1e-12. 89.9 is 0.1 away: finite at 1e-12, not a number at 0.5.
TEST(TaperTangent, NotANumberAtRightAnglesModuloAHalfTurn) {
  for (const double angle : {90.0, 270.0, -90.0, 90.0 + 1e-13, 450.0}) {
    SCOPED_TRACE(angle);
    EXPECT_TRUE(std::isnan(rule::taper_tangent(angle, 1e-12)));
  }
  EXPECT_NEAR(rule::taper_tangent(45.0, 1e-12), 1.0, 1e-15);
  EXPECT_NEAR(rule::taper_tangent(-45.0, 1e-12), -1.0, 1e-15);
  EXPECT_EQ(rule::taper_tangent(0.0, 1e-12), 0.0);
  EXPECT_TRUE(std::isfinite(rule::taper_tangent(89.9, 1e-12)));
  EXPECT_TRUE(std::isnan(rule::taper_tangent(89.9, 0.5)));
}

/// The element values of a strip of unit quads along x, and the segment
/// across its left end.
struct StripFront {
  // Must stay ahead of g, a and b, which are initialised from it. A copy of the struct would keep
  // g bound to the source's graph.
  kest::fixtures::Grid grid = kest::fixtures::strip(5);
  csm::ModelGraph& g = grid.mesh.graph;
  Vd a = grid.node(0, 0), b = grid.node(0, 1);
};

// Element i has its centre at x = i + 0.5, its distance from the segment. Slope 1 gives 0.5 and
// 1.5; element 2 has no key, so element 3 behind it keeps 9.0.
TEST(SegmentFronts, ANonKeyElementStopsTheFront) {
  StripFront s;
  ValueMap values;
  for (const std::size_t i : {0, 1, 3, 4}) values[s.grid.element(i, 0)] = 9.0;
  const auto reached =
      rule::calculate_segment_element_distances(s.g, s.a, true, s.b, true, values, 1.0, 0.0, 0.0, false, true);
  EXPECT_EQ(reached, (boost::unordered_set<std::uint64_t>{s.grid.element(0, 0), s.grid.element(1, 0)}));
  EXPECT_DOUBLE_EQ(values[s.grid.element(0, 0)], 0.5);
  EXPECT_DOUBLE_EQ(values[s.grid.element(1, 0)], 1.5);
  EXPECT_DOUBLE_EQ(values[s.grid.element(3, 0)], 9.0);
  EXPECT_EQ(values.count(s.grid.element(2, 0)), 0u);
}

// Slope 0.5 gives elements 0 and 1 the values 0.25 and 0.75. Element 2 would get 2.5 * 0.5 = 1.25,
// not below its 0.1, so it is refused.
TEST(SegmentFronts, ARejectedElementDoesNotSpreadTheFront) {
  StripFront s;
  ValueMap values;
  for (std::size_t i = 0; i < 5; ++i) values[s.grid.element(i, 0)] = 1.0;
  values[s.grid.element(2, 0)] = 0.1;  // already thinner than the taper reaches there
  const auto reached =
      rule::calculate_segment_element_distances(s.g, s.a, true, s.b, true, values, 0.5, 0.0, 0.0, true, false);
  EXPECT_EQ(reached, (boost::unordered_set<std::uint64_t>{s.grid.element(0, 0), s.grid.element(1, 0)}));
  EXPECT_DOUBLE_EQ(values[s.grid.element(1, 0)], 0.75);
  EXPECT_DOUBLE_EQ(values[s.grid.element(3, 0)], 1.0);
}

// The two shells meet only at p2, so reaching both shows that no shared edge is needed.
TEST(SegmentFronts, ElementsSharingOneNodeConnect) {
  csm::ModelGraph g;
  using kest::fixtures::add_node;
  const auto shell = csm::entity_base::LAYERED_SHELL4N;
  const Vd p0 = add_node(g, 1, {0, 0, 0}), p1 = add_node(g, 2, {1, 0, 0}), p2 = add_node(g, 3, {1, 1, 0}),
           p3 = add_node(g, 4, {0, 1, 0}), q1 = add_node(g, 5, {2, 1, 0}), q2 = add_node(g, 6, {2, 2, 0}),
           q3 = add_node(g, 7, {1, 2, 0});
  const Vd e = kest::fixtures::add_element(g, shell, 1, {p0, p1, p2, p3});
  const Vd f = kest::fixtures::add_element(g, shell, 2, {p2, q1, q2, q3});
  ValueMap elements{{e, 9.0}, {f, 9.0}};
  EXPECT_EQ(rule::calculate_segment_element_distances(g, p0, true, p3, true, elements, 1.0, 0.0, 0.0, false, true)
                .size(),
            2u);
  ValueMap nodes;
  // The segment's own nodes p0 and p3 have no key, yet the front still reaches all five others.
  for (const Vd n : {p1, p2, q1, q2, q3}) nodes[n] = 9.0;
  EXPECT_EQ(rule::calculate_segment_node_distances(g, p0, true, p3, true, nodes, 1.0, 0.0, 0.0, false, true).size(),
            5u);
  // Beyond the segment's end B = (0,1,0): the distance from B.
  EXPECT_DOUBLE_EQ(nodes[q2], std::sqrt(5.0));
}

TEST(SegmentFronts, AScratchKeptAcrossFrontsAnswersAsAFreshOne) {
  // One scratch through fronts of both kinds, over other maps, segments
  // and limits: what it keeps may depend on the graph alone.
  kest::fixtures::Grid grid = kest::fixtures::shell_grid(4, 3);
  csm::ModelGraph& g = grid.mesh.graph;
  ValueMap all_elements, some_elements, nodes;
  for (const Vd el : grid.mesh.elements) all_elements[el] = 2.0;
  some_elements = all_elements;
  some_elements.erase(grid.element(1, 1));
  some_elements.erase(grid.element(1, 0));
  some_elements[grid.element(3, 2)] = 0.1;
  for (const Vd n : grid.mesh.nodes) nodes[n] = 2.0;
  struct Step {
    bool nodal;
    // Points at an original map; the loop also compares this address to pick the matching copy.
    ValueMap* values;
    Vd a, b;
    double t;
    bool limit;
  };
  const std::vector<Step> steps = {
      {false, &all_elements, grid.node(0, 0), grid.node(0, 3), 0.5, false},
      {true, &nodes, grid.node(4, 0), grid.node(4, 1), 1.0, true},
      {false, &some_elements, grid.node(0, 0), grid.node(1, 0), 0.25, true},
      {true, &nodes, grid.node(0, 3), grid.node(2, 3), 0.5, false},
      {false, &all_elements, grid.node(4, 3), grid.node(2, 3), 0.5, true},
  };
  rule::FrontScratch kept;
  // Copied before the first step, because each front rewrites its map: both series start from
  // equal values and must stay equal after every step.
  ValueMap kept_all = all_elements, kept_some = some_elements, kept_nodes = nodes;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    const Step& c = steps[i];
    ValueMap& fresh_values = *c.values;
    ValueMap& kept_values = c.values == &nodes ? kept_nodes : c.values == &all_elements ? kept_all : kept_some;
    const auto fresh = c.nodal ? rule::calculate_segment_node_distances(g, c.a, true, c.b, true, fresh_values, c.t,
                                                                        0.1, 0.0, c.limit, true)
                               : rule::calculate_segment_element_distances(g, c.a, true, c.b, true, fresh_values,
                                                                           c.t, 0.1, 0.0, c.limit, true);
    const auto again = c.nodal ? rule::calculate_segment_node_distances(g, c.a, true, c.b, true, kept_values, c.t, 0.1,
                                                                        0.0, c.limit, true, kept)
                               : rule::calculate_segment_element_distances(g, c.a, true, c.b, true, kept_values, c.t,
                                                                           0.1, 0.0, c.limit, true, kept);
    // Two empty sets would also match, so the comparison below needs a front that reached
    // something.
    EXPECT_FALSE(fresh.empty());
    EXPECT_EQ(again, fresh);
    EXPECT_EQ(kept_values, fresh_values);
  }
  EXPECT_FALSE(kept_some.count(grid.element(1, 1)));
}

// Element centres at x = 0.5 and 1.5 give 0.5 * 0.5 + 0.1 = 0.35 and 0.85; the third would get
// 1.35 and keeps 1.0. Node columns lie at x = i, hence 0.1 and 0.6, with 1.1 refused.
TEST(TaperFronts, OnAStripTheyOnlyLower) {
  StripFront s;
  ValueMap elements, nodes;
  for (std::size_t i = 0; i < 5; ++i) elements[s.grid.element(i, 0)] = 1.0;
  for (const Vd n : s.grid.mesh.nodes) nodes[n] = 1.0;
  rule::element_taper_front(s.g, s.a, s.b, elements, 0.5, 0.1);
  rule::node_taper_front(s.g, s.a, s.b, nodes, 0.5, 0.1);
  const std::vector<double> element_expected = {0.35, 0.85, 1.0, 1.0, 1.0};
  const std::vector<double> node_expected = {0.1, 0.6, 1.0, 1.0, 1.0, 1.0};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(elements[s.grid.element(i, 0)], element_expected[i]) << i;
  for (std::size_t i = 0; i < 6; ++i)
    for (std::size_t j = 0; j < 2; ++j) EXPECT_DOUBLE_EQ(nodes[s.grid.node(i, j)], node_expected[i]) << i;
}

}  // namespace

namespace {

TEST(ElementCentre, TheNonOwningFormEqualsTheSharedOne) {
  for (const auto type : tamrel::csm::Element::types()) {
    if (type == tamrel::csm::entity_base::LAYERED_POLYHEDRON) continue;
    SCOPED_TRACE(type);
    auto mesh = kest::fixtures::reference_element(type);
    const auto el = mesh.elements.front();
    EXPECT_EQ(tamrel::csm::element::center_raw(mesh.graph, el), tamrel::csm::element::center(mesh.graph, el));
  }
  // An element short of nodes fails as the shared form does.
  auto mesh = kest::fixtures::reference_element(tamrel::csm::entity_base::LAYERED_SHELL4N);
  const auto el = mesh.elements.front();
  boost::remove_edge(el, mesh.nodes.back(), mesh.graph);
  std::string raw, shared;
  try {
    tamrel::csm::element::center_raw(mesh.graph, el);
  } catch (const std::exception& e) {
    raw = e.what();
  }
  try {
    tamrel::csm::element::center(mesh.graph, el);
  } catch (const std::exception& e) {
    shared = e.what();
  }
  // If neither call threw, both texts would be empty and equal; this rules that out.
  EXPECT_FALSE(raw.empty());
  EXPECT_EQ(raw, shared);
}

}  // namespace
