#pragma once
/// Virtual geometries: chosen shapes of one CAD geometry, chosen through
/// the CAD references linked to the virtual geometry, combined into one
/// triangulated shape that answers line queries.

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/cad.hpp"
#include "tamrel/src/csm/cad_reference.hpp"
#include "tamrel/src/csm/cad_reference_editing.hpp"
#include "tamrel/src/csm/clear_vertices.hpp"
#include "tamrel/src/csm/dependency_propagation.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm::virtual_geometry {

namespace detail {
template <typename Graph>
void expect_virtual_geometry(const Graph& graph_, std::uint64_t vcg_vd_, const char* message) {
  ORVO_ASSERT_TEXT(graph_[vcg_vd_].template is<VirtualGeometry>(), "graph_[vcg_vd_].template is<VirtualGeometry>()",
                   message);
}
}  // namespace detail

/// The CAD references (1210) of the virtual geometry, in adjacency order.
template <typename Graph>
std::vector<std::uint64_t> get_design_links(const Graph& graph_, std::uint64_t vcg_vd_) {
  detail::expect_virtual_geometry(graph_, vcg_vd_, "get_design_links: vertex provided is not a VirtualGeometry.");
  std::vector<std::uint64_t> out;
  for (auto [it, end] = adjacent_vertices(vcg_vd_, graph_); it != end; ++it)
    if (graph_[*it].type() == entity_base::CAD_REFERENCE) out.push_back(*it);
  return out;
}

/// The linked shape of every reference, in the same order; a reference
/// without one gives the null vertex.
template <typename Graph>
std::vector<std::uint64_t> get_subshapes(const Graph& graph_, std::uint64_t vcg_vd_) {
  detail::expect_virtual_geometry(graph_, vcg_vd_, "get_subshapes: vertex provided is not a VirtualGeometry.");
  std::vector<std::uint64_t> out;
  for (const auto ref : get_design_links(graph_, vcg_vd_)) out.push_back(cad_reference::linked_shape(graph_, ref));
  return out;
}

/// (found, CAD geometry) of the references. With `raise`, references into
/// several geometries or into none raise; without it the smallest geometry
/// vertex is taken, and none gives (false, null vertex).
template <typename Graph>
std::pair<bool, std::uint64_t> cad_geometry_vd(const Graph& graph_, std::uint64_t vcg_vd_, bool raise) {
  detail::expect_virtual_geometry(graph_, vcg_vd_, "cad_geometry_vd: Vertex provided is not a VirtualGeometry.");
  const auto refs = get_design_links(graph_, vcg_vd_);
  std::unordered_set<std::uint64_t> geometries;
  std::uint64_t smallest = null_vertex;
  for (const auto ref : refs) {
    const std::uint64_t geometry = cad_reference::cad_geometry_vd(graph_, ref);
    if (geometry == null_vertex) continue;
    geometries.insert(geometry);
    smallest = std::min(smallest, geometry);
  }
  const std::string id = graph_[vcg_vd_].template get_raw<VirtualGeometry>()->id();
  if (geometries.size() > 1 && raise) {
    std::string message =
        "Virtual Geometry " + id + " is linked to shapes of different CAD Geometries.\n CAD Reference:\n";
    for (const auto ref : refs) message += graph_[ref].template get_raw<CADReference>()->path() + "\n";
    ORVO_RUNTIME_ERROR(message);
  }
  if (!geometries.empty()) return {true, smallest};
  if (raise)
    ORVO_RUNTIME_ERROR("virtual_geometry::cad_geometry_vd - VirtualGeometry " + id +
                       " is not linked to a CAD Geometry.");
  return {false, null_vertex};
}

/// Maps the out-of-date references of an active, out-of-date virtual
/// geometry and has its CAD geometry build the combined shape; an inactive
/// one switches its references off and stays out of date. A failure leaves
/// the virtual geometry out of date, references updated before it updated.
template <typename Graph>
void update(Graph& graph_, std::uint64_t vcg_vd_) {
  detail::expect_virtual_geometry(graph_, vcg_vd_, "update: vertex provided is not a VirtualGeometry.");
  auto* vg = graph_[vcg_vd_].template get_raw<VirtualGeometry>();
  if (vg->virtual_geometry_uptodate()) return;
  if (!vg->active()) {
    for (auto [it, end] = adjacent_vertices(vcg_vd_, graph_); it != end; ++it) {
      if (!CADReference::is(graph_[*it].type())) continue;
      graph_[*it].template get_raw<CADReference>()->active(false);
      cad_reference::update_design_link_dependencies(graph_, *it);
      cad_reference::update(graph_, *it);
    }
    return;
  }
  std::size_t count = 0;
  for (const auto ref_vd : get_design_links(graph_, vcg_vd_)) {
    auto* ref = graph_[ref_vd].template get_raw<CADReference>();
    if (ref->cad_reference_uptodate()) continue;
    ref->active(true);
    cad_reference::update_design_link_dependencies(graph_, ref_vd);
    cad_reference::update(graph_, ref_vd);
    ++count;
  }
  if (count == 0) ORVO_RUNTIME_ERROR("VirtualGeometry " + vg->id() + " has no shapes assigned.");
  const auto [found, geometry_vd] = cad_geometry_vd(graph_, vcg_vd_, true);
  const auto* geometry = graph_[geometry_vd].template get_raw<CADGeometry>();
  vg->length_unit(geometry->length_unit());
  vg->scale_factor(geometry->scale_factor());
  vg->precision(geometry->precision());

  const auto refs = get_design_links(graph_, vcg_vd_);
  const auto shapes = get_subshapes(graph_, vcg_vd_);
  bool whole = false;
  bool any = false;
  orvo_occ::NameSet names;
  orvo_occ::IndexMap indices;
  for (std::size_t k = 0; k < shapes.size(); ++k) {
    const std::uint64_t shape = shapes[k];
    if (shape == null_vertex) {
      // An up-to-date reference switched off earlier keeps no shape.
      ORVO_LOG(error) << "CAD Reference " << graph_[refs[k]].template get_raw<CADReference>()->id()
                      << " linked to the virtual geometry " << vg->id()
                      << " has no shape. Reassign new shape or remove it from the virtual geometry definition.";
      continue;
    }
    any = true;
    if (graph_[shape].type() == entity_base::CAD_GEOMETRY) {
      whole = true;
      break;
    }
    const auto* component = graph_[shape].template get_raw<CADComponent>();
    if (!component->locked())
      ORVO_LOG(error) << "CAD Component " << component->id() << " linked to the virtual geometry " << vg->id()
                      << " has no shape. Reassign new shape or remove it from the virtual geometry definition.";
    const int value = cad::shape_type(graph_[shape].type());
    if (value != orvo_occ::COMPOUND)
      indices[value].push_back(component->map_index());
    else
      names.insert({component->label(), component->name()});
  }
  if (!any) ORVO_RUNTIME_ERROR("VirtualGeometry " + vg->id() + " has no shapes assigned.");
  geometry->build_virtual_occ_shape(whole, names, indices, vg->occ_cad_interface());
  vg->update();
  vg->virtual_geometry_uptodate(true);
}

