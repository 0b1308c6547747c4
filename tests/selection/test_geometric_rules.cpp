/*
 * Checks the geometric selection rules (slab, cylinder, sphere and tube), which keep or drop
 * elements by the position of their centres. A test adds a rule to a small plate, describes its
 * use in a record and passes that to selection_rules_filter, which clears the bits of candidates
 * that fail. Expected results are strings with one digit per candidate, worked out by hand from
 * the centres. Relative rules take a further step first: an extent is measured over a set of
 * elements and then scales the rule's sizes. Many cases run with one and with four threads and
 * must give the same bits.
 */
#include <gtest/gtest.h>

#include <omp.h>

#include <boost/make_shared.hpp>
#include <boost/unordered_set.hpp>
#include <functional>
#include <string>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "tamrel/src/csm/selection_rules_filter.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/fixtures/rule_builders.hpp"
#include "tests/selection/rule_test_support.hpp"
#include "tests/support/thrown_text.hpp"
#include "vexa/cpp/kest/vexa/selection_rules_instances.hpp"

namespace {

namespace csm = tamrel::csm;
namespace filter = csm::element_selection_rule_filter;
using kest::fixtures::Plate;
using kest::fixtures::PlateOptions;
using kest::fixtures::Vd;
using kest::test_support::thrown_text;
using orvo::linalg::Vector3;
using Bits = std::vector<bool>;

Plate plate(std::size_t nx, std::size_t ny) {
  PlateOptions options;
  options.nx = nx;
  options.ny = ny;
  return kest::fixtures::make_plate(options);
}

/// The bits of one record over every element of the plate, all bits set
/// before, at the given number of threads.
Bits run(const Plate& p, const filter::SelectionRuleRecord& record, int threads,
         const std::vector<Vd>* candidates = nullptr) {
  // Bits belong to positions in this list, not to elements, so a custom list gets a result of its
  // own length. In a record, the flag after the rule's vertex says whether the pair of values
  // replaces the rule's own sizes; the last number is the extent.
  const std::vector<Vd>& listed = candidates ? *candidates : p.elements;
  Bits bits(listed.size(), true);
  // The OpenMP thread setting outlives the call, so it is put back for the tests that follow.
  const int before = omp_get_max_threads();
  omp_set_num_threads(threads);
  filter::selection_rules_filter(p.graph, {record}, listed, csm::null_vertex, bits);
  omp_set_num_threads(before);
  return bits;
}

using kest::selection_test::bits_of;

// A rule, the extent passed in its record and the elements it must hold; the exclude result is
// derived from the same string.
struct RuleCase {
  std::string name;
  std::function<Vd(csm::ModelGraph&)> make;  // adds the rule, include type set
  double extent;
  std::string inside;  // per element of the 4 x 1 plate (centres x = 0.5 .. 3.5, y = 0.5)
};

template <typename Rule>
boost::shared_ptr<Rule> rule_of(csm::ModelGraph& g, Vd vd) {
  return g[vd].get<Rule>();
}

TEST(GeometricRules, InsideAndOutsideByIncludeFlag) {
  auto parallel = [](Vector3 point, Vector3 direction, double lower, double upper) {
    // Captures by value, because the returned function runs after the parameters of the outer
    // lambda are gone.
    return [=](csm::ModelGraph& g) {
      auto r = boost::make_shared<csm::ParallelSelectionRule>();
      r->filter_point(point);
      r->filter_direction(direction);
      r->neg_distance(lower);
      r->pos_distance(upper);
      r->update();
      return kest::fixtures::add_entity(g, r);
    };
  };
  auto cylinder = [](Vector3 point, Vector3 axis, double radius) {
    return [=](csm::ModelGraph& g) {
      auto r = boost::make_shared<csm::CylindricalSelectionRule>();
      r->filter_point(point);
      r->filter_direction(axis);
      r->radius(radius);
      return kest::fixtures::add_entity(g, r);
    };
  };
  auto sphere = [](Vector3 point, double radius) {
    return [=](csm::ModelGraph& g) {
      auto r = boost::make_shared<csm::SphericalSelectionRule>();
      r->filter_point(point);
      r->radius(radius);
      return kest::fixtures::add_entity(g, r);
    };
  };
  // Bounds are strict. Along x the centres lie at 0.5, 1.5, 2.5 and 3.5, so a slab from 0.5 to 2.5
  // holds only the second. The direction is normalised: from x = 2 along (2, 0, 0) the distances
  // are -1.5, -0.5, 0.5 and 1.5, and the bounds -1.0 and 0.6 hold the middle two. The extent
  // multiplies the sizes, so 0.25 to 1.25 at extent 2 is again 0.5 to 2.5, and a sphere radius of
  // 0.5 at extent 3 is 1.5.
  const std::vector<RuleCase> cases = {
      {"slab: bounds are outside", parallel({0, 0, 0}, {1, 0, 0}, 0.5, 2.5), 1.0, "0100"},
      {"slab: signed lower bound", parallel({2, 0, 0}, {2, 0, 0}, -1.0, 0.6), 1.0, "0110"},
      {"slab scaled by the extent", parallel({0, 0, 0}, {1, 0, 0}, 0.25, 1.25), 2.0, "0100"},
      {"slab with lower above upper is empty", parallel({0, 0, 0}, {1, 0, 0}, 2.0, 1.0), 1.0, "0000"},
      {"slab with extent 0 is empty", parallel({0, 0, 0}, {1, 0, 0}, -5.0, 5.0), 0.0, "0000"},
      {"negative extent: the rule's own", parallel({0, 0, 0}, {1, 0, 0}, -5.0, 5.0), -1.0, "0000"},
      {"cylinder: on the radius is outside", cylinder({0, 0.5, 0}, {0, 0, 3}, 1.5), 1.0, "1000"},
      {"cylinder about x holds the row", cylinder({0, 0.5, 0}, {1, 0, 0}, 0.1), 1.0, "1111"},
      {"cylinder with zero axis holds nobody", cylinder({0, 0.5, 0}, {0, 0, 0}, 100.0), 1.0, "0000"},
      {"sphere: on the radius is outside", sphere({2, 0.5, 0}, 1.5), 1.0, "0110"},
      {"sphere scaled by the extent", sphere({2, 0.5, 0}, 0.5), 3.0, "0110"},
  };
  for (const auto& c : cases) {
    for (const bool include : {true, false}) {
      SCOPED_TRACE(c.name + (include ? " (include)" : " (exclude)"));
      Plate p = plate(4, 1);
      const Vd vd = c.make(p.graph);
      p.graph[vd].get<csm::ElementSelectionRule>()->include_rule_type(include);
      // Serves the case with extent -1, where the filter falls back on this value: the slab from
      // -5 to 5 shrinks to nothing and holds no centre.
      p.graph[vd].get<csm::ElementSelectionRule>()->extend(0.0);
      Bits expected = bits_of(c.inside);
      // Excluding is the exact complement, also for an empty rule: "0000" then keeps the whole
      // plate.
      if (!include) expected.flip();
      // The bits of a std::vector<bool> share storage, so threads that wrote neighbouring bits
      // without care would disturb each other; a result that differs from the single-threaded one
      // would reveal it.
      for (const int threads : {1, 4}) EXPECT_EQ(run(p, {vd, false, {{0, 0}}, c.extent}, threads), expected) << threads;
    }
  }
}

// The rule's own range of -10 to 10 holds the whole row, so the pair 0.5 and 2.5 matters only once
// the record's flag is true. It then stands for the lower and upper bound and leaves just the
// centre at 1.5.
TEST(GeometricRules, TemplateLinksReplaceTheSizes) {
  Plate p = plate(4, 1);
  auto r = boost::make_shared<csm::ParallelSelectionRule>();
  r->neg_distance(-10.0);
  r->pos_distance(10.0);
  r->update();
  const Vd vd = kest::fixtures::add_entity(p.graph, r);
  EXPECT_EQ(run(p, {vd, false, {{0.5, 2.5}}, 1.0}, 1), bits_of("1111"));
  EXPECT_EQ(run(p, {vd, true, {{0.5, 2.5}}, 1.0}, 1), bits_of("0100"));
  auto s = boost::make_shared<csm::SphericalSelectionRule>();
  s->filter_point({0, 0.5, 0});
  s->radius(0.1);
  const Vd sv = kest::fixtures::add_entity(p.graph, s);
  // A sphere reads only the first value, its radius: centres at distances 0.5 and 1.5 lie within
  // 2.0, the one at 2.5 does not, and 99.0 has no effect.
  EXPECT_EQ(run(p, {sv, true, {{2.0, 99.0}}, 1.0}, 1), bits_of("1100"));
}

// The centre of element 1 is 0.5 from the sphere's point and that of element 0 is 1.5 away,
// against a radius of 1.0. Both entries of an element must agree even when different threads
// handle them.
TEST(GeometricRules, ACandidateListedTwiceGetsOneDecision) {
  Plate p = plate(4, 1);
  auto s = boost::make_shared<csm::SphericalSelectionRule>();
  s->filter_point({2, 0.5, 0});
  s->radius(1.0);
  const Vd vd = kest::fixtures::add_entity(p.graph, s);
  const std::vector<Vd> twice = {p.elements[1], p.elements[0], p.elements[1], p.elements[0]};
  EXPECT_EQ(run(p, {vd, false, {{0, 0}}, 1.0}, 4, &twice), bits_of("1010"));
}

TEST(RuleExtent, MeasuredOverTheCentresOfTheSet) {
  Plate p = plate(4, 1);
  auto& g = p.graph;
  const boost::unordered_set<std::uint64_t> all(p.elements.begin(), p.elements.end()), none;
  auto par = boost::make_shared<csm::ParallelSelectionRule>();
  // A point far off the plate shows that a slab's extent is the spread of the centres along its
  // direction, 3.5 - 0.5 = 3.0, wherever the point lies. The length 3 of the direction does not
  // enter either.
  par->filter_point({7, 7, 7});
  par->filter_direction({-3, 0, 0});
  auto cyl = boost::make_shared<csm::CylindricalSelectionRule>();
  cyl->filter_point({0, 0.5, 0});
  cyl->filter_direction({0, 0, 2});
  auto sph = boost::make_shared<csm::SphericalSelectionRule>();
  sph->filter_point({0, 0.5, 0});
  auto tube = boost::make_shared<csm::TubeSelectionRule>("Tube.1");
  tube->id("Tube.1");
  const Vd pv = kest::fixtures::add_entity(g, par), cv = kest::fixtures::add_entity(g, cyl),
           sv = kest::fixtures::add_entity(g, sph), tv = kest::fixtures::add_entity(g, tube);
  // Has to run before the loop below makes the rules relative; until then the extent is the
  // neutral factor 1.0.
  EXPECT_DOUBLE_EQ(filter::get_selection_rule_extend(g, pv, all), 1.0);  // not relative
  for (const Vd vd : {pv, cv, sv, tv}) g[vd].get<csm::ElementSelectionRule>()->relative_rule_type(true);
  EXPECT_DOUBLE_EQ(filter::get_selection_rule_extend(g, pv, all), 3.0);
  // For a cylinder the extent is the largest distance of a centre from the axis, for a sphere the
  // largest from its point. Both are 3.5 here, reached by the last element.
  EXPECT_DOUBLE_EQ(filter::get_selection_rule_extend(g, cv, all), 3.5);
  EXPECT_DOUBLE_EQ(filter::get_selection_rule_extend(g, sv, all), 3.5);
  for (const Vd vd : {pv, cv, sv}) EXPECT_EQ(filter::get_selection_rule_extend(g, vd, none), 0.0);
  orvo::log::CaptureSink sink;
  // A tube has no relative form: it gets the neutral 1.0 and a warning instead of an error.
  EXPECT_EQ(filter::get_selection_rule_extend(g, tv, all), 1.0);
  EXPECT_TRUE(sink.contains(orvo::log::warning, "Option 'relative rule' is not implemented for rule Tube.1."));
  // The general function picks the measurement by rule type; the specific ones called directly
  // refuse a rule of another type.
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { filter::get_parallel_selection_rule_extend(g, cv, all); }),
            "Rule provided is not a parallel selection rule!");
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { filter::get_cylindrical_selection_rule_extend(g, sv, all); }),
            "Rule provided is not a cylindrical selection rule!");
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { filter::get_spherical_selection_rule_extend(g, pv, all); }),
            "Rule provided is not a spherical selection rule!");
}

