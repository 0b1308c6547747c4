/*
 * Checks how selection rules narrow a list of candidate plate cells, on plates small enough for
 * the expected cells to be worked out by hand. For the variable offset rule, a preparation step
 * turns an edge chain and a lookup table into mid points, offsets and bounding planes, which it
 * stores on the rule entity. Evaluating a cell then reads those stored bands, so the tests prepare
 * the rule before they select with it. The graph and the tests share one entity, so a setting
 * changed through the fixture takes effect in the next run. The CAD tests instead select cell
 * centres by how a virtual geometry covers them, and the last test exercises that coverage check
 * directly, without a graph.
 */
#include <gtest/gtest.h>

#include <omp.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/make_shared.hpp>
#include <cmath>
#include <string>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "tamrel/src/csm/selection_rules_filter.hpp"
#include "tests/fixtures/cad_fixture.hpp"
#include "tests/fixtures/mesh_builders.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/fixtures/rule_builders.hpp"
#include "tests/selection/rule_test_support.hpp"
#include "tests/support/thrown_text.hpp"
#include "vexa/cpp/kest/vexa/selection_rules_instances.hpp"

namespace {

namespace csm = tamrel::csm;
namespace filter = csm::element_selection_rule_filter;
namespace fx = kest::fixtures;
using Column = csm::LookUpTableColumnProperty;
using fx::Plate;
using fx::PlateOptions;
using fx::Vd;
using kest::test_support::thrown_text;
using orvo::linalg::Vector3;
using Bits = std::vector<bool>;

using kest::selection_test::bits_of;

/// A 10 x 3 plate (centres (i + 0.5, j + 0.5)), two modeling plies, and a
/// variable offset rule along the nodes of its edge y = 0 with the offset
/// table along x.
struct OffsetFixture {
  Plate p;
  // Refers to the graph inside p, so p has to be declared, and thus constructed, before it.
  csm::ModelGraph& g;
  Vd rule = csm::null_vertex;
  Vd edge_set = csm::null_vertex;
  Vd table = csm::null_vertex;
  // The same object is handed to the graph, which is why tests can change settings here and read
  // back the prepared bands.
  boost::shared_ptr<csm::VariableOffsetSelectionRule> entity = boost::make_shared<csm::VariableOffsetSelectionRule>();

  static PlateOptions options() {
    PlateOptions o;
    o.nx = 10;
    o.ny = 3;
    // Two plies, so that the second has one below it whose thickness can give the rule a height.
    o.plies = {fx::PlyLayout{}, fx::PlyLayout{}};
    return o;
  }

  explicit OffsetFixture(std::vector<double> positions = {0.0, 10.0}, std::vector<double> offsets = {1.6, 1.6},
                         std::vector<double> angles = {}, bool reversed_chain = false)
      : p(fx::make_plate(options())), g(p.graph) {
    std::vector<Vd> chain;
    // Eleven nodes make ten segments of length 1, with mid points at x = 0.5 to 9.5. The reversed
    // form lists the same nodes from x = 10 down to 0.
    for (std::size_t i = 0; i <= 10; ++i) chain.push_back(p.node(reversed_chain ? 10 - i : i, 0));
    edge_set = fx::add_edge_set(g, chain);
    entity->id("VariableOffsetSelectionRule.1");
    rule = fx::add_entity(g, entity);
    fx::link_edge_set(g, rule, edge_set);
    std::vector<std::pair<std::string, std::vector<double>>> columns = {{"R", offsets}};
    // Without angles neither the column nor its link exists, so the rule has no angle table at
    // all, rather than one filled with neutral angles.
    if (!angles.empty()) columns.emplace_back("A", angles);
    table = fx::add_line_table(g, positions, columns);
    fx::link_column(g, rule, table, "R", Column::OFFSET);
    if (!angles.empty()) fx::link_column(g, rule, table, "A", Column::ANGLE_1);
  }

