// Laminate arrays of the model's mesh query: thickness, area, price,
// weight, volume, offset, centres of gravity, ply offsets, directions and
// angles, for the laminate and for one named ply.

#include <gtest/gtest.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/make_shared.hpp>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/draping.hpp"
#include "tamrel/csm/elements.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/ply_material.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/csm/clear_vertices.hpp"
#include "tamrel/src/csm/csm_mesh_query.hpp"
#include "tamrel/src/csm/graph_add.hpp"
#include "tests/fixtures/mesh_builders.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/support/thrown_text.hpp"
#include "vexa/cpp/kest/vexa/graph_core_instances.hpp"
#include "vexa/cpp/kest/vexa/mesh_query_instances.hpp"
#include "vexa/cpp/kest/vexa/result_query_instances.hpp"

namespace {

namespace csm = tamrel::csm;
using csm::ModelGraph;
using E = csm::entity_base;
using kest::fixtures::add_element;
using kest::fixtures::add_node;
using kest::fixtures::make_plate;
using kest::fixtures::Plate;
using kest::fixtures::PlateOptions;
using kest::fixtures::PlyLayout;
using kest::fixtures::Vd;
using kest::test_support::thrown_text;
using orvo::linalg::Vector3;

// Stands for "no value" in the expected arrays. NaN never equals itself, so every comparison with
// it has to go through same(), which accepts only a NaN when a NaN is wanted.
const double nan = std::numeric_limits<double>::quiet_NaN();
const Vector3 nan3(nan, nan, nan);

// The tests fill this aggregate by position, so the order of the fields is part of how it is used:
// {"cog", {}, "nodal"} leaves the entity empty and sets the position. An empty entity asks for the
// laminate, a set one for that ply or other vertex.
struct Request {
  std::string quantity;
  std::optional<Vd> entity{};
  std::string position = "centroid";
  std::string component{};
  std::string set = "all";
  bool check_only = false;
};

// A marker of -7 that none of the expected results contains. The branch is taken at compile time
// because a vector is built from three numbers and a scalar from one.
template <typename T>
T stale() {
  if constexpr (std::is_same_v<T, Vector3>)
    return Vector3(-7, -7, -7);
  else
    return T(-7);
}

// The return code of the query together with what it left in the field's value vector; both are
// needed to tell the kinds of refusal apart.
template <typename T>
struct Asked {
  int result;
  std::vector<T> values;
};

/// Asks the model's mesh query; a value vector holding one stale value
/// shows whether a getter ran.
template <typename T>
Asked<T> ask(ModelGraph& g, const Request& r) {
  // The constructor takes the set before the component, the reverse of their order in Request.
  orvo::graph::Field<T, std::uint64_t> field(r.quantity, r.position, r.set, r.component, "");
  if (r.entity) field.entity(*r.entity);
  field.getter_flag = r.check_only;
  // Three outcomes can be told apart afterwards. Result 0 with the single -7 still there means no
  // getter was reached; result 0 with an empty vector means a getter started and refused; result 1
  // with an empty vector is a check-only request that was accepted.
  field.values.assign(1, stale<T>());
  csm::mesh_query<ModelGraph> q(&g);
  const int result = q.query(field);
  return {result, field.values};
}

// The tolerance is absolute for wanted values up to 1 and relative above: with 1e-9, a wanted 127
// allows 1.27e-7. A NaN result against a finite wanted value fails, because the comparison with
// NaN is false.
bool same(double got, double want, double tolerance = 1e-12) {
  if (std::isnan(want)) return std::isnan(got);
  return std::abs(got - want) <= tolerance * std::max(1.0, std::abs(want));
}

// Compares component by component, so a wanted nan3 needs a NaN in all three places.
bool same(const Vector3& got, const Vector3& want, double tolerance = 1e-12) {
  for (int i = 0; i < 3; ++i)
    if (!same(got[i], want[i], tolerance)) return false;
  return true;
}

// Both vectors may be given as braced lists only if T is named at the call, since it cannot be
// deduced from braces.
template <typename T>
void expect_values(const std::vector<T>& got, const std::vector<T>& want) {
  // The fatal assertion leaves only this helper, before the loop could index past the shorter
  // vector; the calling test goes on.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(same(got[i], want[i])) << "at " << i;
}

/// The element vertices in vertex order.
std::vector<Vd> elements_of(const ModelGraph& g) {
  // Whole-model arrays hold one value per element in this same order, so a position in this list
  // is also the position in a result array. Any element a test adds lengthens both.
  std::vector<Vd> out;
  for (Vd v = 0; v < num_vertices(g); ++v)
    if (g[v].is<csm::Element>()) out.push_back(v);
  return out;
}

/// The value of element `el` in a whole-model array.
template <typename T>
T value_at(const ModelGraph& g, const std::vector<T>& values, Vd el) {
  const auto elements = elements_of(g);
  const auto at = std::find(elements.begin(), elements.end(), el) - elements.begin();
  // Only records a failure and carries on. The checked at() below then throws if the vertex is not
  // an element, as its position equals the list's size, or if the array is too short.
  EXPECT_EQ(values.size(), elements.size());
  return values.at(static_cast<std::size_t>(at));
}

/// Shells carrying plies of 0.5 and 1.5, the first with an own offset of
/// 0.4, layered solids above them, a polyhedron standing in the solver as
/// two prisms and an interface element linked to no layered element.
kest::fixtures::SolidStack offset_stack() {
  kest::fixtures::SolidStackOptions options;
  // Together with the 0.5 of the other ply this makes a laminate 2.0 thick; the unequal plies make
  // the order of the stack matter for the centre of gravity.
  options.ply_thickness[1] = 1.5;
  auto s = kest::fixtures::make_solid_stack(options);
  // Only the first shell is shifted, so the second one shows the unshifted result in the same
  // model: offset 1.0 against 1.2.
  s.graph[s.shells[0]].get_raw<csm::LayeredShell>()->offset(E::BOTTOM_OFFSET, 0.4);
  return s;
}

// Asks each quantity without an entity and looks up one element in the whole-model array. An
// element class that lacks the quantity yields NaN in its place while the query still returns 1. A
// solver element takes its thickness from its polyhedron but has a volume of its own: the two
// prisms share the polyhedron's 1.0, 0.5 each.
TEST(LaminateQuery, LaminateValuesByElementClass) {
  auto s = offset_stack();
  auto& g = s.graph;
  const double rho = 1.58e-9;
  struct Case {
    const char* quantity;
    Vd element;
    double want;
  };
  const Case cases[] = {
      {"thickness", s.shells[0], 2.0},
      {"thickness", s.solids[1], 1.5},
      {"thickness", s.polyhedron, 1.0},
      {"thickness", s.solver_elements[1], 1.0},  // its polyhedron's
      {"thickness", s.interface_element, nan},
      {"area", s.shells[0], 1.0},
      {"area", s.polyhedron, nan},
      {"area", s.solver_elements[0], nan},
      {"area", s.interface_element, nan},
      {"offset", s.shells[0], 1.2},  // (2.0 + 0.4) / 2
      {"offset", s.shells[1], 1.0},
      {"offset", s.solids[0], 0.0},
      {"offset", s.polyhedron, 0.0},
      {"offset", s.solver_elements[0], nan},
      {"offset", s.interface_element, nan},
      {"volume", s.shells[0], 2.0},
      {"volume", s.polyhedron, 1.0},
      {"volume", s.solver_elements[0], 0.5},
      {"volume", s.interface_element, nan},
      {"weight", s.shells[1], 2.0 * rho},
      {"weight", s.solver_elements[1], 0.5 * rho},
      {"weight", s.interface_element, nan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.quantity) + " at element " + std::to_string(c.element));
    // Asked afresh for every case, so that each starts from a new field with its stale value.
    const auto got = ask<double>(g, {c.quantity});
    EXPECT_EQ(got.result, 1);
    EXPECT_TRUE(same(value_at(g, got.values, c.element), c.want, 1e-9))
        << value_at(g, got.values, c.element) << " != " << c.want;
  }
}

