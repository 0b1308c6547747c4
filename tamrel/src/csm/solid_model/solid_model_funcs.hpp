#pragma once
/// Functors binding the solid-model guide geometries to their graph: the
/// propagation of a stale guide to its solid models, and the guide update.

#include <cstdint>
#include <initializer_list>
#include <string>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/entity_func.hpp"
#include "tamrel/src/csm/solid_model/guide_geometries.hpp"
#include "tamrel/src/csm/solid_model/solid_model_entities.hpp"

namespace tamrel::csm::solid_model {

namespace detail {

/// A stale guide makes the solids of its solid models stale; the types in
/// `silent` are its own links, anything else is reported as `name` does.
template <typename Graph>
void guide_dependencies(Graph& graph_, std::uint64_t vd, bool uptodate, const char* name,
                        std::initializer_list<entity_base::id_type> silent) {
  if (uptodate) return;
  for (auto [it, end] = adjacent_vertices(vd, graph_); it != end; ++it) {
    const auto type = graph_[*it].type();
    bool own = false;
    for (const auto s : silent) own = own || s == type;
    if (own) continue;
    if (type == entity_base::SOLID_MODEL)
      graph_[*it].template get_raw<SolidModelBase>()->solids_uptodate(false);
    else
      ORVO_LOG(warning) << name << " does not update link to entity_type: " << static_cast<int>(type) << "\n";
  }
}

}  // namespace detail

// `update()` marks the guide up to date without validating its links: the
// checks against the solid model belong to the solid-model subsystem, which
// the model update does not drive yet.

template <typename Graph>
class ExtrusionGuideFunc : public orvo::graph::EntityFunc<Graph, ExtrusionGuide> {
public:
  using base = orvo::graph::EntityFunc<Graph, ExtrusionGuide>;
  ExtrusionGuideFunc(Graph& graph, const typename base::vertex_descriptor vd) : base(graph, vd) {}

  void update_dependencies() const {
    detail::guide_dependencies(this->graph(), this->vertex(), this->entity()->extrusion_guide_uptodate(),
                               "extrusion-guide", {entity_base::EDGE_SET, entity_base::VIRTUAL_GEOMETRY});
  }
  void update() const {
    ORVO_LOG(trace) << "ExtrusionGuideFunc::update " << this->entity()->id();
    this->entity()->extrusion_guide_uptodate(true);
  }
};

template <typename Graph>
class SnapToGeometryFunc : public orvo::graph::EntityFunc<Graph, SnapToGeometry> {
public:
  using base = orvo::graph::EntityFunc<Graph, SnapToGeometry>;
  SnapToGeometryFunc(Graph& graph, const typename base::vertex_descriptor vd) : base(graph, vd) {}

  void update_dependencies() const {
    detail::guide_dependencies(this->graph(), this->vertex(), this->entity()->snap_to_geometry_uptodate(),
                               "snap-to-geometry",
                               {entity_base::ORIENTED_SELECTION_SET, entity_base::VIRTUAL_GEOMETRY});
  }
  void update() const {
    ORVO_LOG(trace) << "SnapToGeometryFunc::update " << this->entity()->id();
    this->entity()->snap_to_geometry_uptodate(true);
  }
};

template <typename Graph>
class CutOffGeometryFunc : public orvo::graph::EntityFunc<Graph, CutOffGeometry> {
public:
  using base = orvo::graph::EntityFunc<Graph, CutOffGeometry>;
  CutOffGeometryFunc(Graph& graph, const typename base::vertex_descriptor vd) : base(graph, vd) {}

  void update_dependencies() const {
    detail::guide_dependencies(this->graph(), this->vertex(), this->entity()->cut_off_geometry_uptodate(),
                               "cut-off-geometry", {entity_base::CAD_GEOMETRY, entity_base::VIRTUAL_GEOMETRY});
  }
  void update() const {
    ORVO_LOG(trace) << "CutOffGeometryFunc::update " << this->entity()->id();
    this->entity()->cut_off_geometry_uptodate(true);
  }
};

/// Marks an out-of-date solid model's elements, solids and numbering up to
/// date. The solids themselves are built by the solid-model subsystem,
/// which this update does not drive yet.
template <typename Graph>
void update(Graph& graph_, std::uint64_t sm_vd_) {
  ORVO_ASSERT_TEXT(graph_[sm_vd_].template is<SolidModel>(), "graph_[sm_vd_].template is<SolidModel>()",
                   "solid_model update: Vertex is not of type SolidModel.");
  auto* sm = graph_[sm_vd_].template get_raw<SolidModelBase>();
  if (sm->elements_uptodate() && sm->solids_uptodate() && sm->numbering_uptodate()) return;
  ORVO_LOG(trace) << "solid_model::update " << sm->id();
  sm->elements_uptodate(true);
  sm->solids_uptodate(true);
  sm->numbering_uptodate(true);
}

}  // namespace tamrel::csm::solid_model
