#pragma once
/// The sensor update: a sensor that is out of date and active is checked
/// for entities of its kind, measured, and its measures replaced.

#include <cstdint>
#include <string>
#include <vector>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/sensor.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/sensor_measures.hpp"

namespace tamrel::csm::sensor {

/// The measures of the sensor at `vd` by its kind, over its neighbours in
/// out-edge order; the sensor itself is not changed.
template <typename Graph>
MeasureMap measure(Graph& graph_, std::uint64_t vd) {
  if (graph_[vd].type() != entity_base::SENSOR) ORVO_RUNTIME_ERROR("Vertex provided is not a sensor!");
  std::vector<std::uint64_t> assigned;
  for (auto [it, end] = adjacent_vertices(vd, graph_); it != end; ++it) assigned.push_back(*it);
  switch (graph_[vd].template get_raw<Sensor>()->sensor_type()) {
    case Sensor::by_area:
      return measure_by_area(graph_, std::move(assigned));
    case Sensor::by_material:
      return measure_by_materials(graph_, std::move(assigned));
    case Sensor::by_plies:
      return measure_by_plies(graph_, std::move(assigned));
    case Sensor::by_solid_models:
      return measure_by_solid_model(graph_, std::move(assigned));
  }
  ORVO_RUNTIME_ERROR("Sensor is not of valid type!");
}

/// Measures an out-of-date active sensor that has entities of its kind and
/// marks it up to date (an inactive one is only marked and keeps its
/// measures). On any error the sensor keeps its measures and stays out of
/// date, so the next update tries again.
template <typename Graph>
void update(Graph& graph_, std::uint64_t vd) {
  if (graph_[vd].type() != entity_base::SENSOR) ORVO_RUNTIME_ERROR("Vertex provided is not a sensor!");
  auto* sensor = graph_[vd].template get_raw<Sensor>();
  if (sensor->sensor_uptodate()) return;
  if (!sensor->active()) {
    sensor->sensor_uptodate(true);
    return;
  }
  const auto counts = [&](entity_base::id_type type) {
    switch (sensor->sensor_type()) {
      case Sensor::by_area:
        return type == entity_base::ELEMENT_SET || type == entity_base::MODELING_PLY ||
               type == entity_base::ORIENTED_SELECTION_SET;
      case Sensor::by_material:
        return type == entity_base::FABRIC || type == entity_base::STACKUP || type == entity_base::SUB_LAMINATE;
      case Sensor::by_plies:
        return type == entity_base::MODELING_PLY;
      case Sensor::by_solid_models:
        return type == entity_base::SOLID_MODEL;
    }
    return true;
  };
  bool assigned = false;
  for (auto [it, end] = adjacent_vertices(vd, graph_); it != end && !assigned; ++it)
    assigned = counts(graph_[*it].type());
  if (!assigned) {
    const std::string id = sensor->id();
    switch (sensor->sensor_type()) {
      case Sensor::by_area:
        ORVO_RUNTIME_ERROR("Sensor by area " + id + " has no area-entities assigned!");
      case Sensor::by_material:
        ORVO_RUNTIME_ERROR("Sensor by material " + id + " has no material-entities assigned!");
      case Sensor::by_plies:
        ORVO_RUNTIME_ERROR("Sensor by plies " + id + " has no Modeling Ply assigned!");
      case Sensor::by_solid_models:
        ORVO_RUNTIME_ERROR("Sensor by solid models " + id + " has no Solid Model assigned!");
    }
  }
  ORVO_LOG(trace) << "sensor::update " << sensor->id();
  sensor->measures(measure(graph_, vd));
  sensor->sensor_uptodate(true);
}

}  // namespace tamrel::csm::sensor
