/*
 * Checks the cut-off heights that geometry and taper rules give to the elements or nodes of small
 * plate models. A test builds a plate graph, adds a rule vertex and links it to what the rule
 * reads, such as a geometry, an edge set or table columns. Parallel arrays of entities,
 * thicknesses and straights then go to the calculation, which merges its heights into a vector of
 * start values. The links have to be in place before the calculation, since it finds its input
 * through the graph.
 */
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <boost/unordered_map.hpp>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "orvo/linalg/straight3d.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/element_selection_rule.hpp"
#include "tamrel/src/csm/cutoff_rules.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/fixtures/rule_builders.hpp"
#include "tests/support/thrown_text.hpp"
#include "vexa/cpp/kest/vexa/oss_update_instances.hpp"

namespace {

namespace csm = tamrel::csm;
namespace rule = tamrel::csm::element_selection_rule_filter::cutoff_selection_rule;
using csm::CutoffSelectionRule;
using csm::entity_base;
using kest::fixtures::Plate;
using kest::fixtures::Vd;
using kest::test_support::thrown_text;
using orvo::linalg::Vector3;
using FlagMap = boost::unordered_map<std::size_t, bool>;
using NodalMap = boost::unordered_map<std::size_t, Vector3>;

// As a start value it means that nothing has cut the entity yet; as an expected height, that the
// rule leaves it uncut.
const double inf = std::numeric_limits<double>::infinity();

// Returns the rule held by the graph itself, so setters called on the result change what the next
// calculation sees. The vertex must be a cut-off rule.
CutoffSelectionRule& rule_at(csm::ModelGraph& g, Vd vd) { return *g[vd].get_raw<CutoffSelectionRule>(); }

// The rule is named "Cut" because the template test looks for that name in the error text.
Vd add_rule(csm::ModelGraph& g, entity_base::cutoff_rule_type kind) {
  auto r = boost::make_shared<CutoffSelectionRule>("Cut");
  r->cutoff_rule_type(kind);
  return kest::fixtures::add_entity(g, r);
}

/// The cut-off values of the plate's elements along +z from their centres.
struct Lines {
  // Entry i of the three vectors describes one entity, so they must keep the same length; the
  // calculation raises on a mismatch. The nodal tests fill them with nodes instead of elements.
  std::vector<Vd> elements;
  std::vector<double> thicknesses;
  std::vector<orvo::straight3D> straights;
};
Lines lines_of(const Plate& p) {
  Lines l;
  for (const Vd el : p.elements) {
    l.elements.push_back(el);
    // Larger than the finite taper heights expected here, so an entity that no taper reaches
    // stands out by its value of 10.
    l.thicknesses.push_back(10.0);
    l.straights.emplace_back(csm::element::center(p.graph, el), Vector3::UnitZ());
  }
  return l;
}

// Takes the start values by copy and returns the merged ones, so the caller's vector stays as it
// was. The rule is evaluated for the first modeling ply with empty flag and direction maps; the
// attached-plies test needs both maps and another ply, and calls the calculation itself.
std::vector<double> cut(const Plate& p, Vd r, const Lines& l, std::vector<double> w, bool nodal = false) {
  rule::calculate_cut_off_rule(p.graph, r, p.modeling_plies[0], l.elements, l.thicknesses, l.straights, FlagMap{},
                               NodalMap{}, nodal, w);
  return w;
}

// The smallest positive distance wins, and only without one does the largest non-positive distance
// count. The offset is added before the sign is judged: -1.0 + 1.5 = 0.5 is a positive candidate.
// The start value competes too: 1.0 holds against 2.0, -3.0 gives way to it, and 0.0 stays.
TEST(GeometryCutoff, MergeOfIntersectionDistances) {
  struct Case {
    const char* name;
    std::vector<double> planes;  ///< heights of planes over the whole plate
    double offset;
    double start;
    double expected;
  };
  const std::vector<Case> cases = {
      {"smallest positive", {5.0, 3.0}, 0.0, inf, 3.0},
      {"largest non-positive", {-2.0, -0.5}, 0.0, inf, -0.5},
      {"a positive one wins over non-positive ones", {4.0, -1.0}, 0.0, inf, 4.0},
      {"the offset comes first", {-1.0}, 1.5, inf, 0.5},
      {"an exact 0 stays against a later positive distance", {2.0}, 0.0, 0.0, 0.0},
      {"a second rule merges into the first's value", {2.0}, 0.0, 1.0, 1.0},
      {"a negative value gives way to a positive one", {2.0}, 0.0, -3.0, 2.0},
      {"no intersection", {}, 0.0, inf, inf},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Plate p = kest::fixtures::make_plate();
    auto& g = p.graph;
    kest::fixtures::Polygons triangles;
    for (const double z : c.planes)
      for (const auto& t : kest::fixtures::rectangle(-1, 3, -1, 3, z)) triangles.push_back(t);
    // A plane beside the plate that no line meets.
    for (const auto& t : kest::fixtures::rectangle(10, 11, 10, 11, 1.0)) triangles.push_back(t);
    // All planes form one geometry, so their distances compete within a single rule evaluation.
    const Vd geometry = kest::fixtures::add_virtual_geometry(g, triangles).virtual_geometry;
    const Vd r = add_rule(g, entity_base::GEOMETRY);
    rule_at(g, r).offset(c.offset);
    orvo::graph::add_edge(g, r, geometry, csm::edge_base::CUTOFF_RULE_GEOMETRY, false, false);
    const Lines l = lines_of(p);
    // The planes reach past the plate on every side, so each element's line meets all of them and
    // every entry must have the same value.
    for (const double w : cut(p, r, l, std::vector<double>(l.elements.size(), c.start))) EXPECT_EQ(w, c.expected);
  }
}

// Several calls are wrong in more than one way, so the message that comes out also shows which
// check runs first.
TEST(GeometryCutoff, ChecksComeBeforeAnyValueIsWritten) {
  Plate p = kest::fixtures::make_plate();
  auto& g = p.graph;
  const Lines l = lines_of(p);
  const std::vector<double> start(l.elements.size(), inf);
  const Vd geometry_rule = add_rule(g, entity_base::GEOMETRY);
  const Vd taper_rule = add_rule(g, entity_base::TAPER);
  // A kind the calculation does not know. With it, the two length errors below still come out
  // first, so the lengths are checked before the kind.
  const Vd unknown = add_rule(g, static_cast<entity_base::cutoff_rule_type>(3));
  // The start vector is passed by copy, so each call begins with fresh values and only the error
  // text is compared.
  auto text = [&](Vd r, Vd ply, const Lines& lines, std::vector<double> w) {
    return thrown_text<orvo::runtime_error>([&] {
      rule::calculate_cut_off_rule(g, r, ply, lines.elements, lines.thicknesses, lines.straights, FlagMap{},
                                   NodalMap{}, false, w);
    });
  };
  Lines short_lines = l;
  short_lines.straights.pop_back();
  EXPECT_NE(text(unknown, p.modeling_plies[0], short_lines, start).find("Number of entities and straights mismatch!"),
            std::string::npos);
  EXPECT_NE(text(unknown, p.modeling_plies[0], l, {1.0}).find("Number of entities and cutoff_vec mismatch!"),
            std::string::npos);
  EXPECT_EQ(text(unknown, p.modeling_plies[0], l, start), "unknown cutoff rule type");
  // The element set given as ply goes unreported here, because the missing geometry raises first;
  // the taper rule below does reject the same argument.
  EXPECT_EQ(text(geometry_rule, p.element_set, l, start), "No geometry attached to the given cutoff-rule!");
  EXPECT_NE(text(taper_rule, p.element_set, l, start).find("calculate_cut_off_rule: Vertex is not of type ModelingPly!"),
            std::string::npos);
  // The thickness vector is shortened while the straights keep their length, so the earlier length
  // check passes and the taper rule's own one raises.
  Lines thin = l;
  thin.thicknesses.pop_back();
  EXPECT_NE(text(taper_rule, p.modeling_plies[0], thin, start).find("Number of entities and thickness_vec mismatch!"),
            std::string::npos);
  EXPECT_NE(text(p.element_set, p.modeling_plies[0], l, start).find("Vertex is not of type CutoffSelectionRule!"),
            std::string::npos);
}

/// A strip of `n` unit shells along x whose taper edge set is its left
/// edge (x = 0); element k has its centre k + 0.5 away from it.
struct Strip {
  // The rule and the entities in the lines are vertices of this plate's graph and mean nothing
  // with another plate.
  Plate p;
  Vd rule = csm::null_vertex;
  Lines lines;
};
/// The same on a plate of any layout (nx by 1 cells): the rule cuts
/// modeling ply `cut_ply`; its edge set runs through the corner nodes of
/// these indices (empty: the left edge).
Strip taper_strip_on(const kest::fixtures::PlateOptions& options, std::size_t cut_ply, double angle, double offset,
                     CutoffSelectionRule::offset_type_enum type, std::vector<std::size_t> edge_nodes = {},
                     bool closed = false) {
  Strip s{kest::fixtures::make_plate(options), csm::null_vertex, {}};
  auto& g = s.p.graph;
  s.rule = add_rule(g, entity_base::TAPER);
  auto& r = rule_at(g, s.rule);
  r.angle(angle);
  r.offset(offset);
  r.offset_type(type);
  // The default for the strips; the attached-plies test switches the method after the strip is
  // built.
  r.offset_method(CutoffSelectionRule::laminate_stack);
  kest::fixtures::link_rule(g, s.p.modeling_plies[cut_ply], s.rule);
  // A row has nx + 1 nodes, so index nx + 1 is the node above node 0: with nx = 3 the left edge
  // runs from node 0 to node 4.
  if (edge_nodes.empty()) edge_nodes = {0, options.nx + 1};
  std::vector<Vd> chain;
  // The order of the indices is the order of the chain, so it decides which nodes are joined by a
  // segment.
  for (const std::size_t i : edge_nodes) chain.push_back(s.p.nodes.at(i));
  const Vd es = kest::fixtures::add_edge_set(g, chain, closed);
  kest::fixtures::link_edge_set(g, s.rule, es);
  s.lines = lines_of(s.p);
  return s;
}
// The rule cuts the first modeling ply. With two patches the element count doubles: n = 2 gives
// four elements, the last two on the patch that the edge set does not touch.
Strip taper_strip(std::size_t n, double angle, double offset, CutoffSelectionRule::offset_type_enum type,
                  bool two_patches = false) {
  kest::fixtures::PlateOptions options;
  options.nx = n;
  options.ny = 1;
  options.two_patches = two_patches;
  return taper_strip_on(options, 0, angle, offset, type);
}

// An out-of-plane offset is added to the height, an in-plane one is taken from the distance first.
// At 45 degrees and 0.5, the element 1.5 from the edge gets 1.5 + 0.5 = 2.0 in the first case and
// 1.5 - 0.5 = 1.0 in the second. At 90 degrees with an in-plane shift of 1.0, distance 0.5 lies
// within the shift and gives -inf, while 1.5 lies beyond and gives inf.
TEST(TaperCutoff, HeightsOfTheSurfaceRisingFromTheEdge) {
  using T = CutoffSelectionRule;
  struct Case {
    const char* name;
    double angle, offset;
    T::offset_type_enum type;
    std::vector<double> expected;  ///< elements at 0.5, 1.5, 2.5 from the edge
  };
  const std::vector<Case> cases = {
      {"45 degrees", 45.0, 0.0, T::out_of_plane, {0.5, 1.5, 2.5}},
      {"raised by the offset", 45.0, 0.5, T::out_of_plane, {1.0, 2.0, 3.0}},
      {"shifted in plane by the offset", 45.0, 0.5, T::in_plane, {0.0, 1.0, 2.0}},
      {"90 degrees: cut within the shift, uncut beyond", 90.0, 1.0, T::in_plane, {-inf, inf, inf}},
      {"0 degrees: the offset everywhere", 0.0, 0.3, T::out_of_plane, {0.3, 0.3, 0.3}},
      {"0 degrees in plane: the base", 0.0, 0.3, T::in_plane, {0.0, 0.0, 0.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Strip s = taper_strip(3, c.angle, c.offset, c.type);
    const auto w = cut(s.p, s.rule, s.lines, std::vector<double>(3, inf));
    for (std::size_t k = 0; k < 3; ++k) {
      // The difference of two equal infinities is NaN, which a tolerance cannot judge, so infinite
      // heights are compared exactly.
      if (std::isinf(c.expected[k]))
        EXPECT_EQ(w[k], c.expected[k]) << k;
      else
        EXPECT_NEAR(w[k], c.expected[k], 1e-12) << k;
    }
  }
}

TEST(TaperCutoff, UnreachedPatchKeepsItsThicknessAndTemplatesReadTheLink) {
  Strip s = taper_strip(2, 45.0, 0.0, CutoffSelectionRule::out_of_plane, true);
  auto w = cut(s.p, s.rule, s.lines, std::vector<double>(4, inf));
  EXPECT_NEAR(w[0], 0.5, 1e-12);
  EXPECT_EQ(w[2], 10.0);  // the second patch: base + thickness
  EXPECT_EQ(w[3], 10.0);

  // A template rule: offset 1 and 0 degrees from the link, not the rule's.
  Strip t = taper_strip(2, 45.0, 0.0, CutoffSelectionRule::out_of_plane);
  auto& g = t.p.graph;
  // The plain link goes first, leaving the template link as the only one between rule and ply.
  // Read from the rule itself, the heights would be 0.5 and 1.5 instead of 1.0 twice.
  boost::remove_edge(t.rule, t.p.modeling_plies[0], g);
  kest::fixtures::link_rule(g, t.p.modeling_plies[0], t.rule, true, {1.0, 0.0});
  w = cut(t.p, t.rule, t.lines, std::vector<double>(2, inf));
  EXPECT_EQ(w, (std::vector<double>{1.0, 1.0}));
  // The link stays a template link; only the kind changes, and that combination raises.
  rule_at(g, t.rule).cutoff_rule_type(entity_base::VARIABLE_TAPER);
  const std::string text = thrown_text<orvo::runtime_error>([&] { cut(t.p, t.rule, t.lines, {inf, inf}); });
  EXPECT_NE(text.find("Cannot evaluate rule Cut: Template Cutoff Rules are only supported for taper rule type with "
                      "offset method laminate stack."),
            std::string::npos)
      << text;
}

TEST(TaperCutoff, AnEntityListedTwiceTakesItsLastValueAndOneOffTheGraphKeepsItsOwn) {
  // Elements 0 and 1 lie 0.5 and 1.5 from the edge; 2 and 3 on the second
  // patch, which no front reaches. An entity listed twice holds the value
  // of its last place in both; an id that is no vertex of the graph keeps
  // its thickness.
  Strip s = taper_strip(2, 45.0, 0.0, CutoffSelectionRule::out_of_plane, true);
  const std::vector<Vd>& e = s.p.elements;
  // Vertices are plain indices, so a number past the vertex count belongs to no vertex.
  const Vd off_graph = num_vertices(s.p.graph) + 1000;
  Lines l;
  l.elements = {e[0], e[2], e[1], e[2], off_graph, e[0], e[3]};
  // Element 2 is listed with 6 and then 3, so both its places expect 3. Element 0 is listed with
  // 10 and 8, but the taper reaches it and both places expect 0.5.
  l.thicknesses = {10.0, 6.0, 10.0, 3.0, 4.0, 8.0, 10.0};
  // Default straights satisfy the length check; the expected heights follow from the elements'
  // distances to the edge set, not from these lines.
  l.straights.resize(l.elements.size());
  const auto w = cut(s.p, s.rule, l, std::vector<double>(l.elements.size(), inf));
  const std::vector<double> expected{0.5, 3.0, 1.5, 3.0, 4.0, 0.5, 10.0};
  for (std::size_t k = 0; k < w.size(); ++k) EXPECT_NEAR(w[k], expected[k], 1e-12) << k;
}

TEST(TaperCutoff, NodalFrontsCutEveryNodeByItsOwnDistance) {
  Strip s = taper_strip(2, 45.0, 0.0, CutoffSelectionRule::out_of_plane);
  Lines nodes;
  for (const Vd n : s.p.nodes) {
    nodes.elements.push_back(n);
    nodes.thicknesses.push_back(10.0);
    // The line starts at the node, so its x coordinate serves below as the expected height at 45
    // degrees: 0 on the edge, then 1 and 2.
    nodes.straights.emplace_back(s.p.graph[n].get_raw<csm::Node>()->coordinates(), Vector3::UnitZ());
  }
  const auto w = cut(s.p, s.rule, nodes, std::vector<double>(nodes.elements.size(), inf), true);
  for (std::size_t i = 0; i < nodes.elements.size(); ++i)
    EXPECT_NEAR(w[i], nodes.straights[i].point().x(), 1e-12) << i;  // the node's distance from x = 0
}

TEST(TaperCutoff, ClosedEdgeSetAlsoTapersFromItsClosingSegment) {
  // Four cells along x; the chain (0,0) -> (0,1) -> (4,1). Open, the top
  // edge is 0.5 from every centre; closed, the segment back from (4,1) to
  // (0,0) passes |k - 1.5| / sqrt(17) from centre k.
  kest::fixtures::PlateOptions options;
  options.nx = 4;
  options.ny = 1;
  // With five nodes in a row, index 5 is (0,1) and index 9 is (4,1).
  const std::vector<std::size_t> chain{0, 5, 9};
  for (const bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "closed" : "open");
    Strip s = taper_strip_on(options, 0, 45.0, 0.0, CutoffSelectionRule::out_of_plane, chain, closed);
    // The nearest segment decides. Centre 0 at (0.5, 0.5) is 0.5 from the left and top edges but
    // 1.5 / sqrt(17), about 0.36, from the closing segment, so closing the chain lowers its
    // height.
    const auto w = cut(s.p, s.rule, s.lines, std::vector<double>(4, inf));
    for (std::size_t k = 0; k < 4; ++k)
      EXPECT_NEAR(w[k], closed ? std::abs(k - 1.5) / std::sqrt(17.0) : 0.5, 1e-12) << k;
  }
}

TEST(TaperCutoff, AttachedPliesRaiseTheBaseByThePliesBelow) {
  // Four plies of 0.2, up to date; the rule cuts the third. Elements and
  // nodes lie 0.5, 1.5, 2.5 and 0, 1, 2, 3 from the edge: a 45 degree
  // taper adds that distance to the base.
  struct Case {
    const char* name;
    bool nodal;
    // A plain function pointer, so the lambdas assigned to it must not capture anything.
    void (*tamper)(Strip&);
    bool flag;  ///< the element flags the caller passes
    double base;
  };
  const auto none = [](Strip&) {};
  // Links the lowest ply to the rule as well. It then no longer counts as a ply below, and the
  // base drops from 0.4 to 0.2.
  const auto same_rule = [](Strip& s) { kest::fixtures::link_rule(s.p.graph, s.p.modeling_plies[0], s.rule); };
  const auto out_of_date = [](Strip& s) {
    s.p.graph[s.p.analysis_plies[1]].get_raw<csm::AnalysisPly>()->analysis_ply_uptodate(false);
  };
  // Clears the orientation on every element's edge to the second ply. A ply edge counts only where
  // its orientation equals the flag passed for the element: with true the first ply remains, with
  // false only the second, so the base is 0.2 both times.
  const auto flipped = [](Strip& s) {
    auto& g = s.p.graph;
    for (const Vd el : s.p.elements)
      for (auto [it, end] = out_edges(el, g); it != end; ++it)
        if (target(*it, g) == s.p.analysis_plies[1]) g[*it].get_raw<csm::ElemWisePlyProperty>()->orientation(false);
  };
  const std::vector<Case> cases = {
      {"plies 1 and 2 below; the cut ply and ply 4 above add nothing", false, none, true, 0.4},
      {"nodal: plies 1 and 2 below", true, none, true, 0.4},
      {"a ply of the same rule adds nothing", false, same_rule, true, 0.2},
      {"nodal: a ply of the same rule adds nothing", true, same_rule, true, 0.2},
      {"an out-of-date ply adds nothing", false, out_of_date, true, 0.2},
      {"nodal: an out-of-date ply adds nothing", true, out_of_date, true, 0.2},
      {"a ply edge whose flag differs adds nothing", false, flipped, true, 0.2},
      {"against the caller's flags only the flipped ply counts", false, flipped, false, 0.2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kest::fixtures::PlateOptions options;
    options.nx = 3;
    options.ny = 1;
    options.plies = {{0.0, 0}, {45.0, 0}, {90.0, 0}, {0.0, 0}};
    options.derived_plies = true;
    Strip s = taper_strip_on(options, 2, 45.0, 0.0, CutoffSelectionRule::out_of_plane);
    auto& g = s.p.graph;
    rule_at(g, s.rule).offset_method(CutoffSelectionRule::attached_plies);
    // Needed for the plies to count at all, since an out-of-date ply adds nothing to the base.
    for (const Vd ap : s.p.analysis_plies) g[ap].get_raw<csm::AnalysisPly>()->analysis_ply_uptodate(true);
    for (const Vd el : s.p.elements)
      for (auto [it, end] = out_edges(el, g); it != end; ++it)
        if (csm::ElemWisePlyProperty::is(g[*it].type())) {
          // Gives the four corners of the cell the ply's own thickness, so that the nodal cases
          // expect the same 0.2 per ply as the element cases.
          auto* property = g[*it].get_raw<csm::ElemWisePlyProperty>();
          property->node_thicknesses(std::vector<double>(4, property->thickness()));
        }
    // Has to follow the set-up above: marking all plies up to date afterwards would undo the
    // out-of-date case.
    c.tamper(s);

    Lines l = s.lines;
    std::vector<double> distance{0.5, 1.5, 2.5};
    FlagMap flags;
    NodalMap directions;
    if (c.nodal) {
      // Replaces the element lines by one line per node; the expected distances are then the
      // nodes' x coordinates, and each node gets a direction instead of an element flag.
      l = {};
      distance.clear();
      for (const Vd n : s.p.nodes) {
        const Vector3 x = g[n].get_raw<csm::Node>()->coordinates();
        l.elements.push_back(n);
        l.thicknesses.push_back(10.0);
        l.straights.emplace_back(x, Vector3::UnitZ());
        distance.push_back(x.x());
        directions[n] = Vector3::UnitZ();
      }
    } else {
      for (const Vd el : s.p.elements) flags[el] = c.flag;
    }
    std::vector<double> w(l.elements.size(), inf);
    rule::calculate_cut_off_rule(g, s.rule, s.p.modeling_plies[2], l.elements, l.thicknesses, l.straights, flags,
                                 directions, c.nodal, w);
    // With both plies below counting, the element at 1.5 expects 0.4 + 1.5 = 1.9.
    for (std::size_t k = 0; k < w.size(); ++k) EXPECT_NEAR(w[k], c.base + distance[k], 1e-12) << k;
  }
}

TEST(TaperCutoff, VariableTaperLookUpFailureNamesTheDistance) {
  Strip s = taper_strip(2, 45.0, 0.0, CutoffSelectionRule::out_of_plane);
  auto& g = s.p.graph;
  auto& r = rule_at(g, s.rule);
  r.cutoff_rule_type(entity_base::VARIABLE_TAPER);
  // The look-up distance is measured along y from the origin: the centres lie at y = 0.5 and the
  // origin at 0.1, which gives the 0.4 named in the error text.
  r.distance_type(CutoffSelectionRule::along_direction);
  r.direction(Vector3::UnitY());
  r.origin(Vector3(0.0, 0.1, 0.0));
  // A table is constant beyond its ends; a zero direction (set after its
  // check) leaves it without a value anywhere.
  const Vd table = kest::fixtures::add_line_table(g, {0.0, 1.0}, {{"O", {0.0, 0.0}}, {"A", {45.0, 45.0}}});
  g[table].get_raw<csm::LookUpTable1D>()->direction(Vector3::Zero());
  // The rule takes its offset from column O and its angle from column A; the failure is reported
  // for O.
  kest::fixtures::link_column(g, s.rule, table, "O", csm::LookUpTableColumnProperty::OFFSET);
  kest::fixtures::link_column(g, s.rule, table, "A", csm::LookUpTableColumnProperty::ANGLE_1);
  const std::vector<double> start{inf, inf};
  std::vector<double> w = start;
  const std::string text = thrown_text<orvo::runtime_error>([&] {
    // Called directly rather than through the copying helper, so that a value written before the
    // error would show in the comparison with the start values.
    rule::calculate_cut_off_rule(g, s.rule, s.p.modeling_plies[0], s.lines.elements, s.lines.thicknesses,
                                 s.lines.straights, FlagMap{}, NodalMap{}, false, w);
  });
  EXPECT_NE(text.find("Failed to interpolate O value at d=0.40000000000000002 in Table"), std::string::npos) << text;
  EXPECT_EQ(w, start);
}

// The vectors a and b hold the start and end points of the segments. The origin projects to x = 3
// inside the middle segment, which gets 0; the outer values equal the signed distances to x = 0
// and x = 6. Reversing the direction flips the signs.
TEST(TaperCutoff, AlongEdgeDistancesAndTheCandidateMerge) {
  // Three segments of length 2 along x, the origin nearest the middle one.
  const std::vector<Vector3> a{{0, 0, 0}, {2, 0, 0}, {4, 0, 0}}, b{{2, 0, 0}, {4, 0, 0}, {6, 0, 0}};
  EXPECT_EQ(rule::along_edge_distances(a, b, {3, 1, 0}, Vector3::UnitX(), "R"), (std::vector<double>{-3, 0, 3}));
  EXPECT_EQ(rule::along_edge_distances(a, b, {3, 1, 0}, -Vector3::UnitX(), "R"), (std::vector<double>{3, 0, -3}));
  EXPECT_NE(thrown_text<orvo::runtime_error>([] { rule::along_edge_distances({}, {}, Vector3::Zero(), Vector3::UnitX(), "R"); })
                .find("Evaluation of Variable Cutoff Rule R failed."),
            std::string::npos);

  struct Case {
    std::vector<double> candidates;
    double start, expected;
  };
  // The lowest value wins whatever its sign, the start value included: -1.0 beats 3.0, and a start
  // of -4.0 holds against 2.0. The geometry merge differs, as there a positive distance beats a
  // negative one.
  for (const auto& c : std::vector<Case>{{{5.0, -1.0, 3.0}, inf, -1.0}, {{5.0, 3.0}, inf, 3.0}, {{2.0}, -4.0, -4.0}}) {
    double w = c.start;
    rule::detail::merge_taper_candidates(c.candidates, w);
    EXPECT_EQ(w, c.expected);
  }
}

}  // namespace
