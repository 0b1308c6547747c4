// The four sensor measures on the priced two-ply plate: the eight values of
// each kind of sensor, the same on one thread and on eight, the element
// without a weighing ply, the solid model's split between shells and
// solids, and the errors raised before and after the loops.
#include <gtest/gtest.h>
#include <omp.h>

#include <boost/make_shared.hpp>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/src/csm/graph_property.hpp"
#include "tamrel/src/csm/sensor.hpp"
#include "tests/sensors/sensor_plate.hpp"
#include "vexa/cpp/kest/vexa/sensor_instances.hpp"

namespace {

using namespace kest::test;
using csm::edge_base;
using csm::entity_base;
const double nan = std::numeric_limits<double>::quiet_NaN();

csm::Sensor::measure_map measure_on(int threads, fx::Plate& p, Vd sensor) {
  const int before = omp_get_max_threads();
  omp_set_num_threads(threads);
  csm::Sensor::measure_map m;
  const std::string text = failure([&] { m = csm::sensor::measure(p.graph, sensor); });
  omp_set_num_threads(before);
  EXPECT_EQ(text, "");
  return m;
}

struct Row {
  const char* name;
  std::function<void(fx::PlateOptions&)> options;
  int kind;
  std::function<std::vector<Vd>(fx::Plate&)> targets;
  Values expected;
};

TEST(SensorMeasures, EachKindGivesItsEightValuesOnOneThreadAndOnEight) {
  const auto keep = [](fx::PlateOptions&) {};
  const std::vector<Row> rows = {
      {"by area: element set", keep, 0, [](fx::Plate& p) { return std::vector<Vd>{p.element_set}; },
       {4, 1, 1, 0.125, 1.6, 120, 8, 8}},
      {"by area: set and ply 1 share elements", keep, 0,
       [](fx::Plate& p) { return std::vector<Vd>{p.element_set, p.modeling_plies[0]}; },
       {4, 1, 1, 0.125, 1.6, 120, 8, 8}},
      {"by area: oriented selection set", keep, 0,
       [](fx::Plate& p) { return std::vector<Vd>{p.oriented_selection_set}; }, {4, 1, 1, 0.125, 1.6, 120, 8, 8}},
      {"by area: one shell given directly", keep, 0,
       [](fx::Plate& p) { return std::vector<Vd>{p.element(1, 0)}; }, {1, 1.5, 0.5, 0.125, 0.4, 30, 2, 2}},
      {"by area: post-processing model", keep, 0,
       [](fx::Plate& p) {
         csm::GraphPropertyFunc<csm::ModelGraph>(p.graph).post_processing_model(true);
         return std::vector<Vd>{p.element_set};
       },
       {4, 1, 1, 0.125, 1.6, 0, 0, 0}},
      {"by area: shells without plies (0/0 centre)", [](fx::PlateOptions& o) { o.derived_plies = false; }, 0,
       [](fx::Plate& p) { return std::vector<Vd>{p.element_set}; }, {4, nan, nan, nan, 0, 0, 0, 0}},
      {"by plies: ply 2", keep, 2, [](fx::Plate& p) { return std::vector<Vd>{p.modeling_plies[1]}; },
       {4, 1, 1, 0.2, 0.8, 80, 4, 4}},
      // Plies stacking against the normal come first, reversed; both
      // measures stack them upward from the offset all the same.
      {"by plies: ply 2 on a reversed set", [](fx::PlateOptions& o) { o.reversed = true; }, 2,
       [](fx::Plate& p) { return std::vector<Vd>{p.modeling_plies[1]}; }, {4, 1, 1, 0.1, 0.8, 80, 4, 4}},
      {"by area: a reversed set", [](fx::PlateOptions& o) { o.reversed = true; }, 0,
       [](fx::Plate& p) { return std::vector<Vd>{p.element_set}; }, {4, 1, 1, 0.175, 1.6, 120, 8, 8}},
      {"by plies: a ply without production plies", keep, 2,
       [](fx::Plate& p) {
         return std::vector<Vd>{orvo::graph::add_vertex(p.graph, boost::make_shared<csm::ModelingPly>("Bare"), true)};
       },
       {0, nan, nan, nan, 0, 0, 0, 0}},
      {"by material: fabric 1", keep, 1, [](fx::Plate& p) { return std::vector<Vd>{p.fabric}; },
       {4, 1, 1, 0.05, 0.8, 40, 4, 4}},
      {"by material: fabric 1 and a stack-up", [](fx::PlateOptions& o) { o.stackup = true; }, 1,
       [](fx::Plate& p) { return std::vector<Vd>{p.fabric, p.stackup}; }, {4, 1, 1, 0.05, 0.8, 40, 4, 4}},
      {"by material: both fabrics", keep, 1,
       [](fx::Plate& p) { return std::vector<Vd>{p.fabric, p.second_fabric}; }, {4, 1, 1, 0.125, 1.6, 120, 8, 8}},
      // Over its modeling plies; each production ply is priced by its own
      // material (edge 41), here the second fabric.
      {"by material: a sub-laminate of ply 2", [](fx::PlateOptions& o) { o.sublaminate = true; }, 1,
       [](fx::Plate& p) {
         orvo::graph::add_edge(p.graph, p.modeling_plies[1], p.sublaminate, edge_base::MODELING_PLY_MATERIAL, false,
                               false);
         return std::vector<Vd>{p.sublaminate};
       },
       {4, 1, 1, 0.2, 0.8, 80, 4, 4}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fx::PlateOptions o = sensor_plate_options();
    row.options(o);
    fx::Plate p = sensor_plate(o);
    const Vd sensor = add_sensor(p, row.kind, row.targets(p));
    const auto one = measure_on(1, p, sensor);
    const auto eight = measure_on(8, p, sensor);
    expect_values(one, row.expected);
    for (const auto& [key, value] : one) {
      SCOPED_TRACE(key);
      ASSERT_EQ(eight.count(key), 1u);
      if (std::isnan(value))
        EXPECT_TRUE(std::isnan(eight.at(key)));
      else
        EXPECT_NEAR(eight.at(key), value, 1e-12 * std::max(1.0, std::abs(value)));
    }
  }
}

TEST(SensorMeasures, AnElementOnTwoAnalysisPliesOfOneProductionPlyIsPricedOnce) {
  fx::Plate p = sensor_plate();
  // A second analysis ply of production ply 1 (thickness 0.1, density 2),
  // on the first shell only, above the two plies.
  auto extra = boost::make_shared<csm::AnalysisPly>("P1__1.2");
  extra->ap_ply_nr(p.graph[p.analysis_plies[1]].get_raw<csm::AnalysisPly>()->ap_ply_nr() + 1);
  extra->material(p.graph[p.analysis_plies[0]].get_raw<csm::AnalysisPly>()->material());
  const Vd ap = orvo::graph::add_vertex(p.graph, extra, true);
  orvo::graph::add_edge(p.graph, p.production_plies[0], ap, edge_base::PRODUCTION_PLY_ANALYSIS_PLY, false, false);
  orvo::graph::add_edge(p.graph, p.element(0, 0), ap, new csm::ElemWisePlyProperty(0.0, 0.0, 90.0, 0.1, 1.0, true, 2),
                        false, false);
  const Vd sensor = add_sensor(p, 0, {p.element_set});
  const auto m = csm::sensor::measure(p.graph, sensor);
  // Weight 1.6 + 0.2; the extra ply's centre is at z 0.35 over (0.5, 0.5).
  const double w = 1.8;
  expect_values(m, {4, (1.6 * 1 + 0.2 * 0.5) / w, (1.6 * 1 + 0.2 * 0.5) / w, (1.6 * 0.125 + 0.2 * 0.35) / w, w,
                    120, 8, 8});
}

// An element of ply 1's set that lost its ply-1 edge weighs nothing in the
// measure over ply 1's plies: its centre, not 0/0, enters the sums.
TEST(SensorMeasures, AnElementWithoutAWeighingChosenPlyKeepsTheSumsFinite) {
  fx::Plate p = sensor_plate();
  boost::remove_edge(p.element(0, 0), p.analysis_plies[0], p.graph);
  const Vd sensor = add_sensor(p, 1, {p.fabric});
  const auto m = csm::sensor::measure(p.graph, sensor);
  // The three shells left weigh 0.6 around (3.5/3, 3.5/3); the bare one still
  // counts its area (but no ply area nor price).
  expect_values(m, {4, 3.5 / 3.0, 3.5 / 3.0, 0.05, 0.6, 30, 3, 3});
}

TEST(SensorMeasures, ADensityThatIsNotActiveGivesNotANumber) {
  fx::Plate p = sensor_plate(
      [] {
        fx::PlateOptions o = sensor_plate_options();
        o.density = false;
        return o;
      }());
  const Vd sensor = add_sensor(p, 0, {p.element_set});
  const auto m = csm::sensor::measure(p.graph, sensor);
  EXPECT_TRUE(std::isnan(m.at("weight")));
  EXPECT_TRUE(std::isnan(m.at("cog_z")));
  EXPECT_DOUBLE_EQ(m.at("area"), 4.0);
  EXPECT_DOUBLE_EQ(m.at("price"), 120.0);
}

// Solid model: the shells give area, price and ply areas; the solids alone
// give weight and centre. Layered solids weigh their plies (ply 2 light);
// solver elements in their place weigh their own material (both plies of
// density 2).
TEST(SensorMeasures, SolidModelSplitsItsValuesBetweenShellsAndSolids) {
  struct Case {
    bool decompose;
    Values expected;
  };
  for (const Case& c : {Case{false, {4, 1, 1, 0.125, 1.6, 120, 8, 8}}, Case{true, {4, 1, 1, 0.15, 2.4, 120, 8, 8}}}) {
    SCOPED_TRACE(c.decompose);
    fx::PlateOptions o = sensor_plate_options();
    o.solid_model = true;
    o.solid = fx::SolidLayout{};
    o.solid->decompose = c.decompose;
    fx::Plate p = sensor_plate(o);
    const Vd sensor = add_sensor(p, 3, {p.solid_model});
    expect_values(measure_on(1, p, sensor), c.expected);
    expect_values(measure_on(8, p, sensor), c.expected);
  }
}

TEST(SensorMeasures, ErrorsInsideTheLoopsComeAfterEveryElementAndLeaveTheSensorAsItWas) {
  struct Case {
    const char* name;
    std::function<Vd(fx::Plate&)> arrange;  ///< returns the sensor
    std::string text;
  };
  const std::vector<Case> cases = {
      {"analysis ply cut from its production ply",
       [](fx::Plate& p) {
         boost::remove_edge(p.production_plies[1], p.analysis_plies[1], p.graph);
         return add_sensor(p, 0, {p.element_set});
       },
       "Unable to find key in unordered_map."},
      {"layered polyhedron without solver element",
       [](fx::Plate& p) {
         const Vd wedge = p.wedges.front();
         for (const Vd solver : p.solver_elements)
           if (solver != csm::null_vertex) boost::remove_edge(wedge, solver, p.graph);
         return add_sensor(p, 3, {p.solid_model});
       },
       "Assertion '!graph_[el_vd_].template is<LayeredPolyhedron>()' failed. layered_element::cog_weight - "
       "LayeredPolyhedron is not supported."},
      {"a shell standing in as a solver element",
       [](fx::Plate& p) {
         orvo::graph::add_edge(p.graph, p.solid(0, 0, 0), p.element(1, 1), edge_base::SOLVER_ELEMENT, false, false);
         return add_sensor(p, 3, {p.solid_model});
       },
       "measure_solid_element: Object is not a homogeneous or layered solid element."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fx::PlateOptions o = sensor_plate_options();
    o.nx = 3;
    o.solid_model = true;
    o.solid = fx::SolidLayout{};
    o.solid->drop_plies = {1};
    o.solid->drop_column = 2;
    fx::Plate p = sensor_plate(o);
    const Vd sensor = c.arrange(p);
    auto* s = p.graph[sensor].get_raw<csm::Sensor>();
    const csm::Sensor::measure_map before{{"area", -1.0}};
    s->measures(before);
    for (const int threads : {1, 8}) {
      omp_set_num_threads(threads);
      const std::string text = failure([&] { csm::sensor::update(p.graph, sensor); });
      EXPECT_EQ(text, c.text);
      EXPECT_EQ(s->measures(), before);
      EXPECT_FALSE(s->sensor_uptodate());
    }
  }
}

TEST(SensorMeasures, UnsuitedEntitiesAreRefusedBeforeAnyMeasure) {
  struct Case {
    int kind;
    std::function<std::vector<Vd>(fx::Plate&)> targets;
    std::string text;
  };
  const std::vector<Case> cases = {
      {0, [](fx::Plate& p) { return std::vector<Vd>{p.element_set, p.fabric}; },
       "Vertex provided not suited for measurement by area!"},
      {1, [](fx::Plate& p) { return std::vector<Vd>{p.fabric, p.sublaminate}; },
       "It is not possible to mix fabrics and stack-ups with sub-laminates within on sensor!"},
      {2, [](fx::Plate& p) { return std::vector<Vd>{p.modeling_plies[0], p.fabric}; },
       "Vertex provided no modeling-ply!"},
      {3, [](fx::Plate& p) { return std::vector<Vd>{p.solid_model, p.element_set}; },
       "Vertex provided not suited for measurement by solid model!"},
      {4, [](fx::Plate& p) { return std::vector<Vd>{p.element_set}; }, "Sensor is not of valid type!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    fx::PlateOptions o = sensor_plate_options();
    o.sublaminate = true;
    o.solid_model = true;
    fx::Plate p = sensor_plate(o);
    const Vd sensor = add_sensor(p, c.kind, c.targets(p));
    auto* s = p.graph[sensor].get_raw<csm::Sensor>();
    s->measures({{"area", -1.0}});
    EXPECT_EQ(failure([&] { csm::sensor::update(p.graph, sensor); }), c.text);
    EXPECT_EQ(s->measures().at("area"), -1.0);
    EXPECT_FALSE(s->sensor_uptodate());
  }
  fx::Plate p = sensor_plate();
  EXPECT_EQ(failure([&] { csm::sensor::measure(p.graph, p.element_set); }), "Vertex provided is not a sensor!");
}

}  // namespace
