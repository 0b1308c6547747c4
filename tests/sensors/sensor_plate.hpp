#pragma once
// The plate the sensor tests measure: 2 x 2 unit shells, ply 1 of thickness
// 0.1 on the first fabric (price 10, density 2), ply 2 of thickness 0.2 on
// the second (price 20) whose analysis ply is made of a material of density
// 1; the reference surface at the bottom. Per shell, ply 1 weighs 0.2 at
// z 0.05 and ply 2 weighs 0.2 at z 0.2.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/make_shared.hpp>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/ply_material.hpp"
#include "tamrel/csm/sensor.hpp"
#include "tests/fixtures/model_builders.hpp"

namespace kest::test {

namespace fx = kest::fixtures;
namespace csm = tamrel::csm;
using Vd = std::uint64_t;

inline fx::PlateOptions sensor_plate_options() {
  fx::PlateOptions o;
  o.derived_plies = true;
  o.second_fabric = true;
  o.fabric_thickness = 0.1;
  o.second_fabric_thickness = 0.2;
  o.rho = 2.0;
  o.plies = {fx::PlyLayout{0.0, 0}, fx::PlyLayout{0.0, 1}};
  return o;
}

/// Prices and the lighter material of ply 2, as the header says.
inline void price_plate(fx::Plate& p) {
  using PT = csm::OrthotropicMaterial::PropertyType;
  p.graph[p.fabric].get_raw<csm::Fabric>()->area_price(10.0);
  if (p.second_fabric != csm::null_vertex) p.graph[p.second_fabric].get_raw<csm::Fabric>()->area_price(20.0);
  if (p.analysis_plies.size() < 2) return;
  auto light = boost::make_shared<csm::OrthotropicMaterial>("Light");
  light->create_property_set(PT::DENSITY).set_const({1.0});
  orvo::graph::add_vertex(p.graph, light, true);
  p.graph[p.analysis_plies[1]].get_raw<csm::AnalysisPly>()->material(light);
}

inline fx::Plate sensor_plate(const fx::PlateOptions& o = sensor_plate_options()) {
  fx::Plate p = fx::make_plate(o);
  price_plate(p);
  return p;
}

/// A new sensor of `kind` linked to `targets`.
inline Vd add_sensor(fx::Plate& p, int kind, const std::vector<Vd>& targets) {
  auto sensor = boost::make_shared<csm::Sensor>("Sensor.T");
  sensor->sensor_type_int(static_cast<short>(kind));
  const Vd vd = orvo::graph::add_vertex(p.graph, sensor, true);
  for (const Vd t : targets) orvo::graph::add_edge(p.graph, vd, t, csm::edge_base::SENSOR_ENTITY, false, false);
  return vd;
}

inline std::string failure(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

/// The eight values in the map's key order: area, cog_x, cog_y, cog_z,
/// mp_area, pp_area, price, weight.
struct Values {
  double area, cog_x, cog_y, cog_z, weight, price, pp_area, mp_area;
};

inline void expect_values(const csm::Sensor::measure_map& m, const Values& v, double tolerance = 1e-12) {
  ASSERT_EQ(m.size(), 8u);
  const std::pair<const char*, double> expected[] = {
      {"area", v.area},   {"cog_x", v.cog_x}, {"cog_y", v.cog_y},     {"cog_z", v.cog_z},
      {"weight", v.weight}, {"price", v.price}, {"pp_area", v.pp_area}, {"mp_area", v.mp_area}};
  for (const auto& [key, value] : expected) {
    SCOPED_TRACE(key);
    ASSERT_EQ(m.count(key), 1u);
    if (std::isnan(value))
      EXPECT_TRUE(std::isnan(m.at(key))) << m.at(key);
    else
      EXPECT_NEAR(m.at(key), value, tolerance * std::max(1.0, std::abs(value)));
  }
}

}  // namespace kest::test