/// The largest dimension of the references, 0 without any. Each reference
/// whose dimension differs from the largest before it logs a warning.
template <typename Graph>
std::uint32_t dimension(const Graph& graph_, std::uint64_t vcad_vd_) {
  ORVO_ASSERT_TEXT(graph_[vcad_vd_].template is<VirtualGeometry>(), "graph_[vcad_vd_].template is<VirtualGeometry>()",
                   "dimension: Vertex provided is not a VirtualGeometry.");
  const auto refs = get_design_links(graph_, vcad_vd_);
  std::uint32_t result = 0;
  for (std::size_t i = 0; i < refs.size(); ++i) {
    const std::uint32_t d = graph_[refs[i]].template get_raw<CADReference>()->dimension();
    if (i > 0 && d != result)
      ORVO_LOG(warning) << "Virtual geometry " << graph_[vcad_vd_].template get_raw<VirtualGeometry>()->id()
                        << " consists of different shape types. This can lead to unexpected results in geometrical "
                           "operations.";
    result = std::max(result, d);
  }
  return result;
}

/// Deletes every reference of the virtual geometry. Each must belong to
/// this one virtual geometry alone; that is checked for all before the
/// first is deleted, so a refusal deletes none.
template <typename Graph>
void clear_design_links(Graph& graph_, std::uint64_t vcg_vd_) {
  detail::expect_virtual_geometry(graph_, vcg_vd_, "clear_design_links: vertex provided is not a VirtualGeometry.");
  ORVO_LOG(debug) << "virtual_geometry::clear_design_links of "
                  << graph_[vcg_vd_].template get_raw<VirtualGeometry>()->id();
  const auto refs = get_design_links(graph_, vcg_vd_);
  for (const auto ref : refs) cad_reference::get_synthetic_shape(graph_, ref);
  for (const auto ref : refs) cad_reference::delete_design_link(graph_, ref);
  if (!refs.empty()) reset(graph_, vcg_vd_);
}

/// Deletes the reference, which may belong to another virtual geometry:
/// both are then marked out of date.
template <typename Graph>
void remove_design_link(Graph& graph_, std::uint64_t vcg_vd_, std::uint64_t ref_vd_) {
  detail::expect_virtual_geometry(graph_, vcg_vd_, "remove_design_link: vertex provided is not a VirtualGeometry.");
  ORVO_ASSERT_TEXT(graph_[ref_vd_].template is<CADReference>(), "graph_[ref_vd_].template is<CADReference>()",
                   "remove_design_link: vertex provided is not a CADReference.");
  ORVO_LOG(debug) << "virtual_geometry::remove_design_link of "
                  << graph_[vcg_vd_].template get_raw<VirtualGeometry>()->id();
  cad_reference::delete_design_link(graph_, ref_vd_);
  reset(graph_, vcg_vd_);
}

/// A copy under a unique id, which is also its name, with copies of all
/// references (linked to no shape); the copy is out of date.
template <typename Graph>
std::uint64_t copy_synthetic_shape(Graph& graph_, std::uint64_t vcg_vd_) {
  detail::expect_virtual_geometry(graph_, vcg_vd_, "copy_synthetic_shape: Given vertex is not a VirtualGeometry.");
  auto copy = boost::make_shared<VirtualGeometry>(*graph_[vcg_vd_].template get_raw<VirtualGeometry>());
  copy->update_id(graph_);
  copy->name(copy->id());
  const std::uint64_t w = orvo::graph::add_vertex(graph_, copy, graph_[vcg_vd_].defining);
  copy->vd_cache(w);
  std::vector<std::uint64_t> refs;
  for (const auto ref : get_design_links(graph_, vcg_vd_)) refs.push_back(cad_reference::copy_design_link(graph_, ref));
  for (const auto ref : refs) link_design_link(graph_, w, ref);
  reset(graph_, w);
  return w;
}

/// Deletes the virtual geometry with its references and marks what was
/// built on it out of date; refused as `clear_design_links` is, whole.
template <typename Graph>
void delete_synthetic_shape(Graph& graph_, std::uint64_t vcg_vd_) {
  clear_design_links(graph_, vcg_vd_);
  reset(graph_, vcg_vd_);
  update_synthetic_shape_dependencies(graph_, vcg_vd_);
  orvo::graph::remove_vertex(graph_, vcg_vd_);
}

}  // namespace tamrel::csm::virtual_geometry
