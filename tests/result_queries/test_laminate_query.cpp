// Laminate arrays of the model's mesh query: thickness, area, price,
// weight, volume, offset, centres of gravity, ply offsets, directions and
// angles, for the laminate and for one named ply.

#include <gtest/gtest.h>

#include <boost/graph/adjacency_list.hpp>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/elements.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/ply_material.hpp"
#include "tamrel/csm/sequence_entity.hpp"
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

const double nan = std::numeric_limits<double>::quiet_NaN();
const Vector3 nan3(nan, nan, nan);

struct Request {
  std::string quantity;
  std::optional<Vd> entity{};
  std::string position = "centroid";
  std::string component{};
  std::string set = "all";
  bool check_only = false;
};

template <typename T>
T stale() {
  if constexpr (std::is_same_v<T, Vector3>)
    return Vector3(-7, -7, -7);
  else
    return T(-7);
}

template <typename T>
struct Asked {
  int result;
  std::vector<T> values;
};

/// Asks the model's mesh query; a value vector holding one stale value
/// shows whether a getter ran.
template <typename T>
Asked<T> ask(ModelGraph& g, const Request& r) {
  orvo::graph::Field<T, std::uint64_t> field(r.quantity, r.position, r.set, r.component, "");
  if (r.entity) field.entity(*r.entity);
  field.getter_flag = r.check_only;
  field.values.assign(1, stale<T>());
  csm::mesh_query<ModelGraph> q(&g);
  const int result = q.query(field);
  return {result, field.values};
}

bool same(double got, double want, double tolerance = 1e-12) {
  if (std::isnan(want)) return std::isnan(got);
  return std::abs(got - want) <= tolerance * std::max(1.0, std::abs(want));
}

bool same(const Vector3& got, const Vector3& want, double tolerance = 1e-12) {
  for (int i = 0; i < 3; ++i)
    if (!same(got[i], want[i], tolerance)) return false;
  return true;
}

template <typename T>
void expect_values(const std::vector<T>& got, const std::vector<T>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(same(got[i], want[i])) << "at " << i;
}

/// The element vertices in vertex order.
std::vector<Vd> elements_of(const ModelGraph& g) {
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
  EXPECT_EQ(values.size(), elements.size());
  return values.at(static_cast<std::size_t>(at));
}

/// Shells carrying plies of 0.5 and 1.5, the first with an own offset of
/// 0.4, layered solids above them, a polyhedron standing in the solver as
/// two prisms and an interface element linked to no layered element.
kest::fixtures::SolidStack offset_stack() {
  kest::fixtures::SolidStackOptions options;
  options.ply_thickness[1] = 1.5;
  auto s = kest::fixtures::make_solid_stack(options);
  s.graph[s.shells[0]].get_raw<csm::LayeredShell>()->offset(E::BOTTOM_OFFSET, 0.4);
  return s;
}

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
    const auto got = ask<double>(g, {c.quantity});
    EXPECT_EQ(got.result, 1);
    EXPECT_TRUE(same(value_at(g, got.values, c.element), c.want, 1e-9))
        << value_at(g, got.values, c.element) << " != " << c.want;
  }
}

TEST(LaminateQuery, CentresOfGravityOfLaminatesAndSolids) {
  auto s = offset_stack();
  auto& g = s.graph;
  for (const Vd el : {s.shells[0], s.solver_elements[0], s.interface_element}) g[el].selection_state(1, 1);
  const auto got = ask<Vector3>(g, {"cog", {}, "centroid", "", "sel1"});
  EXPECT_EQ(got.result, 1);
  // Plies of 0.5 and 1.5 from the offset 0.4: (0.5 * 0.65 + 1.5 * 1.65) / 2.
  const Vector3 prism = csm::element::center(g, s.solver_elements[0]);
  expect_values(got.values, {Vector3(0.5, 0.5, 1.4), prism, nan3});
  // The laminate centre of a polyhedron is refused, as its operation does.
  const std::string text = thrown_text<orvo::assertion_error>([&] { ask<Vector3>(g, {"cog"}); });
  EXPECT_NE(text.find("layered_element::cog_weight - LayeredPolyhedron is not supported."), std::string::npos);
}

TEST(LaminateQuery, AnUnknownPlyDataNameRaisesOnlyWhereAValueDependsOnIt) {
  auto s = offset_stack();
  auto& g = s.graph;
  g[s.interface_element].selection_state(2, 1);
  orvo::graph::Field<double, std::uint64_t> field("mass", "centroid", "sel2", "", "");
  csm::detail::GetElementPlyData<ModelGraph, double> quiet(&g, field, "mass");
  EXPECT_EQ(quiet(), 1);
  expect_values(field.values, {nan});

  field.selection_set = "all";
  csm::detail::GetElementPlyData<ModelGraph, double> loud(&g, field, "mass");
  EXPECT_EQ(thrown_text<orvo::runtime_error>([&] { loud(); }), "GetElementPlyData: Unknown quantity mass");
}