TEST(LaminateQuery, CentresOfGravityOfLaminatesAndSolids) {
  auto s = offset_stack();
  auto& g = s.graph;
  // Set 1 holds one element of each kind that has an answer or a NaN, and leaves out the
  // polyhedron, whose centre raises an error. The query over all elements further down meets it.
  for (const Vd el : {s.shells[0], s.solver_elements[0], s.interface_element}) g[el].selection_state(1, 1);
  const auto got = ask<Vector3>(g, {"cog", {}, "centroid", "", "sel1"});
  EXPECT_EQ(got.result, 1);
  // Plies of 0.5 and 1.5 from the offset 0.4: (0.5 * 0.65 + 1.5 * 1.65) / 2.
  const Vector3 prism = csm::element::center(g, s.solver_elements[0]);
  // The values come in vertex order, not in the order in which the elements were selected. The
  // plies' mid-heights are 0.4 + 0.25 = 0.65 and 0.4 + 0.5 + 0.75 = 1.65, which weighted by
  // thickness give 1.4.
  expect_values(got.values, {Vector3(0.5, 0.5, 1.4), prism, nan3});
  // The laminate centre of a polyhedron is refused, as its operation does.
  const std::string text = thrown_text<orvo::assertion_error>([&] { ask<Vector3>(g, {"cog"}); });
  EXPECT_NE(text.find("layered_element::cog_weight - LayeredPolyhedron is not supported."), std::string::npos);
}

TEST(LaminateQuery, AnUnknownPlyDataNameRaisesOnlyWhereAValueDependsOnIt) {
  auto s = offset_stack();
  auto& g = s.graph;
  // Set 2 contains just the interface element, which has no laminate, so its NaN is settled
  // without looking at the quantity's name.
  g[s.interface_element].selection_state(2, 1);
  orvo::graph::Field<double, std::uint64_t> field("mass", "centroid", "sel2", "", "");
  // The getter is built directly, without the mesh query, which would have to match the quantity
  // first; this is how a name outside its list reaches it.
  csm::detail::GetElementPlyData<ModelGraph, double> quiet(&g, field, "mass");
  EXPECT_EQ(quiet(), 1);
  expect_values(field.values, {nan});

  // The wider set is chosen before the second getter is constructed. It now includes elements with
  // plies, where the name has to be resolved and raises.
  field.selection_set = "all";
  csm::detail::GetElementPlyData<ModelGraph, double> loud(&g, field, "mass");
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { loud(); }), "GetElementPlyData: Unknown quantity mass");
}

/// A 2 x 2 plate of unit shells with one ply at 45 degrees (thickness
/// 0.2, fabric price 10 per unit area), an interface layer and a sensor;
/// the analysis ply leaves the last shell, and one more shell lies outside
/// every set.
struct PlyPlate {
  // Owns the graph. The vertex descriptors below are valid only for this graph and are filled in
  // by the constructor.
  Plate p;
  Vd lone = 0;
  // The same ply at its modeling, production and analysis level. The tests differ mostly in which
  // level they ask.
  Vd mp = 0, pp = 0, ap = 0;

