// The sensor update: when it measures, when it only marks, what it keeps
// on failure, and the model update's sensor step.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <string>
#include <vector>

#include "tamrel/src/csm/sensor.hpp"
#include "tests/model_update/update_test_support.hpp"
#include "tests/fixtures/direction_builders.hpp"
#include "tests/sensors/sensor_plate.hpp"
#include "vexa/cpp/kest/vexa/sensor_instances.hpp"

namespace {

using namespace kest::test;
using csm::edge_base;

// The four rows separate marking from measuring: only an active sensor whose flag is down gets new
// values, yet the flag is up after every row. The inactive row has no entities either and still
// must not throw, so an inactive sensor is marked without being refused for its empty list.
TEST(SensorUpdate, MeasuresOnlyWhatIsOutOfDateAndActive) {
  struct Case {
    const char* name;
    bool uptodate, active, assigned;
    bool measured;
  };
  for (const Case& c : {Case{"up to date, inactive, unassigned", true, false, false, false},
                        Case{"up to date, active, assigned", true, true, true, false},
                        Case{"inactive, unassigned", false, false, false, false},
                        Case{"out of date, active, assigned", false, true, true, true}}) {
    SCOPED_TRACE(c.name);
    fx::Plate p = sensor_plate();
    const Vd sensor = add_sensor(p, 0, c.assigned ? std::vector<Vd>{p.element_set} : std::vector<Vd>{});
    auto* s = p.graph[sensor].get_raw<csm::Sensor>();
    s->active(c.active);
    s->sensor_uptodate(c.uptodate);
    // An area of -1 cannot come from measuring the plate, so finding this map unchanged afterwards
    // shows that the update skipped the measurement.
    s->measures({{"area", -1.0}});
    EXPECT_EQ(failure([&] { csm::sensor::update(p.graph, sensor); }), "");
    EXPECT_TRUE(s->sensor_uptodate());
    if (c.measured)
      expect_values(s->measures(), {4, 1, 1, 0.125, 1.6, 120, 8, 8});
    else
      EXPECT_EQ(s->measures(), (csm::Sensor::measure_map{{"area", -1.0}}));
  }
}

TEST(SensorUpdate, CheckRefusesKindsWithoutTheirEntitiesAndPassesOtherKinds) {
  struct Case {
    int kind;
    std::string text;
  };
  // Every sensor here holds only a layered shell, which the measure by area
  // would take but the check does not count.
  for (const Case& c : {Case{0, "Sensor by area Sensor.T has no area-entities assigned!"},
                        Case{1, "Sensor by material Sensor.T has no material-entities assigned!"},
                        Case{2, "Sensor by plies Sensor.T has no Modeling Ply assigned!"},
                        Case{3, "Sensor by solid models Sensor.T has no Solid Model assigned!"},
                        Case{4, "Sensor is not of valid type!"}}) {
    SCOPED_TRACE(c.kind);
    fx::Plate p = sensor_plate();
    const Vd sensor = add_sensor(p, c.kind, {p.element(0, 0)});
    // Confirms that the kind is stored as given, even 4, so the last row reaches the update with a
    // kind outside 0 to 3.
    EXPECT_EQ(p.graph[sensor].get_raw<csm::Sensor>()->sensor_type_int(), c.kind);
    EXPECT_EQ(failure([&] { csm::sensor::update(p.graph, sensor); }), c.text);
    // A refused update must leave the flag down; if it were raised, the next update would skip the
    // sensor and the error would not show again.
    EXPECT_FALSE(p.graph[sensor].get_raw<csm::Sensor>()->sensor_uptodate());
  }
}

TEST(SensorUpdate, ANewKindClearsTheFlagAndTheNextUpdateMeasuresAgain) {
  fx::Plate p = sensor_plate();
  const Vd sensor = add_sensor(p, 0, {p.modeling_plies[1]});
  auto* s = p.graph[sensor].get_raw<csm::Sensor>();
  csm::sensor::update(p.graph, sensor);
  expect_values(s->measures(), {4, 1, 1, 0.125, 1.6, 120, 8, 8});
  // Only the kind changes and the sensor keeps the same ply, so the different values below come
  // from the kind alone. By area, both plies of the 4 units of shell count, giving a ply area of
  // 8; by plies, only the assigned one does, giving 4.
  s->sensor_type(csm::Sensor::by_plies);
  EXPECT_FALSE(s->sensor_uptodate());
  csm::sensor::update(p.graph, sensor);
  expect_values(s->measures(), {4, 1, 1, 0.2, 0.8, 80, 4, 4});
  EXPECT_TRUE(s->sensor_uptodate());
}

class SensorStep : public UpdateTest {};

TEST_F(SensorStep, TheModelUpdateMeasuresEveryKindAndAgainAfterAKindChange) {
  fx::PlateOptions o = sensor_plate_options();
  // A sensor of kind 3 needs a solid model to hold, and this one is assigned to it below.
  o.solid_model = true;
  o.solid = fx::SolidLayout{};
  o.sensor_types = {0, 1, 2, 3};
  fx::Plate p = fx::make_plate(o);
  p.graph[p.fabric].get_raw<csm::Fabric>()->draping0(1.0);
  p.graph[p.second_fabric].get_raw<csm::Fabric>()->draping0(1.0);
  fx::add_rosette(p.graph, p.oriented_selection_set);
  price_plate(p);
  // The sensors start on the element set; each kind but by area gets its own.
  const Vd own[] = {csm::null_vertex, p.fabric, p.modeling_plies[1], p.solid_model};
  // Starts at 1 because the sensor by area keeps the element set, which leaves the null vertex in
  // own[0] unused. The old edge goes first, so that each sensor holds only the entity of its own
  // kind.
  for (std::size_t k = 1; k < 4; ++k) {
    boost::remove_edge(p.sensors[k], p.element_set, p.graph);
    orvo::graph::add_edge(p.graph, p.sensors[k], own[k], edge_base::SENSOR_ENTITY, false, false);
  }
  run(p.graph, tamrel::csm::model::VertexSet{csm::null_vertex});
  for (const Vd sensor : p.sensors) {
    SCOPED_TRACE(sensor);
    const auto* s = p.graph[sensor].get_raw<csm::Sensor>();
    EXPECT_TRUE(s->sensor_uptodate());
    ASSERT_EQ(s->measures().size(), 8u);
    EXPECT_NEAR(s->measures().at("area"), 4.0, 1e-12);
  }
  // The index equals the kind here, as sensor_types lists 0 to 3 in order. The pointer is used
  // again after the second run, so the test relies on the sensor object outliving it.
  auto* by_plies = p.graph[p.sensors[2]].get_raw<csm::Sensor>();
  EXPECT_NEAR(by_plies->measures().at("pp_area"), 4.0, 1e-12);
  EXPECT_NEAR(by_plies->measures().at("price"), 80.0, 1e-12);
  // Now by area over the ply: both plies of every shell count.
  by_plies->sensor_type(csm::Sensor::by_area);
  // Nothing resets the flag by hand: the change of kind alone must make this run measure the
  // sensor again.
  run(p.graph, tamrel::csm::model::VertexSet{csm::null_vertex});
  EXPECT_TRUE(by_plies->sensor_uptodate());
  EXPECT_NEAR(by_plies->measures().at("pp_area"), 8.0, 1e-12);
  // The price rises from 80 to 120 while the ply area doubles, so the ply that is not assigned
  // adds 40.
  EXPECT_NEAR(by_plies->measures().at("price"), 120.0, 1e-12);
}

}  // namespace