  Bits run(std::uint64_t se = csm::null_vertex, int threads = 1) {
    // The filter narrows the bits it is given, so starting with each cell selected makes the
    // result show the rule's effect alone.
    Bits bits(p.elements.size(), true);
    // The OpenMP thread count outlives this call, so the earlier value is put back for the tests
    // that follow.
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    filter::selection_rules_filter(g, {{rule, false, {{0, 0}}, 1.0}}, p.elements, se, bits);
    omp_set_num_threads(before);
    return bits;
  }
};

// A segment takes part only when its position lies inside the table. With positions 2 to 6, the
// mid points 2.5, 3.5, 4.5 and 5.5 qualify, which leaves columns 2 to 5. Across the edge, rows lie
// at y = 0.5, 1.5 and 2.5, so an offset of 1.6 takes two rows, and 1.5 still takes the second
// because the limit is inclusive.
TEST(VariableOffsetRule, BandsAlongTheEdge) {
  struct Case {
    std::string name;
    std::vector<double> positions, offsets;
    // along_edge looks up the table by the distance walked along the chain instead of by the
    // coordinate. For the reversed chain, measuring from its listed start would select columns 4
    // to 7; the expected columns 2 to 5 show that the walk begins at x = 0.
    bool along_edge, reversed_chain, include;
    std::string inside;  // rows j = 0, 1, 2 of ten cells
  };
  const std::vector<Case> cases = {
      {"constant offset", {0, 10}, {1.6, 1.6}, false, false, true, "1111111111" "1111111111" "0000000000"},
      {"exclude rule", {0, 10}, {1.6, 1.6}, false, false, false, "0000000000" "0000000000" "1111111111"},
      {"at the offset: inside", {0, 10}, {1.5, 1.5}, false, false, true, "1111111111" "1111111111" "0000000000"},
      {"segments outside the table skipped", {2, 6}, {1.6, 1.6}, false, false, true,
       "0011110000" "0011110000" "0000000000"},
      {"along the edge: skipped segments still count", {2, 6}, {1.6, 1.6}, true, false, true,
       "0011110000" "0011110000" "0000000000"},
      {"a chain listed from its far end is walked from the origin", {2, 6}, {1.6, 1.6}, true, true, true,
       "0011110000" "0011110000" "0000000000"},
      {"no segment taken: the negation", {100, 200}, {5, 5}, false, false, true,
       "0000000000" "0000000000" "0000000000"},
      {"no segment taken, exclude rule", {100, 200}, {5, 5}, false, false, false,
       "1111111111" "1111111111" "1111111111"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OffsetFixture f(c.positions, c.offsets, {}, c.reversed_chain);
    f.entity->distance_along_edge(c.along_edge);
    f.entity->include_rule_type(c.include);
    // Preparation comes after the two settings and before the run, since the bands it computes
    // depend on how positions are measured.
    filter::prepare_variable_offset_selection_rule(f.g, f.rule, 0.0);
    // One and four threads must give the same bits, so splitting the cells among threads may not
    // affect the result.
    for (const int threads : {1, 4}) EXPECT_EQ(f.run(csm::null_vertex, threads), bits_of(c.inside)) << threads;
  }
}

TEST(VariableOffsetRule, TheChainStartsAtTheEndNearerTheOrigin) {
  // The nodes are listed from x = 10, yet the first mid point expected below is at x = 0.5, so the
  // order has been turned round.
  OffsetFixture f({0, 10}, {1, 1}, {}, true);
  filter::prepare_variable_offset_selection_rule(f.g, f.rule, 0.0);
  ASSERT_EQ(f.entity->mid_points().size(), 10u);
  EXPECT_EQ(f.entity->mid_points().front(), Vector3(0.5, 0, 0));
  // Planes bound the bands at both ends, so ten segments need eleven planes, the last one through
  // the far node at x = 10.
  EXPECT_EQ(f.entity->planes().size(), 11u);
  EXPECT_EQ(f.entity->planes().back().point(), Vector3(10, 0, 0));
}

TEST(VariableOffsetRule, OnTheSharedPlaneEitherBandCounts) {
  // Free nodes at x = 0.5, 1.5, 2.5 below the plate: the plane between the
  // two bands passes through the centre (1.5, 0.5), 1.118 from both mid points.
  for (const auto& offsets : {std::vector<double>{1.2, 0.5}, std::vector<double>{0.5, 1.2}}) {
    // The table positions 1 and 2 coincide with the two mid points at x = 1 and x = 2, so each
    // band takes exactly one of the two offsets. Running both orders puts the wide band first on
    // one side and then on the other.
    OffsetFixture f({1, 2}, offsets);
    const Vd a = fx::add_node(f.g, 901, {0.5, -0.5, 0}), b = fx::add_node(f.g, 902, {1.5, -0.5, 0}),
             c = fx::add_node(f.g, 903, {2.5, -0.5, 0});
    const Vd chain = fx::add_edge_set(f.g, {a, b, c});
    // The default chain is unlinked first, so that the three free nodes alone define the bands.
    boost::remove_edge(f.rule, f.edge_set, f.g);
    fx::link_edge_set(f.g, f.rule, chain);
    filter::prepare_variable_offset_selection_rule(f.g, f.rule, 0.0);
    // 1.118 is within 1.2 but not within 0.5, so the cell counts only if both neighbouring bands
    // are tried. The next cell up has its centre at (1.5, 1.5), about 2.06 from either mid point,
    // and lies outside both.
    EXPECT_TRUE((*f.entity)(f.g, f.p.element(1, 0)));
    EXPECT_FALSE((*f.entity)(f.g, f.p.element(1, 1)));
  }
}

// The offset shrinks by height / tan(angle). At 45 degrees and height 2 it becomes 1.6 - 2 = -0.4,
// so a negative result is kept and not clamped to zero. At 63.43 degrees the tangent is 2, and
// height 1 takes off 0.5, leaving 1.1. Vertical angles (90, 270 and -90 degrees) and a zero height
// take off nothing.
TEST(VariableOffsetRule, TaperReductionByTheHeight) {
  struct Case {
    double angle, height, offset;
  };
  const std::vector<Case> cases = {{45.0, 2.0, 1.6 - 2.0}, {90.0, 2.0, 1.6}, {270.0, 2.0, 1.6},
                                   {-90.0, 2.0, 1.6},      {45.0, 0.0, 1.6}, {63.43494882292201, 1.0, 1.1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.angle) + " / " + std::to_string(c.height));
    OffsetFixture f({0, 10}, {1.6, 1.6}, {c.angle, c.angle});
    filter::prepare_variable_offset_selection_rule(f.g, f.rule, c.height);
    EXPECT_EQ(f.entity->height(), c.height);
    // Stops here on a wrong count, because the loop below would pass without checking anything if
    // there were no offsets.
    ASSERT_EQ(f.entity->offsets().size(), 10u);
    for (const double o : f.entity->offsets()) EXPECT_NEAR(o, c.offset, 1e-12);
  }
}

// Each block breaks one input of an otherwise valid fixture and expects the message for that
// input. The checks abort the preparation by throwing, and the message carries the rule's id so
// that the user can find it.
TEST(VariableOffsetRule, PreparationErrors) {
  const std::string aborted = "Update of rule VariableOffsetSelectionRule.1 aborted, ";
  {
    OffsetFixture f;
    boost::remove_edge(f.rule, f.edge_set, f.g);
    EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { filter::prepare_variable_offset_selection_rule(f.g, f.rule, 3.0); }),
              "Assertion 'found' failed. " + aborted + "no EdgeSet specified.");
    EXPECT_EQ(f.entity->height(), 3.0);  // written before the checks
  }
  {
    OffsetFixture f;
    // One node forms no segment, so a chain of a single node is treated like an empty one and
    // gives the same message.
    const Vd empty = fx::add_edge_set(f.g, {f.p.node(0, 0)}, false, "Lonely");
    boost::remove_edge(f.rule, f.edge_set, f.g);
    fx::link_edge_set(f.g, f.rule, empty);
    EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { filter::prepare_variable_offset_selection_rule(f.g, f.rule, 0.0); }),
              "Assertion 'edge_set_nodes.size()' failed. " + aborted + "EdgeSet Lonely has no nodes.");
  }
  {
    OffsetFixture f;
    boost::remove_edge(f.rule, f.table, f.g);
    EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { filter::prepare_variable_offset_selection_rule(f.g, f.rule, 0.0); }),
              "Assertion 'offset_table.exists()' failed. " + aborted + "no LookupTable column specified.");
    // A column is now linked, so the check for a missing column passes and the next one, for a
    // table without data, is reached.
    const Vd empty = fx::add_line_table(f.g, {}, {});
    fx::link_column(f.g, f.rule, empty, "R", Column::OFFSET);
    EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { filter::prepare_variable_offset_selection_rule(f.g, f.rule, 0.0); }),
              "Assertion '!offset_table.empty()' failed. " + aborted + "attached LookupTable is empty.");
  }
  {
    OffsetFixture f;
    // The valid column is unlinked first, because the lookup takes the first column linked for the
    // role and would otherwise still find "R".
    boost::remove_edge(f.rule, f.table, f.g);
    fx::link_column(f.g, f.rule, f.table, "Missing", Column::OFFSET);
    EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { filter::prepare_variable_offset_selection_rule(f.g, f.rule, 0.0); }),
              "Assertion 'radius_data.size()' failed. " + aborted + "offset table does not contain any data.");
  }
  {
    OffsetFixture f;
    // The correction needs shells to walk over. With none linked the preparation fails with a
    // runtime error, whereas the earlier blocks expect assertion errors.
    f.entity->use_offset_correction(true);
    EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { filter::prepare_variable_offset_selection_rule(f.g, f.rule, 0.0); }),
              "Variable offset rule VariableOffsetSelectionRule.1 cannot be updated because offset correction is "
              "active and no element set is specified.");
  }
}

