/*
 * Tests how selection rules are checked and prepared, how they then filter elements and edges, and
 * how elements are gathered for sequence entities and modeling groups. Most tests build a small
 * plate of shells, add rules as graph vertices and change them through the shared pointer returned
 * beside the vertex. A rule update validates links and values, derives data such as extent, plane
 * or offsets, and marks the rule up to date on success; a failed one leaves it out of date, so a
 * later call checks again. Expected selections follow from the distance of shell centres to a
 * sphere's centre.
 */
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "orvo/log/capture_sink.hpp"
#include "tamrel/csm/cad.hpp"
#include "tamrel/csm/modeling_group.hpp"
#include "tamrel/csm/rosette.hpp"
#include "tamrel/src/csm/selection_rule_update.hpp"
#include "tamrel/src/csm/sequence_entity.hpp"
#include "tamrel/src/csm/virtual_geometry.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/fixtures/rule_builders.hpp"
#include "tests/support/thrown_text.hpp"
#include "vexa/cpp/kest/vexa/selection_rules_instances.hpp"

namespace {

namespace csm = tamrel::csm;
namespace filter = csm::element_selection_rule_filter;
namespace fx = kest::fixtures;
using Column = csm::LookUpTableColumnProperty;
using csm::edge_base;
using csm::entity_base;
using fx::Plate;
using fx::PlateOptions;
using fx::Vd;
using kest::test_support::thrown_text;
using orvo::linalg::Vector3;

/// The text of the error `update` raises ("" for none), with the rule's flag after it.
std::string update_text(csm::ModelGraph& g, Vd rule) {
  // An empty result stands for success, so a test that expects no error compares with the empty
  // string. An exception not derived from std::exception would pass through to the test framework.
  try {
    filter::update(g, rule);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

template <typename Rule>
std::pair<Vd, boost::shared_ptr<Rule>> add_rule(csm::ModelGraph& g, const std::string& id) {
  // The graph and the caller share one entity, so values set through the returned pointer after
  // this call are seen by later updates.
  auto rule = boost::make_shared<Rule>(id);
  rule->id(id);
  return {fx::add_entity(g, rule), rule};
}

// Each row gets a new plate and a new rule, so no link or flag carries over. The rows with several
// links missing also fix the order of the checks: the edge set comes first, then the offset
// column, then the angle column.
TEST(RuleUpdate, CutoffRuleLinks) {
  struct Case {
    std::string name;
    short kind;
    bool geometry, edge_set, offset_column, angle_column;
    std::string error;
  };
  // The assertion text includes the checked expression as written in the library, so renaming a
  // variable there changes the expected string as well.
  const std::string taper = "Assertion 'get_edge_set( graph_, vd_ ).second' failed. Cutoff Rule C has no edge set "
                            "assigned even though rule type is set to ";
  const std::vector<Case> cases = {
      {"geometry without link", 0, false, false, false, false,
       "Assertion 'get_cutoff_geometry( graph_, vd_ ).second' failed. Cutoff Rule C has no geometry assigned even "
       "though rule type is set to GEOMETRY."},
      {"geometry with a link", 0, true, false, false, false, ""},
      {"taper without edge set", 1, false, false, false, false, taper + "TAPER."},
      {"taper with edge set", 1, false, true, false, false, ""},
      {"variable taper: edge set before columns", 2, false, false, false, false, taper + "VARIABLE_TAPER."},
      {"variable taper without offset column", 2, false, true, false, true,
       "Assertion 'get_lookup_table_field( graph_, vd_, LookUpTableColumnProperty::OFFSET).first.exists()' failed. "
       "Cutoff Rule C has no offset table column assigned even though rule type is set to VARIABLE_TAPER."},
      {"variable taper without angle column", 2, false, true, true, false,
       "Assertion 'get_lookup_table_field( graph_, vd_, LookUpTableColumnProperty::ANGLE_1).first.exists()' failed. "
       "Cutoff Rule C has no angle table column assigned even though rule type is set to VARIABLE_TAPER."},
      {"variable taper complete", 2, false, true, true, true, ""},
      {"unknown kind: no check", 7, false, false, false, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Plate p = fx::make_plate();
    auto& g = p.graph;
    auto [vd, rule] = add_rule<csm::CutoffSelectionRule>(g, "C");
    rule->cutoff_rule_type_int(c.kind);
    if (c.geometry) {
      const auto vg = fx::add_virtual_geometry(g, {});
      orvo::graph::add_edge(g, vd, vg.virtual_geometry, edge_base::CUTOFF_RULE_GEOMETRY, false, false);
      // The same link is added a second time, and the row still expects no error.
      orvo::graph::add_edge(g, vd, vg.virtual_geometry, edge_base::CUTOFF_RULE_GEOMETRY, false, false);
    }
    if (c.edge_set) fx::link_edge_set(g, vd, fx::add_edge_set(g, {p.node(0, 0), p.node(1, 0)}));
    // The table holds both columns in every row. What varies is whether the rule is linked to
    // them, which is what the check looks at.
    const Vd table = fx::add_line_table(g, {0, 1}, {{"O", {1, 1}}, {"A", {45, 45}}});
    if (c.offset_column) fx::link_column(g, vd, table, "O", Column::OFFSET);
    if (c.angle_column) fx::link_column(g, vd, table, "A", Column::ANGLE_1);
    EXPECT_EQ(update_text(g, vd), c.error);
    // The flag must be set exactly when no error was raised, so a rule that failed is checked
    // again by the next update.
    EXPECT_EQ(rule->rule_uptodate(), c.error.empty());
  }
}

TEST(RuleUpdate, FlagsAndExtent) {
  Plate p = fx::make_plate();  // 2 x 2 unit shells, centres 0.5 and 1.5
  auto& g = p.graph;
  // Up to date: nothing is checked.
  auto [stale, stale_rule] = add_rule<csm::CutoffSelectionRule>(g, "Stale");
  stale_rule->rule_uptodate(true);
  EXPECT_EQ(update_text(g, stale), "");
  // Inactive: only marked, whatever its links, extent kept.
  auto [idle, idle_rule] = add_rule<csm::TubeSelectionRule>(g, "Idle");
  // An active tube rule without an edge set fails, as the end of this test shows. Being inactive
  // is what lets this one through.
  idle_rule->active(false);
  // A value other than the plain extent of 1, so a recomputed extent would show.
  idle_rule->extend(7.0);
  EXPECT_EQ(update_text(g, idle), "");
  EXPECT_TRUE(idle_rule->rule_uptodate());
  EXPECT_EQ(idle_rule->extend(), 7.0);
  // A plain cylinder: extent 1; a relative one: over every shell of the model.
  auto [cyl, cyl_rule] = add_rule<csm::CylindricalSelectionRule>(g, "Cyl");
  EXPECT_EQ(update_text(g, cyl), "");
  EXPECT_EQ(cyl_rule->extend(), 1.0);
  EXPECT_TRUE(cyl_rule->rule_uptodate());
  auto [rel, rel_rule] = add_rule<csm::SphericalSelectionRule>(g, "Rel");
  rel_rule->relative_rule_type(true);
  EXPECT_EQ(update_text(g, rel), "");
  // The farthest shell centre is (1.5, 1.5), and its distance from (0, 0) is the square root of
  // 2.25 + 2.25, about 2.121.
  EXPECT_DOUBLE_EQ(rel_rule->extend(), std::sqrt(1.5 * 1.5 * 2));
  // The parallel rule's plane follows its point and direction.
  auto [par, par_rule] = add_rule<csm::ParallelSelectionRule>(g, "Par");
  par_rule->filter_point({1, 2, 3});
  // The direction has length 2 so that the test also covers normalising: the plane's normal must
  // come out as (0, 1, 0). The point (9, 5, 9) then lies 5 - 2 = 3 above the plane through (1, 2,
  // 3), and without normalising the distance would not be 3.
  par_rule->filter_direction({0, 2, 0});
  EXPECT_EQ(update_text(g, par), "");
  EXPECT_EQ(par_rule->plane().normal(), Vector3(0, 1, 0));
  EXPECT_DOUBLE_EQ(par_rule->plane().signed_distance({9, 5, 9}), 3.0);
  // Not a rule.
  EXPECT_EQ(update_text(g, p.oriented_selection_set), "Vertex provided is not an element-rule!");
  auto [tube, tube_rule] = add_rule<csm::TubeSelectionRule>(g, "T");
  EXPECT_EQ(update_text(g, tube),
            "Assertion 'get_edge_set( graph_, vd_ ).second' failed. Tube Selection Rule T has no edge set assigned.");
  // The failed update must not set the flag, or the next call would skip the check and hide the
  // missing edge set.
  EXPECT_FALSE(tube_rule->rule_uptodate());
}

// One rule is taken through its checks step by step. This works because each failed update leaves
// it out of date, so the next call starts the checks again.
TEST(RuleUpdate, VariableOffsetDirectionAndPreparation) {
  Plate p = fx::make_plate();
  auto& g = p.graph;
  auto [vd, rule] = add_rule<csm::VariableOffsetSelectionRule>(g, "V");
  rule->direction({0, 0, 0});
  EXPECT_EQ(update_text(g, vd),
            "Assertion 'tvmet::norm2( graph_[vd_].get<VariableOffsetSelectionRule>()->direction()) > 0.' failed. "
            "Variable Offset Rule V has no valid direction.");
  // The direction is still zero here. Measuring along the edge lifts the need for one, and the
  // next error therefore comes from a later step.
  rule->distance_along_edge(true);
  // Past the direction check the preparation runs and needs an edge set.
  EXPECT_EQ(update_text(g, vd), "Assertion 'found' failed. Update of rule V aborted, no EdgeSet specified.");
  fx::link_edge_set(g, vd, fx::add_edge_set(g, {p.node(0, 0), p.node(1, 0), p.node(2, 0)}));
  // The column is 0.7 at both ends of the table, so interpolation gives 0.7 wherever between 0 and
  // 2 the offsets are taken.
  fx::link_column(g, vd, fx::add_line_table(g, {0, 2}, {{"R", {0.7, 0.7}}}), "R", Column::OFFSET);
  EXPECT_EQ(update_text(g, vd), "");
  EXPECT_TRUE(rule->rule_uptodate());
  // Three nodes in a row give two offsets, one fewer than the nodes.
  EXPECT_EQ(rule->offsets(), std::vector<double>(2, 0.7));
  EXPECT_EQ(rule->height(), 0.0);
}

/// A CAD rule with a virtual geometry over a CAD geometry of offset 0.25.
struct CadRule {
  Plate p = fx::make_plate();
  // This refers into the plate above, so the plate must stay declared before it. A copy of the
  // struct would still refer to the graph of its source.
  csm::ModelGraph& g = p.graph;
  Vd vd;
  boost::shared_ptr<csm::CADSelectionRule> rule;
  fx::VirtualGeometryLink geometry;
  // Passing false gives a virtual geometry for which no CAD geometry can be found, while its link
  // to the rule stays in place.
  explicit CadRule(bool linked_to_cad = true) {
    std::tie(vd, rule) = add_rule<csm::CADSelectionRule>(g, "CAD");
    geometry = fx::add_virtual_geometry(g, fx::rectangle(0, 1, 0, 1), linked_to_cad ? "Part" : "", 0.25);
    orvo::graph::add_edge(g, vd, geometry.virtual_geometry, edge_base::CAD_RULE_VIRTUAL_GEOMETRY, false, false);
  }
};

TEST(RuleUpdate, CadCaptureTolerances) {
  struct Case {
    double pos, neg;
    bool passes;
  };
  // The test is pos >= -neg. For 0.4 / -0.5 that is 0.4 >= 0.5 and fails; 0.5 / -0.5 is the
  // boundary and passes; 1.0 / 0.5 compares 1.0 with -0.5 and passes.
  for (const auto& c : std::vector<Case>{{0.4, -0.5, false}, {0.5, -0.5, true}, {0.0, 0.0, true}, {1.0, 0.5, true}}) {
    SCOPED_TRACE(std::to_string(c.pos) + " / " + std::to_string(c.neg));
    CadRule f;
    f.rule->use_defaults(false);
    f.rule->pos_capture_tolerance(c.pos);
    f.rule->neg_capture_tolerance(c.neg);
    EXPECT_EQ(update_text(f.g, f.vd),
              c.passes ? "" : "Assertion 'pos_tol >= -1.*neg_tol' failed. Positive and negative capture tolerances of "
                              "CAD Rule CAD intersect.");
  }
  CadRule f;
  // The same 0.4 / -0.5 pair that fails above passes with defaults on, because all three
  // tolerances are replaced by the CAD geometry's offset of 0.25.
  f.rule->use_defaults(true);
  f.rule->pos_capture_tolerance(0.4);
  f.rule->neg_capture_tolerance(-0.5);
  EXPECT_EQ(update_text(f.g, f.vd), "");
  EXPECT_EQ(f.rule->in_plane_capture_tolerance(), 0.25);
  EXPECT_EQ(f.rule->neg_capture_tolerance(), 0.25);
  EXPECT_EQ(f.rule->pos_capture_tolerance(), 0.25);

  CadRule normal;
  normal.rule->use_defaults(false);
  // The zero normal is rejected with the projection normal switched on, so the switch is set
  // together with the bad value.
  normal.rule->use_projection_normal(true);
  normal.rule->projection_normal({0, 0, 0});
  EXPECT_EQ(update_text(normal.g, normal.vd),
            "Assertion 'tvmet::norm2( graph_[vd_].get<CADSelectionRule>()->projection_normal() ) > 0.' failed. "
            "Projection normal of CAD Rule CAD is not defined.");
}

TEST(RuleUpdate, CadRuleWithoutGeometries) {
  CadRule unlinked(false);
  unlinked.rule->use_defaults(true);
  // A value different from the 0.25 default, so the check after the failure can tell that the
  // tolerance was left untouched.
  unlinked.rule->in_plane_capture_tolerance(0.125);
  EXPECT_EQ(update_text(unlinked.g, unlinked.vd),
            "CAD Rule CAD uses default capture tolerances but its virtual geometry is not linked to a CAD Geometry.");
  EXPECT_EQ(unlinked.rule->in_plane_capture_tolerance(), 0.125);
  EXPECT_FALSE(unlinked.rule->rule_uptodate());

  CadRule bare;
  // Unlike the unlinked rule above, this one loses the virtual geometry itself, which gives a
  // different error.
  boost::remove_edge(bare.vd, bare.geometry.virtual_geometry, bare.g);
  EXPECT_EQ(update_text(bare.g, bare.vd),
            "Assertion 'get_synthetic_shape( graph_, vd_ ).second' failed. CAD Rule CAD has no geometry assigned.");
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { filter::get_synthetic_shape(bare.g, bare.geometry.virtual_geometry); }),
            "Assertion 'graph_[rule_vd_].template is<CADSelectionRule>()' failed. get_synthetic_shape: Vertex is not a "
            "CAD rule.");
}

// The last argument chooses between a strict and a lenient lookup. With true, references into
// different geometries or no geometry at all raise an error; with false, the call returns the
// first geometry, or false with the null vertex when there is none.
TEST(VirtualGeometryLink, TheCadGeometryOfItsReferences) {
  CadRule f;
  auto& g = f.g;
  const Vd vg = f.geometry.virtual_geometry;
  EXPECT_EQ(csm::virtual_geometry::cad_geometry_vd(g, vg, true), std::make_pair(true, f.geometry.cad_geometry));
  // A second reference into another geometry.
  const Vd other = fx::add_entity(g, boost::make_shared<csm::CADGeometry>("Other"));
  auto ref = boost::make_shared<csm::CADReference>("Ref2");
  // The test adds no edge between this reference and the second geometry. The first part of the
  // path is what names it.
  ref->path("Other/Solid1/Face3");
  orvo::graph::add_edge(g, vg, fx::add_entity(g, ref), edge_base::VIRTUAL_GEOMETRY_CAD_REFERENCE, false, false);
  // The lenient lookup still returns the first geometry although the references now disagree.
  EXPECT_EQ(csm::virtual_geometry::cad_geometry_vd(g, vg, false), std::make_pair(true, f.geometry.cad_geometry));
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { csm::virtual_geometry::cad_geometry_vd(g, vg, true); }),
            "Virtual Geometry VirtualGeometry is linked to shapes of different CAD Geometries.\n CAD Reference:\n"
            "Part/Face1\nOther/Solid1/Face3\n");
  (void)other;
  CadRule unlinked(false);
  EXPECT_EQ(csm::virtual_geometry::cad_geometry_vd(unlinked.g, unlinked.geometry.virtual_geometry, false),
            std::make_pair(false, csm::null_vertex));
  EXPECT_EQ(thrown_text<orvo::runtime_error>(
                [&] { csm::virtual_geometry::cad_geometry_vd(unlinked.g, unlinked.geometry.virtual_geometry, true); }),
            "virtual_geometry::cad_geometry_vd - VirtualGeometry VirtualGeometry is not linked to a CAD Geometry.");
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { csm::virtual_geometry::cad_geometry_vd(g, f.vd, false); }),
            "Assertion 'graph_[vcg_vd_].template is<VirtualGeometry>()' failed. cad_geometry_vd: Vertex provided is not "
            "a VirtualGeometry.");
}