  // Indexes the first ply of each level, the interface layer's plate and the fourth element
  // without checking, so the options passed in must produce them; the callers start from
  // base_options() and change only what they need.
  explicit PlyPlate(PlateOptions options = base_options()) : p(make_plate(options)) {
    auto& g = p.graph;
    mp = p.modeling_plies[0];
    pp = p.production_plies[0];
    ap = p.analysis_plies[0];
    // Only the link to the analysis ply goes; the fourth shell stays in the sets of the other two
    // levels. That makes it the case "in the ply's region but without the ply", as opposed to the
    // lone shell, which is in no region at all.
    boost::remove_edge(p.elements[3], ap, g);
    g[p.fabric].get_raw<csm::Fabric>()->area_price(10.0);
    std::vector<Vd> n;
    // A unit square walked counterclockwise, (5,0), (6,0), (6,1), (5,1), clear of the plate that
    // ends at x = 2. These nodes are added after the plate's, so they are the last ones in a nodal
    // array.
    for (int i = 0; i < 4; ++i) n.push_back(add_node(g, 100 + i, Vector3(5 + (i == 1 || i == 2), i >= 2, 0)));
    lone = add_element(g, E::LAYERED_SHELL4N, 100, n);
  }
  static PlateOptions base_options() {
    PlateOptions o;
    o.plies = {PlyLayout{45.0}};
    o.derived_plies = true;
    o.interface_layer = true;
    o.sensor_types = {0};
    return o;
  }
  /// The values of e0 ... e3 and the lone shell.
  template <typename T>
  std::vector<T> by_element(const std::vector<T>& values) const {
    // The result has five fixed places whatever else the graph contains, so index 3 is the shell
    // off the analysis ply and index 4 the lone shell, even after a test has added a solver
    // element.
    std::vector<T> out;
    for (const Vd el : {p.elements[0], p.elements[1], p.elements[2], p.elements[3], lone})
      out.push_back(value_at(p.graph, values, el));
    return out;
  }
};