TEST(VariableOffsetRule, OffsetCorrectionOnAFlatPlateKeepsTheOffset) {
  OffsetFixture f({0, 10}, {1.5, 1.5});
  f.entity->use_offset_correction(true);
  boost::add_edge(f.rule, f.p.element_set, f.g);
  filter::prepare_variable_offset_selection_rule(f.g, f.rule, 0.0);
  // On a flat plate the distance over the mesh equals the straight distance, so the corrected
  // offset stays 1.5 up to rounding.
  for (const double o : f.entity->offsets()) EXPECT_NEAR(o, 1.5, 1e-9);
}

TEST(VariableOffsetRule, OffsetCorrectionReachingTwoPointsWarnsAndKeepsTheOffset) {
  OffsetFixture f({0, 10}, {1.5, 1.5});
  // An inner row of nodes: the walk leaves each edge into both shells.
  std::vector<Vd> row;
  // Nodes at y = 1 lie between the first and second row of cells, so each segment has a shell on
  // both sides, unlike one on the plate's border.
  for (std::size_t i = 0; i <= 10; ++i) row.push_back(f.p.node(i, 1));
  boost::remove_edge(f.rule, f.edge_set, f.g);
  fx::link_edge_set(f.g, f.rule, fx::add_edge_set(f.g, row));
  f.entity->use_offset_correction(true);
  boost::add_edge(f.rule, f.p.element_set, f.g);
  orvo::log::CaptureSink sink;
  filter::prepare_variable_offset_selection_rule(f.g, f.rule, 0.0);
  EXPECT_TRUE(sink.contains(orvo::log::warning, "Found no or multiple points on mesh. No correction is made."));
  // Compared exactly and not within a tolerance, because an ambiguous walk must leave the table's
  // value untouched.
  EXPECT_EQ(f.entity->offsets(), std::vector<double>(10, 1.5));
}