TEST(RulesFilter, RecordsInactiveRulesAndErrors) {
  Plate p = fx::make_plate();
  auto& g = p.graph;
  const Vd mp = p.modeling_plies[0];
  auto [sph, sph_rule] = add_rule<csm::SphericalSelectionRule>(g, "S");
  sph_rule->filter_point({0.5, 0.5, 0});
  sph_rule->radius(0.1);
  auto [par, par_rule] = add_rule<csm::ParallelSelectionRule>(g, "P");
  auto [cut, cut_rule] = add_rule<csm::CutoffSelectionRule>(g, "C");
  fx::link_rule(g, mp, sph);
  // The cut-off rule is linked between the other two and yields no record, so two records come
  // back for three links, in link order.
  fx::link_rule(g, mp, cut);
  // This link carries its own values, and its record has the flag set and holds them. The sphere's
  // link has none, so its record has the flag unset and zeros.
  fx::link_rule(g, mp, par, true, {-1.0, 5.0});
  const auto records = filter::get_selection_rules(g, mp, {});
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], (filter::SelectionRuleRecord{sph, false, {{0, 0}}, 1.0}));
  EXPECT_EQ(records[1], (filter::SelectionRuleRecord{par, true, {{-1.0, 5.0}}, 1.0}));

  std::vector<bool> bits(4, true);
  // The bits start as all true and the filter clears those that fail. With no records it must
  // leave them alone.
  filter::selection_rules_filter(g, {}, p.elements, mp, bits);
  EXPECT_EQ(bits, std::vector<bool>(4, true));
  sph_rule->active(false);
  // With the sphere inactive, just the parallel rule can clear bits, and it passes all four
  // shells.
  filter::selection_rules_filter(g, records, p.elements, mp, bits);
  EXPECT_EQ(bits, std::vector<bool>(4, true));
  sph_rule->active(true);
  // The sphere sits on the centre of element 0. The other centres are 1 or about 1.414 away, far
  // outside its radius of 0.1.
  filter::selection_rules_filter(g, records, p.elements, mp, bits);
  EXPECT_EQ(bits, (std::vector<bool>{true, false, false, false}));

  // One failing candidate: the others are still decided, then its message.
  const std::vector<Vd> candidates = {p.elements[0], p.nodes[0], p.elements[1], p.elements[3]};
  std::vector<bool> four(4, true);
  EXPECT_EQ(thrown_text<orvo::runtime_error>(
                [&] { filter::selection_rules_filter(g, records, candidates, mp, four); }),
            "SphericalSelectionRule: Provided Vertex is not an element!");
  // The failing candidate keeps its starting value of true, while elements 1 and 3 after it are
  // still cleared. The error is thus raised after the whole list has been handled, and the bits
  // are usable even though the call throws.
  EXPECT_EQ(four, (std::vector<bool>{true, true, false, false}));
}

