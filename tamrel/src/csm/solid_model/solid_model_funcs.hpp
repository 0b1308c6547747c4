#pragma once
/// Functors binding the solid-model guide geometries to their graph.

#include "orvo_utils/src/graph/entity_func.hpp"
#include "tamrel/src/csm/solid_model/solid_model_entities.hpp"

namespace tamrel::csm::solid_model {

template <typename Graph>
class ExtrusionGuideFunc : public orvo::graph::EntityFunc<Graph, ExtrusionGuide> {
public:
  using base = orvo::graph::EntityFunc<Graph, ExtrusionGuide>;
  ExtrusionGuideFunc(Graph& graph, const typename base::vertex_descriptor vd) : base(graph, vd) {}
};

template <typename Graph>
class SnapToGeometryFunc : public orvo::graph::EntityFunc<Graph, SnapToGeometry> {
public:
  using base = orvo::graph::EntityFunc<Graph, SnapToGeometry>;
  SnapToGeometryFunc(Graph& graph, const typename base::vertex_descriptor vd) : base(graph, vd) {}
};

template <typename Graph>
class CutOffGeometryFunc : public orvo::graph::EntityFunc<Graph, CutOffGeometry> {
public:
  using base = orvo::graph::EntityFunc<Graph, CutOffGeometry>;
  CutOffGeometryFunc(Graph& graph, const typename base::vertex_descriptor vd) : base(graph, vd) {}
};

}  // namespace tamrel::csm::solid_model
