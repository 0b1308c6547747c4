#pragma once
/// Environment points: the field variables (user fields, temperature, shear
/// angle) and their values at which the failure criteria read material data
/// for one ply at one evaluation point.

#include <boost/graph/graph_traits.hpp>
#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/graph_property_traits.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/postprocessing_temperatures.hpp"
#include "tamrel/csm/property_set.hpp"
#include "tamrel/src/csm/graph_property.hpp"

namespace tamrel::csm::env_point {

/// Names and values, matched by position.
using env_data = environment_data;
/// (found, temperature) of one ply and point.
using temperature_pair = std::pair<bool, double>;

/// User field variables of the model (the row is the ply property's
/// `index()`), then "Temperature" when found, then "Shear Angle". The
/// material takes no part. A row index beyond the user-field data, or a row
/// of another length than the names, raises `orvo::assertion_error`.
template <typename G>
env_data create_env_data(const G& graph, const OrthotropicMaterial& /*material*/,
                         const boost::shared_ptr<ElemWisePlyProperty>& ply_property,
                         const temperature_pair& temperature) {
  env_data env_point;
  const auto& record = orvo::graph::graph_property_traits<G>::get(graph);
  if (!record.user_field_names.empty()) {
    env_point.first = record.user_field_names;
    env_point.second = graph_property::user_field_data(graph, ply_property->index());
  }
  if (temperature.first) {
    env_point.first.emplace_back("Temperature");
    env_point.second.push_back(temperature.second);
  }
  env_point.first.emplace_back("Shear Angle");
  env_point.second.push_back(ply_property->shear_angle());
  ORVO_ASSERT(env_point.first.size() == env_point.second.size(),
              "create_env_data: Environment point size error.");
  return env_point;
}

/// Environment point of ply `ply_index` of a layered element at point `point_index`.
template <typename G>
env_data layered_env_data(const G* graph,
                          const std::vector<boost::shared_ptr<AnalysisPly>>& analysis_plies,
                          const std::vector<boost::shared_ptr<ElemWisePlyProperty>>& ply_properties,
                          const std::vector<std::vector<double>>& ip_temperatures,
                          std::size_t ply_index, std::size_t point_index) {
  const temperature_pair temperature =
      postprocessing::get_temperature(ip_temperatures, ply_index, point_index);
  // Read through references: the plies' materials are shared by every
  // element, and taking a share of one from every thread at once makes the
  // threads wait on each other.
  const OrthotropicMaterial& material = *analysis_plies[ply_index]->material();
  return create_env_data(*graph, material, ply_properties[ply_index], temperature);
}

/// Environment point of a solver element at point `point_index`; the ply
/// property is the bundle of `ply_property_edge`, which must not be null.
template <typename G>
env_data num_int_env_data(const G* graph, const OrthotropicMaterial& material,
                          const typename boost::graph_traits<G>::edge_descriptor& ply_property_edge,
                          const std::vector<double>& ip_temperatures, std::size_t point_index) {
  const temperature_pair temperature = postprocessing::get_temperature(ip_temperatures, point_index);
  const boost::shared_ptr<ElemWisePlyProperty> ply_property =
      (*graph)[ply_property_edge].template get<ElemWisePlyProperty>();
  return create_env_data(*graph, material, ply_property, temperature);
}

}  // namespace tamrel::csm::env_point