// Covers the three answers an element without the ply can get. Thickness gives 0.0 within the
// region of a modeling or production ply and NaN outside it; area and price are given over that
// whole region; weight, volume and offset give 0.0 wherever the ply is absent.
TEST(LaminateQuery, PlyValuesOnCoveredAndUncoveredElements) {
  PlyPlate pl;
  auto& g = pl.p.graph;
  const double rho = 1.58e-9;
  struct Case {
    const char* quantity;
    // Names the ply level as a pointer to member, read from the fixture when the case is asked.
    Vd PlyPlate::*ply;
    std::vector<double> want;  // e0, e1, e2, e3 (off the analysis ply), lone shell
  };
  const Case cases[] = {
      // the modeling ply's elements without the ply get 0.0, others NaN
      {"thickness", &PlyPlate::mp, {0.2, 0.2, 0.2, 0.0, nan}},
      {"thickness", &PlyPlate::pp, {0.2, 0.2, 0.2, 0.0, nan}},
      {"thickness", &PlyPlate::ap, {0.2, 0.2, 0.2, nan, nan}},
      // the element's area, not the ply's
      {"area", &PlyPlate::mp, {1.0, 1.0, 1.0, 1.0, nan}},
      {"area", &PlyPlate::ap, {1.0, 1.0, 1.0, nan, nan}},
      {"price", &PlyPlate::pp, {10.0, 10.0, 10.0, 10.0, nan}},
      {"price", &PlyPlate::ap, {10.0, 10.0, 10.0, nan, nan}},
      // asked on every layered element, covered or not
      {"weight", &PlyPlate::ap, {0.2 * rho, 0.2 * rho, 0.2 * rho, 0.0, 0.0}},
      {"volume", &PlyPlate::mp, {0.2, 0.2, 0.2, 0.0, 0.0}},
      {"offset", &PlyPlate::ap, {0.1, 0.1, 0.1, 0.0, 0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quantity);
    const auto got = ask<double>(g, {c.quantity, pl.*c.ply});
    EXPECT_EQ(got.result, 1);
    // One value per element of the model, also when the ply covers only some of them.
    EXPECT_EQ(got.values.size(), elements_of(g).size());
    const auto values = pl.by_element(got.values);
    for (std::size_t i = 0; i < values.size(); ++i)
      EXPECT_TRUE(same(values[i], c.want[i], 1e-9)) << i << ": " << values[i] << " != " << c.want[i];
  }
}

TEST(LaminateQuery, PlyCentresOfGravityAndOffsetsLieAtMidPlyAlongTheUnitNormal) {
  PlyPlate pl;
  auto& g = pl.p.graph;
  // The two quantities are computed for different purposes but must agree here: with a single ply
  // starting at the shell's surface, its centre of gravity and its mid-ply point are the same.
  for (const char* quantity : {"cog", "ply_offsets"}) {
    for (const Vd ply : {pl.mp, pl.pp, pl.ap}) {
      SCOPED_TRACE(std::string(quantity) + " of ply " + std::to_string(ply));
      const auto got = ask<Vector3>(g, {quantity, ply});
      EXPECT_EQ(got.result, 1);
      const auto values = pl.by_element(got.values);
      // 0.1 above the centres of the unit shells: half the ply's 0.2.
      EXPECT_TRUE(same(values[0], Vector3(0.5, 0.5, 0.1)));
      EXPECT_TRUE(same(values[1], Vector3(1.5, 0.5, 0.1)));
      // Off the ply: nothing weighs there, and no offset is known.
      EXPECT_FALSE(std::isfinite(values[3][2]));
      // Either NaN or infinity will do, and only the height is looked at, because the two
      // quantities need not mark a missing ply in the same way.
      EXPECT_FALSE(std::isfinite(values[4][2]));
    }
  }
  // The laminate's own centre agrees with its only ply's.
  const auto laminate = ask<Vector3>(g, {"cog"});
  EXPECT_TRUE(same(pl.by_element(laminate.values)[0], Vector3(0.5, 0.5, 0.1)));
}

TEST(LaminateQuery, NodalPlyOffsetsAlsoOfInterfaceLayers) {
  PlyPlate pl;
  auto& g = pl.p.graph;
  const auto nodal = ask<Vector3>(g, {"ply_offsets", pl.ap, "nodal"});
  EXPECT_EQ(nodal.result, 1);
  std::size_t nodes = 0;
  // Counts the node vertices, each comparison adding 0 or 1. The nodal array has one entry for
  // every node of the graph, including those no ply touches, which hold NaN.
  for (Vd v = 0; v < num_vertices(g); ++v) nodes += g[v].type() == E::NODE;
  ASSERT_EQ(nodal.values.size(), nodes);
  EXPECT_TRUE(same(nodal.values[0], Vector3(0, 0, 0.1)));  // corner (0, 0) of the first shell
  EXPECT_TRUE(same(nodal.values.back(), nan3));            // the lone shell's

  // An interface layer has nodal offsets, not element ones.
  EXPECT_EQ(ask<Vector3>(g, {"ply_offsets", pl.p.interface_layer, "nodal"}).result, 1);
  // The same entity at the default position "centroid": the getter is reached, clears the values
  // and refuses.
  const auto refused = ask<Vector3>(g, {"ply_offsets", pl.p.interface_layer});
  EXPECT_EQ(refused.result, 0);
  EXPECT_TRUE(refused.values.empty());
}

TEST(LaminateQuery, EntitiesOtherThanPliesAreRefusedAndCheckOnlyAppendsNothing) {
  PlyPlate pl;
  auto& g = pl.p.graph;
  // Grouped by value type, because the type of the field decides which getters the query can
  // reach.
  const char* doubles[] = {"thickness", "area", "price", "weight", "volume", "offset"};
  const std::pair<const char*, const char*> vectors[] = {{"cog", "centroid"},
                                                         {"ply_offsets", "centroid"},
                                                         {"ply_offsets", "nodal"}};
  for (const Vd entity : {pl.p.element_set, pl.p.sensors[0]}) {
    for (const char* q : doubles) {
      SCOPED_TRACE(q);
      const auto got = ask<double>(g, {q, entity});
      // The zero with an emptied vector shows that the request matched a getter and was turned
      // down because of the entity, not because of its name or position.
      EXPECT_EQ(got.result, 0);
      EXPECT_TRUE(got.values.empty());
    }
    for (const auto& [q, position] : vectors) {
      SCOPED_TRACE(std::string(q) + "@" + position);
      const auto got = ask<Vector3>(g, {q, entity, position});
      EXPECT_EQ(got.result, 0);
      EXPECT_TRUE(got.values.empty());
    }
  }
  // With the check-only flag an accepted request returns 1 like a full one, but the stale value is
  // cleared and nothing takes its place.
  for (const char* q : doubles) {
    SCOPED_TRACE(q);
    const auto got = ask<double>(g, {q, pl.mp, "centroid", "", "all", true});
    EXPECT_EQ(got.result, 1);
    EXPECT_TRUE(got.values.empty());
  }
  for (const auto& [q, position] : vectors) {
    const auto got = ask<Vector3>(g, {q, pl.ap, position, "", "all", true});
    EXPECT_EQ(got.result, 1);
    EXPECT_TRUE(got.values.empty());
  }
}

/// (cos a, sin a, 0) for a in degrees.
Vector3 in_plane(double degrees) {
  const double a = degrees * M_PI / 180.0;
  return Vector3(std::cos(a), std::sin(a), 0.0);
}

/// Moves the edge between `from` and `el` to the end of both adjacency lists.
void move_edge_last(ModelGraph& g, Vd from, Vd el) {
  // A missing edge is a fatal failure here, since the descriptor would not be usable in the steps
  // below.
  const auto [e, found] = boost::edge(from, el, g);
  ASSERT_TRUE(found);
  // A copy, not a reference: the property stored in the graph ceases to exist with remove_edge,
  // and the new edge needs it.
  const auto property = g[e];
  boost::remove_edge(e, g);
  boost::add_edge(from, el, property, g);
}

/// Ply plate options with a second (reversed) set over the first shell,
/// linked to the ply after the plate's set.
PlateOptions two_set_options(double angle, E::draping_type draping = E::NO_DRAPING) {
  // Only the first shell lies in both sets and so depends on their order; the other shells give
  // the same direction whichever set comes first. Tests that are not about that order read the
  // second shell.
  PlateOptions o = PlyPlate::base_options();
  o.plies = {PlyLayout{angle, 0, draping}};
  o.plies[0].sets = 3;
  o.second_set = true;
  o.second_set_elements = {0};
  return o;
}

// The first two kinds also accept an oriented set, the remaining four only a ply. Two tests loop
// over this list, so a kind added here has to follow the rules both of them check.
const char* const direction_kinds[] = {"orientations", "ref_directions", "fiber_directions",
                                       "transverse_directions", "draped_fiber_directions",
                                       "draped_transverse_directions"};

TEST(DirectionQuery, OnlyPliesAndForTwoKindsOrientedSetsAreServed) {
  PlyPlate pl;
  auto& g = pl.p.graph;
  for (const char* kind : direction_kinds) {
    SCOPED_TRACE(kind);
    // The entity has to be refused in both modes, so that a check-only request foretells the
    // outcome of the full one.
    for (const bool check_only : {false, true}) {
      const auto got = ask<Vector3>(g, {kind, pl.p.element_set, "centroid", "", "all", check_only});
      EXPECT_EQ(got.result, 0);
      EXPECT_TRUE(got.values.empty());
    }
    const bool served = std::string(kind) == "orientations" || std::string(kind) == "ref_directions";
    const auto by_set = ask<Vector3>(g, {kind, pl.p.oriented_selection_set});
    EXPECT_EQ(by_set.result, served ? 1 : 0);
    // Five is the four shells of the plate and the lone shell.
    EXPECT_EQ(by_set.values.size(), served ? 5u : 0u);
    const auto checked = ask<Vector3>(g, {kind, pl.ap, "centroid", "", "all", true});
    EXPECT_EQ(checked.result, 1);
    EXPECT_TRUE(checked.values.empty());
  }
  const auto orientations = ask<Vector3>(g, {"orientations", pl.p.oriented_selection_set});
  expect_values(pl.by_element(orientations.values),
                {Vector3::UnitZ(), Vector3::UnitZ(), Vector3::UnitZ(), Vector3::UnitZ(), Vector3::Zero()});
}

// Directions mark a missing value with the zero vector, unlike thicknesses and angles, which use
// NaN. The transverse direction is the fibre turned by 90 degrees, 30 + 90 = 120. The modeling ply
// still answers on the fourth shell, as its directions come from its sets and not from the
// analysis ply.
TEST(DirectionQuery, EachPlyKindGivesItsDirectionsAndZeroOffIt) {
  PlyPlate pl(two_set_options(30.0));
  auto& g = pl.p.graph;
  const Vector3 zero = Vector3::Zero();
  struct Case {
    const char* kind;
    Vd PlyPlate::*ply;
    std::vector<Vector3> want;  // e1, e3 (off the analysis ply), lone shell
  };
  const Case cases[] = {
      {"fiber_directions", &PlyPlate::mp, {in_plane(30), in_plane(30), zero}},
      {"fiber_directions", &PlyPlate::ap, {in_plane(30), zero, zero}},
      {"transverse_directions", &PlyPlate::mp, {in_plane(120), in_plane(120), zero}},
      {"transverse_directions", &PlyPlate::ap, {in_plane(120), zero, zero}},
      {"orientations", &PlyPlate::ap, {Vector3::UnitZ(), zero, zero}},
      {"ref_directions", &PlyPlate::pp, {Vector3::UnitX(), Vector3::UnitX(), zero}},
      // without draping the analysis ply's draped fibres are its fibres;
      // draped transverse directions exist only where its production ply drapes
      {"draped_fiber_directions", &PlyPlate::ap, {in_plane(30), zero, zero}},
      {"draped_transverse_directions", &PlyPlate::ap, {zero, zero, zero}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const auto got = ask<Vector3>(g, {c.kind, pl.*c.ply});
    EXPECT_EQ(got.result, 1);
    const auto values = pl.by_element(got.values);
    // The first shell is left out because it also lies in the reversed set.
    expect_values({values[1], values[3], values[4]}, c.want);
  }
  // Draped kinds need a draping source: none on an undraped modeling or
  // production ply, and none for a modeling ply of two production plies.
  for (const Vd ply : {pl.mp, pl.pp}) {
    const auto got = ask<Vector3>(g, {"draped_fiber_directions", ply});
    EXPECT_EQ(got.result, 0);
    EXPECT_TRUE(got.values.empty());
  }
  // Gives the production ply a draping first, so that the refusal below comes from there being two
  // production plies and not from missing draping.
  g[pl.pp].get_raw<csm::ProductionPly>()->draping(E::TABULAR_DRAPING);
  const Vd second = csm::graph::add_new_production_ply(g, false);
  orvo::graph::add_edge(g, pl.mp, second, csm::edge_base::MODELING_PLY_PRODUCTION_PLY, false, false);
  EXPECT_EQ(ask<Vector3>(g, {"draped_transverse_directions", pl.mp}).result, 0);
}

TEST(DirectionQuery, TransverseDirectionsOfAProductionPlyTurnItsOwnAngleInTheFirstAdjacentSet) {
  PlyPlate pl(two_set_options(30.0));
  auto& g = pl.p.graph;
  // Differs from the modeling ply's 30, so the result tells which angle was used: 150 for the
  // production ply's own, where the modeling ply's would give 120.
  g[pl.pp].get_raw<csm::ProductionPly>()->angle(60.0);
  const Vd e0 = pl.p.elements[0];
  const auto first = ask<Vector3>(g, {"transverse_directions", pl.pp});
  EXPECT_EQ(first.result, 1);
  // 60 + 90 from the plate's set, the first set in every shell's list.
  EXPECT_TRUE(same(pl.by_element(first.values)[0], in_plane(150)));
  EXPECT_TRUE(same(pl.by_element(first.values)[1], in_plane(150)));

  // With the plate's set moved behind the reversed one, the first shell
  // turns about -z.
  move_edge_last(g, pl.p.oriented_selection_set, e0);
  const auto second = ask<Vector3>(g, {"transverse_directions", pl.pp});
  // Turning by 150 degrees about -z mirrors the y component: sin 150 is 0.5 and becomes -0.5,
  // while cos 150 stays. The second shell has only the plate's set and keeps its direction.
  EXPECT_TRUE(same(pl.by_element(second.values)[0], Vector3(std::cos(150 * M_PI / 180), -0.5, 0)));
  EXPECT_TRUE(same(pl.by_element(second.values)[1], in_plane(150)));
}

TEST(DirectionQuery, DrapedDirectionsOfTabularDraping) {
  PlateOptions o = two_set_options(30.0, E::TABULAR_DRAPING);
  // The two corrections are chosen unequal so that a mix-up would show: the fibre becomes 30 + 5 =
  // 35 and the transverse 30 + 90 + 7 = 127 degrees.
  o.angle_1 = {5.0, 5.0};
  o.angle_2 = {7.0, 7.0};
  PlyPlate pl(o);
  auto& g = pl.p.graph;
  for (const Vd ply : {pl.mp, pl.pp}) {
    const auto fibre = ask<Vector3>(g, {"draped_fiber_directions", ply});
    const auto transverse = ask<Vector3>(g, {"draped_transverse_directions", ply});
    EXPECT_EQ(fibre.result, 1);
    EXPECT_TRUE(same(pl.by_element(fibre.values)[1], in_plane(35), 1e-9));
    EXPECT_TRUE(same(pl.by_element(transverse.values)[1], in_plane(127), 1e-9));
    EXPECT_TRUE(same(pl.by_element(transverse.values)[4], Vector3::Zero()));
  }
}

/// A flat plate drapes without shear: the draped data of the draping
/// solver keep the design angles.
TEST(DirectionQuery, SolvedDrapingOfAFlatPlateKeepsTheDesignAngles) {
  PlateOptions o = PlyPlate::base_options();
  o.plies = {PlyLayout{30.0, 0, E::DRAPED}};
  o.solve_draping = true;
  // Lies inside the first shell, which spans 0 to 1 in both directions.
  o.seed_point = Vector3(0.9, 0.9, 0.0);
  PlyPlate pl(o);
  auto& g = pl.p.graph;
  for (const Vd ply : {pl.mp, pl.pp}) {
    const auto fibre = ask<Vector3>(g, {"draped_fiber_directions", ply});
    EXPECT_EQ(fibre.result, 1);
    // Compared more loosely than the tabular case, as these directions come out of a numerical
    // solution.
    EXPECT_TRUE(same(pl.by_element(fibre.values)[1], in_plane(30), 1e-6));
    EXPECT_TRUE(same(pl.by_element(fibre.values)[4], Vector3::Zero()));
    const auto transverse = ask<Vector3>(g, {"draped_transverse_directions", ply});
    EXPECT_TRUE(same(pl.by_element(transverse.values)[2], in_plane(120), 1e-6));
    const Vd e1 = pl.p.elements[1];
    EXPECT_NEAR(value_at(g, ask<double>(g, {"angles", ply, "centroid", "draped_fiber_angle"}).values, e1), 30.0, 1e-6);
    EXPECT_NEAR(value_at(g, ask<double>(g, {"angles", ply, "centroid", "shear"}).values, e1), 0.0, 1e-6);
  }
  // Its analysis ply now has draped transverse directions.
  const auto transverse = ask<Vector3>(g, {"draped_transverse_directions", pl.ap});
  // Without draping the same request gives zero vectors for the analysis ply; here its production
  // ply drapes, so the transverse direction is filled in.
  EXPECT_TRUE(same(pl.by_element(transverse.values)[1], in_plane(120), 1e-6));
}

/// A homogeneous solid standing in the solver for the second shell.
Vd add_solver_element(Plate& p) {
  auto& g = p.graph;
  std::vector<Vd> n;
  for (const auto& x : kest::fixtures::reference_coordinates(E::TETRA4N)) n.push_back(add_node(g, 900, x));
  const Vd solver = add_element(g, E::TETRA4N, 900, n);
  // This edge makes the solid stand for the second shell, and through it the solid receives the
  // shell's design angle. Its own nodes lie at the reference coordinates and play no part in the
  // expected angles.
  orvo::graph::add_edge(g, p.elements[1], solver, csm::edge_base::SOLVER_ELEMENT, false, false);
  return solver;
}

// Pass 0 as the result to expect a refusal. The check is not fatal, so the values are returned
// either way and the caller can test that they are empty.
std::vector<double> angles(ModelGraph& g, Vd entity, const std::string& component, int result = 1) {
  const auto got = ask<double>(g, {"angles", entity, "centroid", component});
  EXPECT_EQ(got.result, result) << component;
  return got.values;
}

/// On a dome the draping shears the fabric: the query's "shear" is the
/// angle by which the draped transverse leaves the normal to the draped
/// fibre, |asin(fibre . transverse)|, element by element.
TEST(DirectionQuery, SolvedDrapingOfADomeShowsItsShear) {
  PlateOptions o;
  // Eight cells of 0.5 span 4.0 each way, which puts the seed point at (2, 2) in the middle of the
  // dome.
  o.nx = o.ny = 8;
  o.dx = o.dy = 0.5;
  o.surface = kest::fixtures::Surface::sphere;
  o.radius = 2.5;
  o.plies = {PlyLayout{0.0, 0, E::DRAPED}};
  o.derived_plies = true;
  o.solve_draping = true;
  o.seed_point = Vector3(2.0, 2.0, 0.0);
  o.draping_mesh_size = 0.125;
  Plate p = make_plate(o);
  auto& g = p.graph;
  const auto* d = g[p.drapings[0]].get_raw<csm::Draping>();
  const auto shear = angles(g, p.modeling_plies[0], "shear");
  double largest = 0.0;
  for (const Vd el : p.elements) {
    const auto directions = d->local_draping_directions(csm::element::center(g, el), 3);
    // For unit vectors the dot product is the cosine of the angle between them, so its arcsine is
    // the departure from a right angle: at 80 degrees the product is 0.1736 and the shear 10
    // degrees.
    const double gamma = std::abs(std::asin(directions[0].dot(directions[1]))) * 180.0 / M_PI;
    EXPECT_NEAR(value_at(g, shear, el), gamma, 1e-6);
    largest = std::max(largest, gamma);
  }
  // Keeps the comparison from passing on a draping without shear, where both sides would be zero
  // at every element.
  EXPECT_GT(largest, 1.0);
}

TEST(AngleQuery, DesignAnglesOnTheElementsEachEntityCovers) {
  PlyPlate pl(two_set_options(45.0));
  auto& g = pl.p.graph;
  // Set apart from the modeling ply's 45 so that each level is seen to report its own angle.
  g[pl.pp].get_raw<csm::ProductionPly>()->angle(50.0);
  const Vd solver = add_solver_element(pl.p);
  struct Case {
    const char* name;
    Vd entity;
    // The solver element follows the shell it stands for, so its wanted value equals the first one
    // in every row.
    std::vector<double> want;  // e1, e3 (off the analysis ply), lone shell, solver element under e1
  };
  const Case cases[] = {
      {"modeling ply", pl.mp, {45.0, 45.0, nan, 45.0}},
      {"production ply", pl.pp, {50.0, 50.0, nan, 50.0}},
      {"analysis ply", pl.ap, {45.0, nan, nan, 45.0}},
      {"interface layer", pl.p.interface_layer, {0.0, 0.0, nan, 0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto values = angles(g, c.entity, "design_angle");
    expect_values({value_at(g, values, pl.p.elements[1]), value_at(g, values, pl.p.elements[3]),
                   value_at(g, values, pl.lone), value_at(g, values, solver)},
                  c.want);
  }
  // An oriented set is refused here although it is served for "orientations" and "ref_directions":
  // it has no ply angle.
  for (const Vd entity : {pl.p.oriented_selection_set, pl.p.element_set, pl.p.sensors[0]}) {
    EXPECT_TRUE(angles(g, entity, "design_angle", 0).empty());
    EXPECT_TRUE(angles(g, entity, "shear", 0).empty());
  }
  const auto checked = ask<double>(g, {"angles", pl.mp, "centroid", "design_angle", "all", true});
  EXPECT_EQ(checked.result, 1);
  EXPECT_TRUE(checked.values.empty());
}

// Without draping the corrections are zero, so the fibre angle is 30, the transverse 30 + 90 = 120
// and the shear 0. A component the getter does not know, "twist", gives NaN with result 1 and not
// a refusal.
TEST(AngleQuery, UndrapedCorrectionsAreThePlyAngles) {
  PlyPlate pl(two_set_options(30.0));
  auto& g = pl.p.graph;
  const Vd solver = add_solver_element(pl.p);
  struct Case {
    const char* component;
    double want;
  };
  const Case cases[] = {{"draped_fiber_angle", 30.0}, {"draped_transverse_angle", 120.0}, {"shear", 0.0},
                        {"twist", nan}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.component);
    for (const Vd ply : {pl.mp, pl.pp}) {
      const auto values = angles(g, ply, c.component);
      expect_values<double>({value_at(g, values, pl.p.elements[3]), value_at(g, values, solver),
                     value_at(g, values, pl.lone)},
                    {c.want, c.want, nan});
    }
    // The analysis ply's fibre data: its own elements, a solver element not.
    const auto values = angles(g, pl.ap, c.component);
    // The solver element gets NaN for the analysis ply here, whereas its "design_angle" for an
    // analysis ply is passed on from the shell.
    expect_values<double>({value_at(g, values, pl.p.elements[1]), value_at(g, values, pl.p.elements[3]),
                           value_at(g, values, solver)},
                  {c.want, nan, nan});
  }
}

TEST(AngleQuery, DrapedCorrectionsFromTheDrapedAngles) {
  struct Case {
    double angle_2;
    double fibre, transverse, shear;
  };
  // The shear is the size of transverse - fibre - 90. In the first row that is 97 - 5 - 90 = 2; in
  // the second 85 - 5 - 90 = -10, reported as 10, so the sign is dropped.
  const Case cases[] = {{7.0, 5.0, 97.0, 2.0}, {-5.0, 5.0, 85.0, 10.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle_2);
    PlateOptions o = two_set_options(0.0, E::TABULAR_DRAPING);
    o.angle_1 = {5.0, 5.0};
    o.angle_2 = {c.angle_2, c.angle_2};
    PlyPlate pl(o);
    auto& g = pl.p.graph;
    const Vd solver = add_solver_element(pl.p);
    for (const Vd ply : {pl.mp, pl.pp}) {
      const Vd e1 = pl.p.elements[1];
      EXPECT_NEAR(value_at(g, angles(g, ply, "draped_fiber_angle"), e1), c.fibre, 1e-9);
      EXPECT_NEAR(value_at(g, angles(g, ply, "draped_transverse_angle"), e1), c.transverse, 1e-9);
      const auto shear = angles(g, ply, "shear");
      // Unlike the undraped case, the solver element below the shell is not given the shell's
      // value.
      EXPECT_NEAR(value_at(g, shear, e1), c.shear, 1e-9);
      // draped data belong to the element itself
      EXPECT_TRUE(std::isnan(value_at(g, shear, solver)));
      EXPECT_TRUE(std::isnan(value_at(g, shear, pl.lone)));
    }
  }
}

TEST(AngleQuery, CorrectionsWithoutOneDrapingSourceAreRefused) {
  PlyPlate pl(two_set_options(30.0));
  auto& g = pl.p.graph;
  // An undraped ply with one production ply is accepted, which is the baseline for the refusals
  // that follow.
  const auto checked = ask<double>(g, {"angles", pl.mp, "centroid", "shear", "all", true});
  EXPECT_EQ(checked.result, 1);
  EXPECT_TRUE(checked.values.empty());

  g[pl.pp].get_raw<csm::ProductionPly>()->draping(static_cast<E::draping_type>(3));
  EXPECT_TRUE(angles(g, pl.pp, "shear", 0).empty());
  EXPECT_TRUE(angles(g, pl.mp, "shear", 0).empty());
  // Restores the accepted state, so that the second production ply is the only cause of the next
  // refusal.
  g[pl.pp].get_raw<csm::ProductionPly>()->draping(E::NO_DRAPING);
  const Vd second = csm::graph::add_new_production_ply(g, false);
  orvo::graph::add_edge(g, pl.mp, second, csm::edge_base::MODELING_PLY_PRODUCTION_PLY, false, false);
  EXPECT_TRUE(angles(g, pl.mp, "shear", 0).empty());

  // An analysis ply cut from its production ply: its fibre data's own
  // error ends the query before anything is appended.
  boost::remove_edge(pl.pp, pl.ap, g);
  // Built by hand because ask() would lose its field when the query throws; this one outlives the
  // exception, and its values, empty from the start, show that nothing was appended.
  orvo::graph::Field<double, std::uint64_t> field("angles", "centroid", "all", "shear", "");
  field.entity(pl.ap);
  csm::mesh_query<ModelGraph> q(&g);
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { q.query(field); }), "Parent modeling-ply not available!");
  EXPECT_TRUE(field.values.empty());
}

// A request is matched by quantity, position and, for some quantities, the presence of an entity.
// One that matches nothing returns 0 and leaves the field alone; names are case-sensitive, so
// "Thickness" is unknown.
TEST(LaminateMeshQuery, RowsNeedTheirPositionAndEntity) {
  PlyPlate pl;
  auto& g = pl.p.graph;
  struct Case {
    Request request;
    int result;
  };
  const Case doubles[] = {
      {{"thickness", {}, "nodal"}, 0},
      {{"area", pl.mp, "element_nodal"}, 0},
      {{"offset", {}, "nodal"}, 0},
      {{"angles", {}, "centroid", "design_angle"}, 0},  // no entity: on to the base, which knows no angles
      {{"angles", pl.mp, "nodal", "design_angle"}, 0},
      {{"Thickness"}, 0},
  };
  for (const Case& c : doubles) {
    SCOPED_TRACE(c.request.quantity + "@" + c.request.position);
    const auto got = ask<double>(g, c.request);
    EXPECT_EQ(got.result, c.result);
    // Exactly the one stale value must remain, which shows that no getter cleared or filled the
    // vector.
    EXPECT_EQ(got.values, std::vector<double>{stale<double>()});
  }
  for (const char* kind : direction_kinds) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(ask<Vector3>(g, {kind}).values.size(), 1u);  // ends at "cog", which it is not
    EXPECT_EQ(ask<Vector3>(g, {kind}).result, 0);
    EXPECT_EQ(ask<Vector3>(g, {kind, pl.mp, "nodal"}).result, 0);
  }
  EXPECT_EQ(ask<Vector3>(g, {"cog", {}, "nodal"}).result, 0);
  EXPECT_EQ(ask<Vector3>(g, {"ply_offsets", pl.mp, "element_nodal"}).result, 0);
  EXPECT_EQ(ask<Vector3>(g, {"ply_offsets"}).result, 0);

  // An empty set name walks set 0, for the angle getters too.
  g[pl.p.elements[2]].selection_state(0, 1);
  // Set 0 contains only the third shell, so each of these requests returns a single value and not
  // one for every element.
  EXPECT_EQ(ask<double>(g, {"angles", pl.mp, "centroid", "design_angle", ""}).values, std::vector<double>{45.0});
  EXPECT_EQ(ask<double>(g, {"angles", pl.mp, "centroid", "shear", ""}).values, std::vector<double>{0.0});
  EXPECT_EQ(ask<double>(g, {"thickness", {}, "centroid", "", ""}).values, std::vector<double>{0.2});
}