TEST(RulesFilter, EdgeSelectionKeepsTheOrderOfPassingEdges) {
  Plate p = fx::make_plate();
  auto& g = p.graph;
  std::vector<csm::EdgeDesc> edges, out;
  csm::oriented_selection_set::element_edges_of_sequence_entity(g, p.modeling_plies[0], edges);
  ASSERT_EQ(edges.size(), 4u);
  // Without rules, the edges must come out complete and in the same order.
  csm::oriented_selection_set::edge_selection(g, {}, edges, csm::null_vertex, out);
  EXPECT_EQ(out, edges);
  auto [sph, sph_rule] = add_rule<csm::SphericalSelectionRule>(g, "S");
  sph_rule->filter_point({1.0, 1.0, 0});
  sph_rule->radius(1.0);
  // The link's own radius of 0.75 takes the place of the rule's radius of 1.0.
  fx::link_rule(g, p.modeling_plies[0], sph, true, {0.75, 0});
  out.clear();
  csm::oriented_selection_set::element_edges_of_sequence_entity(g, p.modeling_plies[0], out);
  EXPECT_EQ(out, edges);  // every centre is 0.707 from (1, 1): all inside 0.75
  sph_rule->filter_point({0.5, 0.5, 0});
  // The rule now excludes what it covers. Element 0 is at distance 0 and drops out, while the
  // others are at least 1.0 away, beyond the link's radius of 0.75, and stay in their old order.
  sph_rule->include_rule_type(false);
  out.clear();
  csm::oriented_selection_set::element_edges_of_sequence_entity(g, p.modeling_plies[0], out);
  EXPECT_EQ(out, (std::vector<csm::EdgeDesc>{edges[1], edges[2], edges[3]}));
}

