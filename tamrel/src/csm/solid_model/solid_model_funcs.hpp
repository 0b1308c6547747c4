#pragma once
/// Functors binding the solid-model guide geometries to their graph: the
/// propagation of a stale guide to its solid models, and the check of its
/// links that makes it up to date.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "orvo/linalg/vector.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/entity_func.hpp"
#include "tamrel/src/csm/model_graph.hpp"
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

/// Counts of a guide geometry's neighbours by kind, and its solid model
/// (the last one found; null vertex when none).
struct GuideLinks {
  std::size_t cad_geometries = 0;  ///< 901 or 902, or only 902 for a guide
  std::size_t edge_sets = 0;
  std::size_t oriented_sets = 0;
  std::uint64_t solid_model = null_vertex;
};

template <typename Graph>
GuideLinks guide_links(const Graph& graph_, std::uint64_t vd, bool count_cad_geometry) {
  GuideLinks links;
  for (auto [it, end] = adjacent_vertices(vd, graph_); it != end; ++it) {
    const auto type = graph_[*it].type();
    if (type == entity_base::VIRTUAL_GEOMETRY || (count_cad_geometry && type == entity_base::CAD_GEOMETRY))
      ++links.cad_geometries;
    else if (type == entity_base::EDGE_SET)
      ++links.edge_sets;
    else if (type == entity_base::ORIENTED_SELECTION_SET)
      ++links.oriented_sets;
    else if (type == entity_base::SOLID_MODEL)
      links.solid_model = *it;
  }
  return links;
}

template <typename Graph>
std::string solid_model_id(const Graph& graph_, std::uint64_t sm_vd) {
  return graph_[sm_vd].template get_raw<SolidModelBase>()->id();
}

}  // namespace detail

/// An extrusion guide needs its solid model, one edge set and, without a
/// virtual geometry, a direction.
template <typename Graph>
class ExtrusionGuideFunc : public orvo::graph::EntityFunc<Graph, ExtrusionGuide> {
public:
  using base = orvo::graph::EntityFunc<Graph, ExtrusionGuide>;
  ExtrusionGuideFunc(Graph& graph, const typename base::vertex_descriptor vd) : base(graph, vd) {}

  void update_dependencies() const {
    detail::guide_dependencies(this->graph(), this->vertex(), this->entity()->extrusion_guide_uptodate(),
                               "extrusion-guide", {entity_base::EDGE_SET, entity_base::VIRTUAL_GEOMETRY});
  }
  /// Checks the links of an active guide; an inactive one is up to date as it is.
  void update() const {
    const auto guide = this->entity();
    if (guide->active()) {
      const Graph& g = this->cgraph();
      const auto links = detail::guide_links(g, this->vertex(), false);
      if (links.solid_model == null_vertex)
        ORVO_RUNTIME_ERROR("Extrusion guide " + guide->id() + " is not linked to a solid model.");
      const std::string prefix =
          "Extrusion-guide " + guide->id() + " linked to the solid-model " + detail::solid_model_id(g, links.solid_model);
      if (links.edge_sets == 0) ORVO_RUNTIME_ERROR(prefix + " has no edge-set assigned!");
      if (links.edge_sets > 1) ORVO_RUNTIME_ERROR(prefix + " has more than one edge-set attached!");
      if (links.cad_geometries == 0 && guide->direction().norm() == 0.0)
        ORVO_RUNTIME_ERROR(prefix +
                           " has no cad-geometry or no valid direction! Deactivate the extrusion guide or set the "
                           "specifications.");
    }
    guide->extrusion_guide_uptodate(true);
  }
  orvo::linalg::Vector3 direction() const { return this->entity()->direction(); }
};

/// A snap-to geometry needs its solid model, one CAD geometry and one
/// oriented selection set.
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
    const auto snap = this->entity();
    if (snap->active()) {
      const Graph& g = this->cgraph();
      const auto links = detail::guide_links(g, this->vertex(), true);
      if (links.solid_model == null_vertex)
        ORVO_RUNTIME_ERROR("Snap-to-geometry " + snap->id() + " is not linked to a solid model.");
      const std::string prefix =
          "A snap-to-geometry linked to the solid-model " + detail::solid_model_id(g, links.solid_model);
      if (links.cad_geometries == 0) ORVO_RUNTIME_ERROR(prefix + " has no cad-geometry assigned!");
      if (links.cad_geometries > 1) ORVO_RUNTIME_ERROR(prefix + " has more than one cad-geometry attached!");
      if (links.oriented_sets == 0) ORVO_RUNTIME_ERROR(prefix + " has no oriented-selection-set assigned!");
      if (links.oriented_sets > 1) ORVO_RUNTIME_ERROR(prefix + " has more than oriented-selection-set attached!");
    }
    snap->snap_to_geometry_uptodate(true);
  }
};

/// A cut-off geometry needs its solid model and one CAD geometry; an
/// unusual merge tolerance is only reported.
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
    const auto cut = this->entity();
    if (cut->active()) {
      const Graph& g = this->cgraph();
      const auto links = detail::guide_links(g, this->vertex(), true);
      if (links.solid_model == null_vertex)
        ORVO_RUNTIME_ERROR("Cut-off geometry " + cut->id() + " is not linked to a solid model.");
      const double tolerance = cut->rel_merge_tolerance();
      if (tolerance < 0.001 || tolerance > 1.0)
        ORVO_LOG(warning) << "Relative merge tolerance of cut off geometry " << cut->name() << " is set to "
                          << tolerance << ". "
                          << " Values below 1.0e-3 or above 1 are not recommended and can lead to unpredictable "
                             "behavior.";
      const std::string prefix =
          "A cut-off-geometry linked to the solid-model " + detail::solid_model_id(g, links.solid_model);
      if (links.cad_geometries == 0) ORVO_RUNTIME_ERROR(prefix + " has no cad-geometry assigned!");
      if (links.cad_geometries > 1) ORVO_RUNTIME_ERROR(prefix + " has more than one cad-geometry attached!");
    }
    cut->cut_off_geometry_uptodate(true);
  }
  std::string name() const { return this->entity()->name(); }
  double rel_merge_tolerance() const { return this->entity()->rel_merge_tolerance(); }
};

/// Brings solid model `sm_vd_` up to date: its shell links, its solid mesh,
/// numbers and export mark. Defined in solid_model_update.hpp and
/// instantiated once in `kest_vexa` (solid_model_update_instances.hpp).
template <typename Graph>
void update(Graph& graph_, std::uint64_t sm_vd_);

}  // namespace tamrel::csm::solid_model
