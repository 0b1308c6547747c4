#pragma once
/// Creating, copying and deleting CAD references. A reference belongs to
/// exactly one virtual geometry (edge 200); creating or deleting one marks
/// that virtual geometry out of date.

#include <boost/make_shared.hpp>
#include <cstdint>
#include <string>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/cad.hpp"
#include "tamrel/src/csm/cad_reference.hpp"
#include "tamrel/src/csm/clear_vertices.hpp"
#include "tamrel/src/csm/dependency_propagation.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm::virtual_geometry {
/// Out of date and changed: the next update rebuilds its shape.
template <typename Graph>
void reset(Graph& graph_, std::uint64_t vcg_vd_) {
  graph_[vcg_vd_].template get_raw<VirtualGeometry>()->virtual_geometry_uptodate(false);
}

/// Links the reference to the virtual geometry; the edge is the graph's own.
template <typename Graph>
void link_design_link(Graph& graph_, std::uint64_t vcg_vd_, std::uint64_t cad_ref_vd_) {
  const auto e = orvo::graph::add_edge(graph_, vcg_vd_, cad_ref_vd_, edge_base::VIRTUAL_GEOMETRY_CAD_REFERENCE,
                                       false, false);
  graph_[e].defining = true;
}
}  // namespace tamrel::csm::virtual_geometry

namespace tamrel::csm::cad_reference {

/// A new reference named `name` in the virtual geometry `ref_geom_vd_`; a
/// non-empty `id` replaces the id the name gives, and the id is made
/// unique among the references.
template <typename Graph>
std::uint64_t create_design_link(Graph& graph_, const std::string& name, const std::string& id,
                                 std::uint64_t ref_geom_vd_) {
  ORVO_ASSERT_TEXT(graph_[ref_geom_vd_].template is<VirtualGeometry>(),
                   "graph_[ref_geom_vd_].template is<VirtualGeometry>()",
                   "create_design_link: vertex provided is not a VirtualGeometry.");
  auto ref = boost::make_shared<CADReference>("CADReference.1");
  ref->update_name(name, id, graph_);
  const std::uint64_t vd = orvo::graph::add_vertex(graph_, ref, true);
  ref->vd_cache(vd);
  virtual_geometry::link_design_link(graph_, ref_geom_vd_, vd);
  virtual_geometry::reset(graph_, ref_geom_vd_);
  return vd;
}

/// A copy of the reference's values under a unique id, which is also its
/// name; linked to nothing and out of date.
template <typename Graph>
std::uint64_t copy_design_link(Graph& graph_, std::uint64_t other_vd_) {
  ORVO_ASSERT_TEXT(graph_[other_vd_].template is<CADReference>(), "graph_[other_vd_].template is<CADReference>()",
                   "copy_design_link: vertex provided is not a CADReference.");
  const auto* source = graph_[other_vd_].template get_raw<CADReference>();
  ORVO_LOG(debug) << "cad_reference::copy_design_link " << source->id();
  auto copy = boost::make_shared<CADReference>(*source);
  copy->update_id(graph_);
  copy->name(copy->id());
  const std::uint64_t vd = orvo::graph::add_vertex(graph_, copy, graph_[other_vd_].defining);
  copy->vd_cache(vd);
  copy->path(source->path());
  copy->cog(source->cog());
  copy->size(source->size());
  copy->dimension(source->dimension());
  copy->bounding_box_min(source->bounding_box_min());
  copy->bounding_box_max(source->bounding_box_max());
  copy->cad_reference_uptodate(false);
  return vd;
}

/// Removes the reference, marking its virtual geometry out of date. A
/// reference without exactly one virtual geometry raises first.
template <typename Graph>
void delete_design_link(Graph& graph_, std::uint64_t cad_ref_vd_) {
  ORVO_ASSERT_TEXT(graph_[cad_ref_vd_].template is<CADReference>(), "graph_[cad_ref_vd_].template is<CADReference>()",
                   "cad_reference::delete_design_link: vertex provided is not a CADReference.");
  auto* ref = graph_[cad_ref_vd_].template get_raw<CADReference>();
  ORVO_LOG(debug) << "cad_reference::delete_design_link " << ref->id();
  const std::uint64_t owner = get_synthetic_shape(graph_, cad_ref_vd_);
  virtual_geometry::reset(graph_, owner);
  ref->cad_reference_uptodate(false);
  update_design_link_dependencies(graph_, cad_ref_vd_);
  orvo::graph::remove_vertex(graph_, cad_ref_vd_);
}

}  // namespace tamrel::csm::cad_reference