/// A plate with a second set over elements 0 and 1 linked to the ply.
Plate two_set_plate(bool interface_layer = false) {
  PlateOptions o;
  o.second_set = true;
  o.second_set_elements = {0, 1};
  o.plies = {fx::PlyLayout{}};
  o.plies[0].sets = 3;
  o.interface_layer = interface_layer;
  return fx::make_plate(o);
}

// While the ply is out of date its rules are ignored; once it is marked up to date the sphere
// takes effect. The same calls are made in both states, so the flag accounts for the difference.
TEST(SequenceEntityElements, RulesApplyToUpToDateModelingPliesOnly) {
  Plate p = two_set_plate(true);
  auto& g = p.graph;
  const Vd mp = p.modeling_plies[0];
  // A plain pointer into the entity held by the graph, used to set the flag halfway through the
  // test.
  auto* ply = g[mp].get_raw<csm::ModelingPly>();
  auto [sph, sph_rule] = add_rule<csm::SphericalSelectionRule>(g, "S");
  sph_rule->filter_point({0.5, 0.5, 0});
  sph_rule->radius(1.2);  // keeps elements 0, 1 and 2 (centres 0, 1 and 1 away)
  fx::link_rule(g, mp, sph);
  fx::link_rule(g, p.interface_layer, sph);

  std::vector<Vd> listed;
  // The iterator form walks set by set, so elements 0 and 1, which belong to both sets, are listed
  // twice: 4 + 2 = 6 entries.
  csm::oriented_selection_set::elements_attached_to_sequence_entity(g, mp, std::back_inserter(listed));
  EXPECT_EQ(listed, (std::vector<Vd>{p.elements[0], p.elements[1], p.elements[2], p.elements[3], p.elements[0],
                                     p.elements[1]}));
  // The stray value shows that a successful call empties the set before filling it. The returned
  // count is that of distinct elements, 4 instead of 6.
  boost::unordered_set<std::size_t> set{999};
  EXPECT_EQ(csm::oriented_selection_set::elements_attached_to_sequence_entity_uset(g, mp, set), 4u);
  EXPECT_EQ(set.count(999), 0u);

  ply->modeling_ply_uptodate(true);
  listed.clear();
  csm::oriented_selection_set::elements_attached_to_sequence_entity(g, mp, std::back_inserter(listed));
  // Element 3 is about 1.414 from the sphere's centre and falls outside 1.2. The size check that
  // follows also proves that filtering leaves no duplicates, which the comparison of sets alone
  // would not show.
  EXPECT_EQ(std::set<Vd>(listed.begin(), listed.end()), (std::set<Vd>{p.elements[0], p.elements[1], p.elements[2]}));
  EXPECT_EQ(listed.size(), 3u);
  std::set<Vd> ordered;
  // An inserting iterator on a std::set has to work as well as one that appends to a vector.
  csm::oriented_selection_set::elements_attached_to_sequence_entity(g, mp, std::inserter(ordered, ordered.end()));
  EXPECT_EQ(ordered, (std::set<Vd>{p.elements[0], p.elements[1], p.elements[2]}));
  EXPECT_EQ(csm::oriented_selection_set::elements_attached_to_sequence_entity_uset(g, mp, set), 3u);
  EXPECT_EQ(csm::sequence_entity::elements(g, mp, set), 3u);
  std::vector<Vd> vec;
  EXPECT_EQ(csm::sequence_entity::elements(g, mp, vec), 3u);

  // The interface layer ignores its rules.
  EXPECT_EQ(csm::oriented_selection_set::elements_attached_to_sequence_entity_uset(g, p.interface_layer, set), 4u);
}

