/*
 * Checks how the named variables for evaluating a material at a point are put together: user
 * fields first, then the temperature if one was found, then the shear angle. Names and values
 * travel as two parallel lists that must have equal length. User fields come from the graph's
 * record, at the row the ply property names, while the layered form first picks property and
 * temperature by ply and point.
 */
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <string>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "vexa/cpp/kest/vexa/failure_instances.hpp"

namespace {

using namespace tamrel::csm;
using Names = std::vector<std::string>;
using Values = std::vector<double>;

boost::shared_ptr<ElemWisePlyProperty> ply_property(double shear_angle, std::uint32_t row) {
  // angle_2 - angle_1 - 90 is the shear angle.
  return boost::make_shared<ElemWisePlyProperty>(0.0, 0.0, 90.0 + shear_angle, 0.2, 1.0, true,
                                                 row);
}

TEST(EnvPoint, VariablesInOrder) {
  ModelGraph plain;
  ModelGraph fields;
  auto& record = orvo::graph::graph_property_traits<ModelGraph>::get(fields);
  record.user_field_names = {"Degradation", "Moisture"};
  // The outer index is the row and the inner one the field, so row 1 means Degradation 0.7 and
  // Moisture 0.8.
  record.user_field_data = {{0.1, 0.2}, {0.7, 0.8}};
  const OrthotropicMaterial material("M");
  struct Row {
    const char* what;
    const ModelGraph* graph;
    // The first member says whether a temperature was found. It alone decides: 80.0 with a clear
    // flag is left out.
    env_point::temperature_pair temperature;
    Names names;
    Values values;
  };
  const Row rows[] = {
      {"no fields, no temperature", &plain, {false, 0.0}, {"Shear Angle"}, {4.5}},
      {"found flag clear, value present", &plain, {false, 80.0}, {"Shear Angle"}, {4.5}},
      {"temperature", &plain, {true, 80.0}, {"Temperature", "Shear Angle"}, {80.0, 4.5}},
      {"user fields and temperature", &fields, {true, 80.0},
       {"Degradation", "Moisture", "Temperature", "Shear Angle"}, {0.7, 0.8, 80.0, 4.5}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // The ply property names row 1 in every case. The plain graph has no rows, yet raises nothing,
    // since the row is not looked up without user fields.
    const env_point::env_data env =
        env_point::create_env_data(*r.graph, material, ply_property(4.5, 1), r.temperature);
    EXPECT_EQ(env.first, r.names);
    // Exact comparison works because 94.5 - 0 - 90 is 4.5 without rounding.
    EXPECT_EQ(env.second, r.values);
  }
}

TEST(EnvPoint, UserFieldRowErrors) {
  ModelGraph g;
  auto& record = orvo::graph::graph_property_traits<ModelGraph>::get(g);
  record.user_field_names = {"Degradation", "Moisture"};
  // Row 0 holds three values for two names, row 1 fits, and row 2 does not exist.
  record.user_field_data = {{0.1, 0.2, 0.3}, {0.7, 0.8}};
  const OrthotropicMaterial material("M");
  // Returns the assertion's text, or "none" if the call succeeds; other exceptions escape and fail
  // the test.
  auto what = [&](std::uint32_t row) {
    try {
      env_point::create_env_data(g, material, ply_property(0.0, row), {false, 0.0});
    } catch (const orvo::assertion_error& e) {
      return std::string(e.what());
    }
    return std::string("none");
  };
  EXPECT_EQ(what(0),
            "Assertion 'env_point.first.size() == env_point.second.size()' failed. "
            "create_env_data: Environment point size error.");
  EXPECT_EQ(what(1), "none");
  EXPECT_EQ(what(2),
            "Assertion 'index < "
            "orvo::graph::graph_property_traits<GraphT>::get(graph_).user_field_data.size()' "
            "failed. user_field_data access failed: obj_index larger than size of "
            "user_field_data container.");
}

// The layered form takes the ply's temperature at the point and its ply property.
TEST(EnvPoint, LayeredEnvData) {
  ModelGraph g;
  auto ply = boost::make_shared<AnalysisPly>();
  ply->material(boost::make_shared<OrthotropicMaterial>("M"));
  // Both entries are the same ply, so differing results can come only from the property and
  // temperature lists.
  const std::vector<boost::shared_ptr<AnalysisPly>> plies = {ply, ply};
  const std::vector<boost::shared_ptr<ElemWisePlyProperty>> props = {ply_property(1.0, 0),
                                                                     ply_property(2.0, 0)};
  // Indexed by ply, then point. The empty list of ply 0 counts as no temperature found, not as an
  // error.
  const std::vector<std::vector<double>> temperatures = {{}, {30.0, 40.0}};
  // Ply 1, point 1: temperature 40.0 and shear angle 2.0.
  env_point::env_data env = env_point::layered_env_data(&g, plies, props, temperatures, 1, 1);
  EXPECT_EQ(env.first, (Names{"Temperature", "Shear Angle"}));
  EXPECT_EQ(env.second, (Values{40.0, 2.0}));
  env = env_point::layered_env_data(&g, plies, props, temperatures, 0, 1);
  EXPECT_EQ(env.second, (Values{1.0}));
}

}  // namespace