// Each call builds its node table and ply arrays anew: a query object kept
// while the graph changes answers every later call as the element and ply
// functions do on the changed graph, and as a new query object does.
TEST(MeshQueryTables, AQueryKeptAcrossChangesOfTheGraphAnswersForTheChangedGraph) {
  PlateOptions o;
  // Three shells per row, and so four nodes: node 5 is the corner at (1, 1), shared by shells of
  // both rows.
  o.nx = 3;
  o.plies = {PlyLayout{0.0}, PlyLayout{30.0}};
  o.derived_plies = true;
  Plate p = make_plate(o);
  auto& g = p.graph;
  csm::mesh_query<ModelGraph> kept(&g);
  // Takes the field by value, so the caller's copy stays empty and can be passed to the kept and
  // the fresh query in turn without the first answer being added to the second.
  auto from = [](csm::mesh_query<ModelGraph>& q, auto field) {
    EXPECT_EQ(q.query(field), 1);
    return field.values;
  };
  const auto check = [&](Vd ply) {
    using DoubleField = orvo::graph::Field<double, std::uint64_t>;
    using VectorField = orvo::graph::Field<Vector3, std::uint64_t>;
    DoubleField centres("coordinates", "centroid", "all", "", ""), thickness("thickness", "centroid", "all", "", "");
    VectorField fibres("fiber_directions", "centroid", "all", "", "");
    orvo::graph::Field<int, std::uint64_t> cells("indices", "vtk_element_data", "all", "", "");
    thickness.entity(ply);
    fibres.entity(ply);
    // The wanted arrays are rebuilt from the current graph at every call, using the element and
    // ply functions directly and not the query under test.
    std::vector<double> want_centres, want_thickness;
    std::vector<Vector3> want_fibres;
    const auto directions = csm::ply::element_fiber_direction_map(g, ply);
    for (const Vd el : elements_of(g)) {
      const Vector3 c = csm::element::center(g, el);
      // The "coordinates" field of doubles is flat, with three consecutive numbers for each
      // element.
      want_centres.insert(want_centres.end(), {c[0], c[1], c[2]});
      // An element carries the analysis ply exactly when a direct edge joins them; elsewhere the
      // thickness is NaN and the direction zero.
      const bool on = boost::edge(el, ply, g).second;
      want_thickness.push_back(on ? csm::thickness::ap_thickness(g, ply, el, 1.0) : nan);
      want_fibres.push_back(directions.count(el) ? directions.at(el) : Vector3::Zero());
    }
    expect_values(from(kept, centres), want_centres);
    expect_values(from(kept, thickness), want_thickness);
    expect_values(from(kept, fibres), want_fibres);
    csm::mesh_query<ModelGraph> fresh(&g);
    // The cell indices have no separately computed expectation; they are only held against a query
    // object built after the change.
    EXPECT_EQ(from(kept, cells), from(fresh, cells));
    EXPECT_EQ(from(kept, fibres), from(fresh, fibres));
  };
  const Vd ply = p.analysis_plies[1];
  {
    SCOPED_TRACE("as built");
    // This first round makes the kept query answer before anything changes, so that data carried
    // over from it would show up in the later rounds.
    check(ply);
  }
  {
    SCOPED_TRACE("a corner moved out of the plane");
    // Lifting this one corner changes the centres and the planes of all shells that share it,
    // while the edges of the graph stay as they were.
    g[p.nodes[5]].get_raw<csm::Node>()->coordinates(Vector3(1.0, 1.0, 0.25));
    check(ply);
  }
  {
    SCOPED_TRACE("a ply added on two elements");
    auto added = boost::make_shared<csm::AnalysisPly>("P.added");
    added->ap_ply_nr(3);
    const Vd extra = orvo::graph::add_vertex(g, added, true);
    for (const std::size_t k : {0u, 4u})
      orvo::graph::add_edge(g, p.elements[k], extra, new csm::ElemWisePlyProperty(60.0, 0.0, 90.0, 0.3, 1.0, true, 2),
                            false, false);
    // The new ply covers two elements only; asking the old ply afterwards shows that its answers
    // are not disturbed by the addition.
    check(extra);
    check(ply);
  }
  {
    SCOPED_TRACE("an element removed");
    orvo::graph::remove_vertex(g, p.elements[1]);
    check(ply);
  }
}

}  // namespace