TEST(RuleExtent, ARelativeIncludeRuleOverAnEmptySetRemovesEverything) {
  Plate p = plate(4, 1);
  auto s = boost::make_shared<csm::SphericalSelectionRule>();
  s->radius(100.0);
  s->relative_rule_type(true);
  const Vd vd = kest::fixtures::add_entity(p.graph, s);
  kest::fixtures::link_rule(p.graph, p.modeling_plies[0], vd);
  // The empty last argument is the set the extent is measured over. The extent becomes 0, which
  // shrinks the radius from 100 to 0, so no centre is inside and an include rule clears each bit.
  const auto records = filter::get_selection_rules(p.graph, p.modeling_plies[0], {});
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].extent, 0.0);
  EXPECT_EQ(run(p, records[0], 1), bits_of("0000"));
}

/// A 6 x 3 plate (centres (i + 0.5, j + 0.5)) and a tube rule of outer
/// radius 0.8 along a chain of its nodes.
struct TubeFixture {
  Plate p = plate(6, 3);
  Vd rule = csm::null_vertex;
  Vd edge_set = csm::null_vertex;

  // The chain is given as grid indices, and node (i, j) lies at x = i, y = j. Linking the edge set
  // is what gives the tube its path; the rule itself holds only the radii.
  TubeFixture(const std::vector<std::pair<int, int>>& chain, bool closed, double outer = 0.8, double inner = 0.0) {
    std::vector<Vd> nodes;
    for (const auto& [i, j] : chain) nodes.push_back(p.node(i, j));
    edge_set = kest::fixtures::add_edge_set(p.graph, nodes, closed);
    auto tube = boost::make_shared<csm::TubeSelectionRule>();
    tube->outer_radius(outer);
    tube->inner_radius(inner);
    rule = kest::fixtures::add_entity(p.graph, tube);
    kest::fixtures::link_edge_set(p.graph, rule, edge_set);
  }
  /// Inside cells (i, j) as rows from j = 0.
  Bits cells(const std::vector<std::string>& rows) const {
    // Plain concatenation works because the plate numbers its elements row by row, with i running
    // fastest.
    std::string all;
    for (const auto& r : rows) all += r;
    return bits_of(all);
  }
};

