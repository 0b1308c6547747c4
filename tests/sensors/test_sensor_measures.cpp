// The four sensor measures on the priced two-ply plate: the eight values of
// each kind of sensor, the same on one thread and on eight, the element
// without a weighing ply, the solid model's split between shells and
// solids, and the errors raised before and after the loops.
#include <gtest/gtest.h>
#include <omp.h>

#include <boost/make_shared.hpp>
#include <boost/unordered_set.hpp>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/src/csm/graph_property.hpp"
#include "tamrel/src/csm/oriented_selection_set_update.hpp"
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

// The orders the measures have always summed their elements in, read from
// the hash containers they were gathered in: a map by element for the
// measure by area (an oriented selection set brought up to date first); for
// the measures over chosen plies one set per ply, cleared between plies,
// each inserted as a range into the result.
std::vector<Vd> order_by_area(csm::ModelGraph& g, const std::vector<Vd>& targets) {
  csm::oriented_selection_set::ColorMap colors;
  for (const Vd vd : targets) {
    const auto type = g[vd].type();
    if (type == entity_base::ORIENTED_SELECTION_SET)
      csm::oriented_selection_set::element_color_map(g, vd, colors, 4);
    else if (type == entity_base::ELEMENT_SET || type == entity_base::MODELING_PLY)
      csm::oriented_selection_set::element_color_map(std::as_const(g), vd, colors, 4);
    else
      colors[vd] = 4;
  }
  std::vector<Vd> out;
  for (const auto& entry : colors) out.push_back(entry.first);
  return out;
}

std::vector<Vd> order_over_plies(const csm::ModelGraph& g, const csm::sensor::VertexSet& pps) {
  csm::sensor::VertexSet elements;
  boost::unordered_set<std::size_t> of_ply;
  for (const Vd pp : pps) {
    const auto [mp, found] = csm::sequence_entity::get_modeling_ply_from_production_ply(g, pp);
    if (!found) continue;
    csm::oriented_selection_set::elements_attached_to_sequence_entity_uset(g, mp, of_ply);
    elements.insert(of_ply.begin(), of_ply.end());
  }
  return {elements.begin(), elements.end()};
}

// Enough shells for the containers to grow many times, plies over all of
// them, over a third (two plies on the same set) and over both sets, and
// shells of the element set on no ply and in no set (until the out-of-date
// set, measured first in the last row, takes them back): the elements come
// in those orders, and on one thread the sums are those of that order, bit
// for bit.
TEST(SensorMeasures, ElementsAreSummedInTheOrderTheirHashContainersListThem) {
  fx::PlateOptions o = sensor_plate_options();
  o.nx = 40;
  o.ny = 30;
  o.second_set = true;
  o.second_set_reversed = false;
  for (std::size_t k = 0; k < o.nx * o.ny; k += 3) o.second_set_elements.push_back(k);
  o.plies = {fx::PlyLayout{.angle = 0.0, .fabric = 0, .sets = 1}, fx::PlyLayout{.angle = 45.0, .fabric = 1, .sets = 2},
             fx::PlyLayout{.angle = 90.0, .fabric = 0, .sets = 2}, fx::PlyLayout{.angle = 0.0, .fabric = 1, .sets = 3}};
  fx::Plate p = sensor_plate(o);
  auto& g = p.graph;
  for (std::size_t k = p.elements.size() - 40; k < p.elements.size(); ++k) {
    const Vd el = p.elements[k];
    boost::remove_edge(p.oriented_selection_set, el, g);
    boost::remove_edge(p.second_set, el, g);
    for (const Vd ap : p.analysis_plies) boost::remove_edge(el, ap, g);
  }
  const auto& mp = p.modeling_plies;
  const std::vector<std::vector<Vd>> by_area = {
      {p.element_set}, {mp[1], p.element_set}, {p.oriented_selection_set, mp[0], mp[2], p.elements[5]}};
  for (const auto& targets : by_area) {
    const std::vector<Vd> order = order_by_area(g, targets);
    ASSERT_EQ(csm::sensor::detail::elements_by_area(g, targets), order);
    const auto relations = csm::sensor::detail::all_ply_relations(g);
    const auto densities = csm::sensor::detail::ply_densities(g);
    csm::sensor::MeasureSums sums{};
    csm::sensor::LoopError error;
    omp_set_num_threads(1);
    csm::sensor::measure_loop(order, csm::sensor::shell_chunk, csm::sensor::sum_all, sums, error,
                              [&](Vd el, csm::sensor::ElementRecord& record) {
                                csm::sensor::measure_shell_element(g, el, record, relations.ap_pp, relations.ap_mp,
                                                                   relations.pp_material, densities);
                              });
    const Vd sensor = add_sensor(p, 0, targets);
    const auto one = measure_on(1, p, sensor);
    const auto four = measure_on(4, p, sensor);
    for (const auto& [key, value] : csm::sensor::make_measure_map(sums)) {
      SCOPED_TRACE(key);
      EXPECT_EQ(one.at(key), value);
      EXPECT_NEAR(four.at(key), value, 1e-12 * std::max(1.0, std::abs(value)));
    }
  }
  const std::vector<std::vector<Vd>> over_plies = {{mp[0], mp[1], mp[2], mp[3]}, {mp[1], mp[2]}, {mp[3], mp[1]}};
  for (const auto& plies : over_plies) {
    csm::sensor::PlyRelations relations;
    csm::sensor::VertexSet pps;
    for (const Vd ply : plies) csm::sensor::detail::relate_modeling_ply(g, ply, relations, true, &pps);
    ASSERT_EQ(csm::sensor::detail::elements_of_production_plies(g, pps), order_over_plies(g, pps));
    const Vd sensor = add_sensor(p, 2, plies);
    const auto one = measure_on(1, p, sensor);
    const auto four = measure_on(4, p, sensor);
    for (const auto& [key, value] : one) {
      SCOPED_TRACE(key);
      EXPECT_NEAR(four.at(key), value, 1e-12 * std::max(1.0, std::abs(value)));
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