/// A 2 x 2 plate of unit shells with one ply at 45 degrees (thickness
/// 0.2, fabric price 10 per unit area), an interface layer and a sensor;
/// the analysis ply leaves the last shell, and one more shell lies outside
/// every set.
struct PlyPlate {
  Plate p;
  Vd lone = 0;
  Vd mp = 0, pp = 0, ap = 0;

  explicit PlyPlate(PlateOptions options = base_options()) : p(make_plate(options)) {
    auto& g = p.graph;
    mp = p.modeling_plies[0];
    pp = p.production_plies[0];
    ap = p.analysis_plies[0];
    boost::remove_edge(p.elements[3], ap, g);
    g[p.fabric].get_raw<csm::Fabric>()->area_price(10.0);
    std::vector<Vd> n;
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
    std::vector<T> out;
    for (const Vd el : {p.elements[0], p.elements[1], p.elements[2], p.elements[3], lone})
      out.push_back(value_at(p.graph, values, el));
    return out;
  }
};

TEST(LaminateQuery, PlyValuesOnCoveredAndUncoveredElements) {
  PlyPlate pl;
  auto& g = pl.p.graph;
  const double rho = 1.58e-9;
  struct Case {
    const char* quantity;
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
    EXPECT_EQ(got.values.size(), elements_of(g).size());
    const auto values = pl.by_element(got.values);
    for (std::size_t i = 0; i < values.size(); ++i)
      EXPECT_TRUE(same(values[i], c.want[i], 1e-9)) << i << ": " << values[i] << " != " << c.want[i];
  }
}

TEST(LaminateQuery, PlyCentreOfGravityLiesAtItsOffsetAlongTheUnitNormal) {
  PlyPlate pl;
  auto& g = pl.p.graph;
  for (const Vd ply : {pl.mp, pl.pp, pl.ap}) {
    const auto got = ask<Vector3>(g, {"cog", ply});
    EXPECT_EQ(got.result, 1);
    const auto values = pl.by_element(got.values);
    // Mid-ply of 0.2 above the centre; the uncovered shell weighs nothing.
    EXPECT_TRUE(same(values[0], Vector3(0.5, 0.5, 0.1)));
    EXPECT_TRUE(same(values[2], Vector3(0.5, 1.5, 0.1)));
    EXPECT_FALSE(std::isfinite(values[3][2]));
  }
  // The laminate's own centre agrees with its only ply's.
  const auto laminate = ask<Vector3>(g, {"cog"});
  EXPECT_TRUE(same(pl.by_element(laminate.values)[0], Vector3(0.5, 0.5, 0.1)));
}

TEST(LaminateQuery, PlyOffsetsAtElementsAndNodes) {
  PlyPlate pl;
  auto& g = pl.p.graph;
  for (const Vd ply : {pl.mp, pl.pp, pl.ap}) {
    const auto got = ask<Vector3>(g, {"ply_offsets", ply});
    EXPECT_EQ(got.result, 1);
    const auto values = pl.by_element(got.values);
    EXPECT_TRUE(same(values[0], Vector3(0.5, 0.5, 0.1)));
    EXPECT_TRUE(same(values[1], Vector3(1.5, 0.5, 0.1)));
    EXPECT_TRUE(same(values[4], nan3));
  }
  const auto nodal = ask<Vector3>(g, {"ply_offsets", pl.ap, "nodal"});
  EXPECT_EQ(nodal.result, 1);
  std::size_t nodes = 0;
  for (Vd v = 0; v < num_vertices(g); ++v) nodes += g[v].type() == E::NODE;
  ASSERT_EQ(nodal.values.size(), nodes);
  EXPECT_TRUE(same(nodal.values[0], Vector3(0, 0, 0.1)));  // corner (0, 0) of the first shell
  EXPECT_TRUE(same(nodal.values.back(), nan3));            // the lone shell's

  // An interface layer has nodal offsets, not element ones.
  EXPECT_EQ(ask<Vector3>(g, {"ply_offsets", pl.p.interface_layer, "nodal"}).result, 1);
  const auto refused = ask<Vector3>(g, {"ply_offsets", pl.p.interface_layer});
  EXPECT_EQ(refused.result, 0);
  EXPECT_TRUE(refused.values.empty());
}

TEST(LaminateQuery, EntitiesOtherThanPliesAreRefusedAndCheckOnlyAppendsNothing) {
  PlyPlate pl;
  auto& g = pl.p.graph;
  const char* doubles[] = {"thickness", "area", "price", "weight", "volume", "offset"};
  const std::pair<const char*, const char*> vectors[] = {{"cog", "centroid"},
                                                         {"ply_offsets", "centroid"},
                                                         {"ply_offsets", "nodal"}};
  for (const Vd entity : {pl.p.element_set, pl.p.sensors[0]}) {
    for (const char* q : doubles) {
      SCOPED_TRACE(q);
      const auto got = ask<double>(g, {q, entity});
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

}  // namespace