TEST(SequenceEntityElements, EdgeCasesAndErrors) {
  Plate p = fx::make_plate();
  auto& g = p.graph;
  // A ply without any selection set is valid input and gives an empty result, not an error.
  const Vd lonely = fx::add_entity(g, boost::make_shared<csm::ModelingPly>("Lonely"));
  std::vector<Vd> listed;
  csm::oriented_selection_set::elements_attached_to_sequence_entity(g, lonely, std::back_inserter(listed));
  EXPECT_TRUE(listed.empty());
  boost::unordered_set<std::size_t> set;
  EXPECT_EQ(csm::oriented_selection_set::elements_attached_to_sequence_entity_uset(g, lonely, set), 0u);

  // Up to date with only a cut-off rule: every layered element of its sets.
  auto [cut, cut_rule] = add_rule<csm::CutoffSelectionRule>(g, "C");
  // Cut-off rules do not take part in choosing elements, so all four shells remain even though the
  // ply is up to date and has a rule linked.
  orvo::graph::add_edge(g, p.modeling_plies[0], cut, edge_base::OSS_RULE, false, false);
  g[p.modeling_plies[0]].get<csm::ModelingPly>()->modeling_ply_uptodate(true);
  EXPECT_EQ(csm::oriented_selection_set::elements_attached_to_sequence_entity_uset(g, p.modeling_plies[0], set), 4u);

  const std::string text =
      "Assertion 'graph_[mp_vd_].template is<SequenceEntity>()' failed. Failed to evaluate elements attached to "
      "Sequence Entity: Invalid vertex given, expecting Sequence Entity.";
  const Vd rosette = fx::add_entity(g, boost::make_shared<csm::Rosette>("R"));
  set = {7};
  // Three kinds of vertex that are not sequence entities. The selection set is the closest to a
  // valid argument, since it supplies elements to plies, but it is rejected as well.
  for (const Vd bad : {rosette, p.elements[0], p.oriented_selection_set}) {
    EXPECT_EQ(thrown_text<orvo::assertion_error>([&] {
                csm::oriented_selection_set::elements_attached_to_sequence_entity(g, bad, std::back_inserter(listed));
              }),
              text);
    EXPECT_EQ(thrown_text<orvo::assertion_error>(
                  [&] { csm::oriented_selection_set::elements_attached_to_sequence_entity_uset(g, bad, set); }),
              text);
  }
  EXPECT_EQ(set.size(), 1u);  // not cleared before the check
}