TEST(VariableOffsetRule, AnUpToDateRuleAtItsHeightIsNotPreparedAgain) {
  OffsetFixture f;
  filter::prepare_variable_offset_selection_rule(f.g, f.rule, 0.0);
  f.entity->rule_uptodate(true);
  // The zeros act as a marker: they survive only if the next call returns without computing. The
  // call at height 0.5 has to replace them although the rule is still flagged up to date, so the
  // height is part of what makes it current. There is no angle table, so the new height does not
  // lower the 1.6.
  f.entity->offsets(std::vector<double>(10, 0.0));
  filter::prepare_variable_offset_selection_rule(f.g, f.rule, 0.0);
  EXPECT_EQ(f.entity->offsets(), std::vector<double>(10, 0.0));
  filter::prepare_variable_offset_selection_rule(f.g, f.rule, 0.5);
  EXPECT_EQ(f.entity->offsets(), std::vector<double>(10, 1.6));
}

TEST(VariableOffsetRule, HeightOfThePliesBelow) {
  OffsetFixture f({0, 10}, {1.6, 1.6}, {45.0, 45.0});
  for (const Vd mp : f.p.modeling_plies) fx::link_rule(f.g, mp, f.rule);
  EXPECT_TRUE(filter::has_angle_table(f.g, f.rule));
  // Nothing lies below the first ply, so its height is 0. The second ply sits on the first, which
  // contributes 0.2.
  EXPECT_EQ(filter::variable_offset_height(f.g, f.rule, f.p.modeling_plies[0]), 0.0);
  EXPECT_DOUBLE_EQ(filter::variable_offset_height(f.g, f.rule, f.p.modeling_plies[1]), 0.2);
  // The filter refreshes the bands for the ply it runs for.
  filter::prepare_variable_offset_selection_rule(f.g, f.rule, 0.0);
  // With the flag set, only the change of height can cause the refresh inside the run.
  f.entity->rule_uptodate(true);
  f.run(f.p.modeling_plies[1]);
  EXPECT_DOUBLE_EQ(f.entity->height(), 0.2);
  for (const double o : f.entity->offsets()) EXPECT_NEAR(o, 1.4, 1e-12);
  // Going back to the first ply must give 1.6 again, so each refresh starts from the table's
  // offset and not from the already reduced 1.4.
  f.run(f.p.modeling_plies[0]);
  EXPECT_EQ(f.entity->height(), 0.0);
  for (const double o : f.entity->offsets()) EXPECT_NEAR(o, 1.6, 1e-12);
}