TEST(TubeRule, ChainsCapsAndFreeEnds) {
  struct Case {
    std::string name;
    std::vector<std::pair<int, int>> chain;
    bool closed;
    double outer, inner;
    std::vector<std::string> inside;
  };
  // On the chain from (1, 1) to (4, 1), centres in rows 0 and 1 are 0.5 off the line and those in
  // row 2 are 1.5 off. Flat ends keep x between 1 and 4, so cells 1 to 3. With end caps, cell 0
  // also counts, as its centre is 0.707 from node (1, 1), below 0.8. With radii 1.0 and 1.6 about
  // y = 0, row 0 at 0.5 falls in the core and row 1 at 1.5 is kept. Joints inside an open chain
  // stay rounded.
  const std::vector<Case> cases = {
      {"open chain: free ends cut flat", {{1, 1}, {2, 1}, {3, 1}, {4, 1}}, false, 0.8, 0.0,
       {"011100", "011100", "000000"}},
      {"closed chain keeps its end caps", {{1, 1}, {2, 1}, {3, 1}, {4, 1}}, true, 0.8, 0.0,
       {"111110", "111110", "000000"}},
      {"one open segment: a plain cylinder", {{2, 1}, {3, 1}}, false, 0.8, 0.0, {"001000", "001000", "000000"}},
      {"inner radius cuts the core", {{1, 0}, {4, 0}}, false, 1.6, 1.0, {"000000", "011100", "000000"}},
      {"inner not below outer: empty", {{1, 1}, {2, 1}, {3, 1}, {4, 1}}, true, 0.8, 0.8,
       {"000000", "000000", "000000"}},
      // (1.5, 1.5) lies inside the last segment's tube but beyond the free
      // start, inside the first segment's capsule: it goes.
      {"beyond the free start, inside another segment", {{2, 1}, {3, 1}, {3, 2}, {2, 2}, {1, 2}}, false, 0.8, 0.0,
       {"001100", "001100", "011100"}},
  };
  for (const auto& c : cases) {
    for (const int threads : {1, 4}) {
      SCOPED_TRACE(c.name + " / threads " + std::to_string(threads));
      // Built anew for each thread count, since the include flag is switched further down.
      TubeFixture t(c.chain, c.closed, c.outer, c.inner);
      EXPECT_EQ(run(t.p, {t.rule, false, {{0, 0}}, 1.0}, threads), t.cells(c.inside));
      t.p.graph[t.rule].get<csm::TubeSelectionRule>()->include_rule_type(false);
      Bits outside = t.cells(c.inside);
      outside.flip();
      EXPECT_EQ(run(t.p, {t.rule, false, {{0, 0}}, 1.0}, threads), outside);
    }
  }
}