// Members come back in the order in which they were linked, not in the order in which the plies
// were created: ply 1 is linked first and so is listed first.
TEST(ModelingGroup, MembersOverTheirOwnEdges) {
  PlateOptions options;
  options.plies = {fx::PlyLayout{}, fx::PlyLayout{}};
  Plate p = fx::make_plate(options);
  auto& g = p.graph;
  const Vd group = fx::add_entity(g, boost::make_shared<csm::ModelingGroup>("G"));
  EXPECT_TRUE(csm::modeling_group::sequence_entities(g, group).empty());
  orvo::graph::add_edge(g, group, p.modeling_plies[1], edge_base::MODELING_GROUP_SEQUENCE, false, false);
  // An edge of another kind, placed between the two member edges. Its target must not appear in
  // the result.
  orvo::graph::add_edge(g, group, p.element_set, edge_base::OSS_ELEMENT_SET, false, false);
  orvo::graph::add_edge(g, group, p.modeling_plies[0], edge_base::MODELING_GROUP_SEQUENCE, false, false);
  EXPECT_EQ(csm::modeling_group::sequence_entities(g, group),
            (std::vector<Vd>{p.modeling_plies[1], p.modeling_plies[0]}));
  EXPECT_EQ(thrown_text<orvo::assertion_error>([&] { csm::modeling_group::sequence_entities(g, p.modeling_plies[0]); }),
            "Assertion 'graph_[mg_vd_].template is<ModelingGroup>()' failed. sequence_entities: Vertex is not of type "
            "ModelingGroup!");
}

}  // namespace