TEST(VariableOffsetRule, NoRefreshWithoutAngleTableAtHeightZero) {
  OffsetFixture f;
  for (const Vd mp : f.p.modeling_plies) fx::link_rule(f.g, mp, f.rule);
  EXPECT_FALSE(filter::has_angle_table(f.g, f.rule));
  filter::prepare_variable_offset_selection_rule(f.g, f.rule, 0.0);
  f.entity->offsets(std::vector<double>(10, 0.1));  // marks data the refresh would replace
  // The second ply would have a height of 0.2 if an angle table were linked. Without one the
  // height stays 0 and the marked offsets remain in use.
  f.run(f.p.modeling_plies[1]);
  EXPECT_EQ(f.entity->height(), 0.0);
  EXPECT_EQ(f.entity->offsets(), std::vector<double>(10, 0.1));
}

TEST(VariableOffsetRule, APlyBelowWithoutMaterialIsAnError) {
  OffsetFixture f({0, 10}, {1.6, 1.6}, {45.0, 45.0});
  for (const Vd mp : f.p.modeling_plies) fx::link_rule(f.g, mp, f.rule);
  const Vd below = f.p.modeling_plies[0];
  for (auto [it, end] = out_edges(below, f.g); it != end; ++it)
    if (f.g[*it].type() == csm::edge_base::MODELING_PLY_MATERIAL) {
      boost::remove_edge(*it, f.g);
      // Removing an out-edge can invalidate the iterator, so the loop must end before it is
      // incremented.
      break;
    }
  EXPECT_EQ(thrown_text<orvo::runtime_error>(
                [&] { filter::variable_offset_height(f.g, f.rule, f.p.modeling_plies[1]); }),
            "Variable offset rule VariableOffsetSelectionRule.1: modeling ply ModelingPly.1 has no valid nominal "
            "thickness.");
}