// The tube's own outer radius of 0.1 would hold nothing, as the nearest centres are 0.5 from the
// chain. The result therefore comes from the record's pair, read as outer and then inner radius.
TEST(TubeRule, TemplateValuesAndClearedCandidates) {
  TubeFixture t({{1, 1}, {2, 1}, {3, 1}, {4, 1}}, false, 0.1, 0.0);
  EXPECT_EQ(run(t.p, {t.rule, true, {{0.8, 0.0}}, 1.0}, 2), t.cells({"011100", "011100", "000000"}));
  // A candidate whose bit is clear stays clear and is not tested.
  Bits bits(t.p.elements.size(), true);
  // Cell (1, 0) lies inside the tube, so its bit would be set if the filter wrote results instead
  // of only clearing. The filter is called directly because run() starts with each bit set.
  bits[1] = false;
  filter::selection_rules_filter(t.p.graph, {{t.rule, true, {{0.8, 0.0}}, 1.0}}, t.p.elements, csm::null_vertex, bits);
  EXPECT_EQ(bits, t.cells({"001100", "011100", "000000"}));
}

TEST(TubeRule, ErrorsComeBeforeAnyBit) {
  Plate p = plate(2, 1);
  auto& g = p.graph;
  const Vd lonely = kest::fixtures::add_entity(g, boost::make_shared<csm::TubeSelectionRule>());
  const Vd one_node = kest::fixtures::add_entity(g, boost::make_shared<csm::TubeSelectionRule>());
  kest::fixtures::link_edge_set(g, one_node, kest::fixtures::add_edge_set(g, {p.node(0, 0)}));
  auto sphere = boost::make_shared<csm::SphericalSelectionRule>();
  // The two centres are 1.0 apart, so a sphere this small cannot hold both. Had this rule been
  // applied before the error, at least one bit would be clear.
  sphere->radius(0.1);
  const Vd narrow = kest::fixtures::add_entity(g, sphere);
  Bits bits(2, true);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] {
              filter::selection_rules_filter(g, {{lonely, false, {{1, 0}}, 1.0}, {narrow, false, {{0, 0}}, 1.0}},
                                             p.elements, csm::null_vertex, bits);
            }),
            "No edge-set linked to the tube-rule!");
  EXPECT_EQ(bits, Bits(2, true));
  // With each bit already clear there is nothing left to select, yet the edge set is still
  // checked: a single node forms no segment and must raise the error.
  Bits none(2, false);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] {
              filter::selection_rules_filter(g, {{one_node, false, {{1, 0}}, 1.0}}, p.elements, csm::null_vertex, none);
            }),
            "Unable to evaluate tube-rule linked with empty or never updated edge_set!");
}