TEST(VariableOffsetRule, MismatchedBandsAreAnInternalError) {
  OffsetFixture f;
  filter::prepare_variable_offset_selection_rule(f.g, f.rule, 0.0);
  // One offset against ten mid points. The eleven planes still match, so the plane check passes
  // and the offset check fails.
  f.entity->offsets({1.0});
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { (*f.entity)(f.g, f.p.elements[0]); }),
            "Assertion 'mid_points__.size() == offsets__.size()' failed. Internal error: Mismatch between middle "
            "points and offsets in Variable Offset Rule.");
  // The offsets are still mismatched at this point, yet the plane message is expected, so the
  // plane count is checked first.
  f.entity->planes({});
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { (*f.entity)(f.g, f.p.elements[0]); }),
            "Assertion 'planes__.size() == (mid_points__.size() + 1)' failed. Internal error: Mismatch between "
            "middle points and planes in Variable Offset Rule.");
}

TEST(LookUpTableField, FirstColumnOfTheRole) {
  OffsetFixture f({0, 10}, {1, 2}, {30, 30});
  const auto [offset, name] = filter::get_lookup_table_field(f.g, f.rule, Column::OFFSET);
  EXPECT_TRUE(offset.exists());
  EXPECT_EQ(name, "R");
  // Halfway between positions 0 and 10 the offsets 1 and 2 interpolate to 1.5, and the second
  // value reports that the position lies within the table.
  EXPECT_EQ(offset.get_scalar_value("R", 5.0), std::make_pair(1.5, true));
  const auto [none, no_name] = filter::get_lookup_table_field(f.g, f.rule, Column::THICKNESS);
  EXPECT_FALSE(none.exists());
  EXPECT_EQ(no_name, "");
  // A role without a column yields a field that must be tested with exists() before use, since
  // even empty() throws on it. The capture with an initializer is needed because C++17 lambdas
  // cannot capture a structured binding by name.
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&none = none] { none.empty(); }),
            "Assertion 'this->exists()' failed. cannot access data, pointer not set.");
  EXPECT_EQ(thrown_text<orvo::assertion_error>(
                [&] { filter::get_lookup_table_field(f.g, f.edge_set, Column::OFFSET); }),
            "Assertion 'graph_[rule_vd_].template is<ElementSelectionRule>()' failed. Bad vertex type. "
            "element_selection_rule_filter::get_lookup_table_field expects ElementSelectionRule vertex.");
}

/// A 4 x 1 plate and a CAD rule whose virtual geometry covers [0, 2] x [0, 1].
struct CadFixture {
  Plate p;
  csm::ModelGraph& g;
  boost::shared_ptr<csm::CADSelectionRule> entity = boost::make_shared<csm::CADSelectionRule>();
  Vd rule;
  fx::VirtualGeometryLink geometry;

  CadFixture()
      : p([] {
          PlateOptions o;
          o.nx = 4;
          o.ny = 1;
          return fx::make_plate(o);
        }()),
        g(p.graph) {
    entity->id("CADSelectionRule.1");
    entity->use_defaults(false);
    rule = fx::add_entity(g, entity);
    geometry = fx::add_virtual_geometry(g, fx::rectangle(0, 2, 0, 1), "Part", 0.25);
    orvo::graph::add_edge(g, rule, geometry.virtual_geometry, csm::edge_base::CAD_RULE_VIRTUAL_GEOMETRY, false, false);
  }
  // Takes the candidates by value, so a test can pass any starting selection and gets the narrowed
  // copy back. For a template rule, value acts as the in-plane capture tolerance.
  Bits run(bool template_rule = false, double value = 0.0, Bits bits = Bits(4, true)) {
    filter::selection_rules_filter(g, {{rule, template_rule, {{value, 0.0}}, 1.0}}, p.elements, csm::null_vertex,
                                   bits);
    return bits;
  }
};

TEST(CadRule, KeepsTheCoveredCentres) {
  CadFixture f;
  EXPECT_EQ(f.run(), bits_of("1100"));
  f.entity->include_rule_type(false);
  EXPECT_EQ(f.run(), bits_of("0011"));
  f.entity->include_rule_type(true);
  {
    orvo::log::CaptureSink sink;
    // The third centre, at x = 2.5, lies 0.5 beyond the geometry's edge at x = 2 and is captured
    // by a tolerance of 0.6. The fourth is 1.5 away and stays out.
    EXPECT_EQ(f.run(true, 0.6), bits_of("1110"));
    EXPECT_TRUE(sink.contains(orvo::log::debug, "  - Templated in-plane capture tolerance is: 0.6"));
    EXPECT_TRUE(sink.contains(orvo::log::debug,
                              "- Evaluate coverage of CADSelectionRule for 4 points relative to VirtualGeometry."));
  }
  // A cleared candidate is neither listed nor changed.
  EXPECT_EQ(f.run(false, 0.0, bits_of("0101")), bits_of("0100"));
}