// Here each segment is passed in directly, with a flag at either end for a rounded cap, so the
// rule needs no edge set. The returned pair tells whether the centre is within the first radius
// and within the second.
TEST(TubeRule, SegmentTestAndItsErrors) {
  Plate p = plate(4, 1);
  const auto tube = boost::make_shared<csm::TubeSelectionRule>();
  const Vector3 s(1, 0.5, 0), e(3, 0.5, 0);
  // Centres x = 0.5 .. 3.5 on the segment's line: capsule of radius 0.6.
  const std::vector<std::pair<bool, bool>> capsule = {{true, true}, {true, true}, {true, true}, {true, true}};
  // Without caps the centres at 0.5 and 3.5 lie beyond the ends at x = 1 and x = 3 and fail,
  // although they are only 0.5 from them.
  const std::vector<std::pair<bool, bool>> flat = {{false, false}, {true, true}, {true, true}, {false, false}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(tube->evaluate_rule(p.graph, p.elements[i], 0.6, 0.6001, s, true, e, true, 1.0), capsule[i]) << i;
    EXPECT_EQ(tube->evaluate_rule(p.graph, p.elements[i], 0.6, 0.6001, s, false, e, false, 1.0), flat[i]) << i;
  }
  // The centre is exactly 0.5 from the start, so it is within 0.6 but not within 0.5: touching the
  // radius is outside.
  EXPECT_EQ(tube->evaluate_rule(p.graph, p.elements[0], 0.6, 0.5, s, true, e, true, 1.0), std::make_pair(true, false));
  // A segment of zero length holds nothing, not even a centre 0.5 from its point with caps on and
  // a radius of 0.6.
  EXPECT_EQ(tube->evaluate_rule(p.graph, p.elements[1], 0.6, 0.5, s, true, s, true, 1.0), std::make_pair(false, false));
  EXPECT_EQ(thrown_text<orvo::runtime_error>(
                [&] { tube->evaluate_rule(p.graph, p.nodes[0], 0.6, 0.5, s, true, e, true, 1.0); }),
            "TubeSelectionRule: Provided Vertex is not an element!");
  std::vector<Vd> outer, inner;
  const Vd vd = kest::fixtures::add_entity(p.graph, tube);
  // The start is flat and the end capped, so element 0 is cut off while element 3, 0.5 past the
  // end, is kept. An inner radius of 0 puts nothing in the second list.
  filter::evaluate_tube_rule(p.graph, vd, s, false, e, true, true, 0.6, 0.0, 1.0, p.elements, outer, inner);
  EXPECT_EQ(outer, (std::vector<Vd>{p.elements[1], p.elements[2], p.elements[3]}));
  EXPECT_TRUE(inner.empty());
}

// A mesh node stands in as the candidate. Each rule type must refuse it under its own name, so the
// message tells which rule met the wrong vertex.
TEST(GeometricRules, NotALayeredShell) {
  Plate p = plate(1, 1);
  const std::vector<std::pair<std::string, Vd>> rules = {
      {"ParallelSelectionRule", kest::fixtures::add_entity(p.graph, boost::make_shared<csm::ParallelSelectionRule>())},
      {"CylindricalSelectionRule",
       kest::fixtures::add_entity(p.graph, boost::make_shared<csm::CylindricalSelectionRule>())},
      {"SphericalSelectionRule", kest::fixtures::add_entity(p.graph, boost::make_shared<csm::SphericalSelectionRule>())},
  };
  for (const auto& [name, vd] : rules) {
    Bits bits(1, true);
    // The init capture gives the lambda a variable of its own, as C++17 does not allow capturing a
    // structured binding directly.
    EXPECT_EQ(thrown_text<orvo::runtime_error>([&, vd = vd] {
                filter::selection_rules_filter(p.graph, {{vd, false, {{0, 0}}, 1.0}}, {p.nodes[0]}, csm::null_vertex,
                                               bits);
              }),
              name + ": Provided Vertex is not an element!");
  }
}

}  // namespace