TEST(CadRule, NoSelectedCandidateStillNeedsTheGeometry) {
  CadFixture f;
  orvo::log::CaptureSink sink;
  // With no candidate left the coverage check still runs, on zero points, so a rule without
  // geometry is reported even when it could not change the result.
  EXPECT_EQ(f.run(false, 0.0, Bits(4, false)), Bits(4, false));
  EXPECT_TRUE(sink.contains(orvo::log::debug,
                            "- Evaluate coverage of CADSelectionRule for 0 points relative to VirtualGeometry."));
  boost::remove_edge(f.rule, f.geometry.virtual_geometry, f.g);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { f.run(false, 0.0, Bits(4, false)); }),
            "Evaluate CADSelectionRule. No Virtual Geometry found.");
  // Calls the rule directly with its own vertex where a virtual geometry vertex is expected, to
  // reach the type check that the filter's own lookup does not get to.
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { (*f.entity)(f.g, f.rule, false, 0, 0, {}); }),
            "Assertion 'graph_[virtual_cad_vd_].template is<VirtualGeometry>()' failed. CADSelectionRule(): Vertex is "
            "not a virtual geometry.");
}

// The face is the unit square at z = 0. A nonzero normal sets the projection direction, and the
// distance is measured along it: from (0.9, 0.5, 0.5) along (1, 0, 1) the line meets the face at
// (0.4, 0.5), about 0.707 away, which is within 1.0 but beyond 0.7. Along (-1, 0, 1) it lands at x
// = 1.4, outside the square. A direction parallel to the face never meets it, so even tolerances
// of 1 do not help.
TEST(Coverage, CaptureTolerancesAndProjection) {
  const auto square = fx::rectangle(0, 1, 0, 1);
  csm::VirtualGeometry vg;
  fx::load_polygons(vg, square);
  struct Case {
    std::string name;
    Vector3 point;
    double in_plane, neg, pos;
    Vector3 normal;
    bool covered;
  };
  const std::vector<Case> cases = {
      {"on the face", {0.5, 0.5, 0}, 0, 0, 0, {0, 0, 0}, true},
      {"above, within pos", {0.5, 0.5, 0.3}, 0, 0, 0.5, {0, 0, 0}, true},
      {"above, beyond pos", {0.5, 0.5, 0.6}, 0, 0, 0.5, {0, 0, 0}, false},
      {"below, within -neg", {0.5, 0.5, -0.3}, 0, 0.5, 0, {0, 0, 0}, true},
      {"below with neg -0.5: empty band", {0.5, 0.5, -0.3}, 0, -0.5, 1.0, {0, 0, 0}, false},
      {"beside, within in-plane", {1.2, 0.5, 0}, 0.25, 0, 0, {0, 0, 0}, true},
      {"beside, beyond in-plane", {1.3, 0.5, 0}, 0.25, 0, 0, {0, 0, 0}, false},
      {"slanted projection lands inside", {0.9, 0.5, 0.5}, 0, 0, 1.0, {1, 0, 1}, true},
      {"slanted projection lands beside", {0.9, 0.5, 0.5}, 0, 0, 1.0, {-1, 0, 1}, false},
      {"slanted projection beyond pos", {0.9, 0.5, 0.5}, 0, 0, 0.7, {1, 0, 1}, false},
      {"projection along the face misses", {0.5, 0.5, 0}, 1, 1, 1, {1, 0, 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vg.evaluate_coverage({c.point}, c.in_plane, c.neg, c.pos, c.normal), std::vector<bool>{c.covered});
  }
}

}  // namespace
