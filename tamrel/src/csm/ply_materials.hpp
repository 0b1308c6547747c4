#pragma once
/// Ply materials, drapings and area prices reached from plies, oriented
/// selection sets and elements.

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/draping.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/ply_material.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/csm/element_geometry.hpp"
#include "tamrel/src/csm/layered_element.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/ply_chain.hpp"
#include "tamrel/src/csm/ply_sequence_material.hpp"

namespace tamrel::csm {

namespace analysis_ply {

/// The first fabric among the ply's neighbours; a stack-up or sub-laminate
/// met before it, or no fabric, raises the runtime error.
template <typename Graph>
std::uint64_t fabric(const Graph& graph_, std::uint64_t ap_vd_) {
  for (auto [it, end] = adjacent_vertices(ap_vd_, graph_); it != end; ++it) {
    const auto type = graph_[*it].type();
    if (type == entity_base::FABRIC) return *it;
    if (type == entity_base::STACKUP || type == entity_base::SUB_LAMINATE)
      ORVO_RUNTIME_ERROR("fabric: Fabric of the analysis ply is a stackup or sublaminate!");
  }
  ORVO_RUNTIME_ERROR("No fabric assigned to analysis ply!");
}

/// The fabric over the ply's first type-51 edge to a fabric.
template <typename Graph>
std::uint64_t get_ply_material(const Graph& graph_, std::uint64_t ap_vd_) {
  for (auto [it, end] = out_edges(ap_vd_, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::ANALYSIS_PLY_FABRIC &&
        graph_[target(*it, graph_)].type() == entity_base::FABRIC)
      return target(*it, graph_);
  ORVO_RUNTIME_ERROR("No fabric assigned to analysis ply!");
}

}  // namespace analysis_ply

namespace production_ply {

/// (material, true) over the one type-41 edge; (the production ply itself, false) without one.
template <typename Graph>
std::pair<std::uint64_t, bool> get_production_ply_material(const Graph& graph_, std::uint64_t pp_vd_) {
  if (graph_[pp_vd_].type() != entity_base::PRODUCTION_PLY)
    ORVO_RUNTIME_ERROR("Vertex provided is not a production-ply!");
  std::pair<std::uint64_t, bool> found{pp_vd_, false};
  unsigned count = 0;
  for (auto [it, end] = out_edges(pp_vd_, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::PRODUCTION_PLY_MATERIAL) {
      found = {target(*it, graph_), true};
      ++count;
    }
  if (count > 1) ORVO_RUNTIME_ERROR("More than one production-ply material linked to the production-ply!");
  return found;
}

/// The name of the production ply's fabric or stackup.
template <typename Graph>
std::string ply_material(const Graph& graph_, std::uint64_t pp_vd_) {
  const auto pp_mat = get_production_ply_material(graph_, pp_vd_);
  ORVO_ASSERT_TEXT(pp_mat.second, "pp_mat.second", "production_ply_material: Production ply material not found.");
  switch (graph_[pp_mat.first].type()) {
    case entity_base::FABRIC:
      return graph_[pp_mat.first].template get_raw<Fabric>()->name();
    case entity_base::STACKUP:
      return graph_[pp_mat.first].template get_raw<Stackup>()->name();
    default:
      ORVO_RUNTIME_ERROR("production_ply_material: Unkown material type.");
  }
}

/// Appends the production ply's analysis plies that lie on `el`, in the
/// production ply's adjacency order; returns `out`.
template <typename Graph>
std::vector<std::uint64_t>& analysis_plies(const Graph& graph_, std::uint64_t pp_vd_, std::uint64_t el,
                                           std::vector<std::uint64_t>& out) {
  for (auto [it, end] = out_edges(pp_vd_, graph_); it != end; ++it) {
    if (graph_[*it].type() != edge_base::PRODUCTION_PLY_ANALYSIS_PLY) continue;
    const auto ap = target(*it, graph_);
    for (auto [n, n_end] = adjacent_vertices(ap, graph_); n != n_end; ++n)
      if (*n == el) {
        out.push_back(ap);
        break;
      }
  }
  return out;
}

}  // namespace production_ply

namespace fabric {

/// (true, material over the first type-16 edge), or (false, null vertex).
template <typename Graph>
std::pair<bool, std::uint64_t> get_drop_off_material(const Graph& graph_, std::uint64_t fabric_vd) {
  for (auto [it, end] = out_edges(fabric_vd, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::FABRIC_DROP_OFF_MATERIAL) return {true, target(*it, graph_)};
  return {false, null_vertex};
}

}  // namespace fabric

namespace stackup {

/// (true, material over the first type-18 edge), or (false, null vertex).
template <typename Graph>
std::pair<bool, std::uint64_t> get_drop_off_material(const Graph& graph_, std::uint64_t stackup_vd) {
  for (auto [it, end] = out_edges(stackup_vd, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::STACKUP_DROP_OFF_MATERIAL) return {true, target(*it, graph_)};
  return {false, null_vertex};
}

}  // namespace stackup

namespace modeling_ply {

/// The neighbours of type 32, adjacency order.
template <typename Graph>
std::vector<std::uint64_t> production_plies(const Graph& graph_, std::uint64_t vd) {
  std::vector<std::uint64_t> out;
  for (auto [it, end] = adjacent_vertices(vd, graph_); it != end; ++it)
    if (graph_[*it].type() == entity_base::PRODUCTION_PLY) out.push_back(*it);
  return out;
}

/// The analysis plies of all its production plies, ascending by ply number.
template <typename Graph>
std::vector<std::uint64_t> analysis_plies(const Graph& graph_, std::uint64_t mp_vd_) {
  ORVO_ASSERT(graph_[mp_vd_].template is<ModelingPly>(), "Vertex provided is not a modeling ply.");
  std::vector<std::uint64_t> plies;
  for (auto [it, end] = out_edges(mp_vd_, graph_); it != end; ++it) {
    if (graph_[*it].type() != edge_base::MODELING_PLY_PRODUCTION_PLY) continue;
    const auto pp = target(*it, graph_);
    for (auto [e, e_end] = out_edges(pp, graph_); e != e_end; ++e)
      if (graph_[*e].type() == edge_base::PRODUCTION_PLY_ANALYSIS_PLY) plies.push_back(target(*e, graph_));
  }
  std::stable_sort(plies.begin(), plies.end(), [&graph_](std::uint64_t a, std::uint64_t b) {
    return sequence_entity::ap_ply_nr(graph_, a) < sequence_entity::ap_ply_nr(graph_, b);
  });
  return plies;
}

}  // namespace modeling_ply

namespace modeling_ply_material {

/// The three draping coefficients of a fabric or stack-up.
template <typename Graph>
std::vector<double> draping_coefficients(const Graph& graph_, std::uint64_t vd) {
  const auto type = graph_[vd].type();
  if (type == entity_base::FABRIC) {
    const auto* m = graph_[vd].template get_raw<Fabric>();
    return {m->draping0(), m->draping1(), m->draping2()};
  }
  if (type == entity_base::STACKUP) {
    const auto* m = graph_[vd].template get_raw<Stackup>();
    return {m->draping0(), m->draping1(), m->draping2()};
  }
  ORVO_RUNTIME_ERROR("Material provided is not a production-ply-material!");
}

/// Price per unit area: a fabric's or stack-up's own; a sub-laminate's the
/// sum over its expanded entries (-1 when none has a price).
template <typename Graph>
double area_price(const Graph& graph_, std::uint64_t vd) {
  switch (graph_[vd].type()) {
    case entity_base::FABRIC:
      return graph_[vd].template get_raw<Fabric>()->area_price();
    case entity_base::STACKUP:
      return graph_[vd].template get_raw<Stackup>()->area_price();
    case entity_base::SUB_LAMINATE: {
      double sum = 0.0;
      bool any = false;
      for (const auto& [entry, angle] : ply_sequence_material::ap_materials(graph_, vd, true, 0.0)) {
        const auto type = graph_[entry].type();
        if (type == entity_base::FABRIC) {
          sum += graph_[entry].template get_raw<Fabric>()->area_price();
          any = true;
        } else if (type == entity_base::STACKUP) {
          sum += graph_[entry].template get_raw<Stackup>()->area_price();
          any = true;
        }
      }
      return any ? sum : -1.0;
    }
    default:
      ORVO_RUNTIME_ERROR(
          "Vertex provided is not a modeling-ply-material!\nNo material is provided. Currently fabric, "
          "stack-up and sublaminate are supported.");
  }
}

}  // namespace modeling_ply_material

namespace modeling_ply {

/// Number of layers times the price of the ply material (the last type-33
/// edge); 0 for a material of another type or none.
template <typename Graph>
double area_price(const Graph& graph_, std::uint64_t mp_vd_) {
  ORVO_ASSERT(graph_[mp_vd_].template is<ModelingPly>(), "area_price: Vertex provided is not a modeling ply.");
  std::uint64_t material = null_vertex;
  for (auto [it, end] = out_edges(mp_vd_, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::MODELING_PLY_MATERIAL) material = target(*it, graph_);
  double price = 0.0;
  if (material != null_vertex) {
    const auto type = graph_[material].type();
    if (type == entity_base::FABRIC || type == entity_base::STACKUP || type == entity_base::SUB_LAMINATE)
      price = modeling_ply_material::area_price(graph_, material);
  }
  return graph_[mp_vd_].template get_raw<ModelingPly>()->number_of_layers() * price;
}

}  // namespace modeling_ply

namespace layered_element {

/// Element area times the prices of the distinct production plies of its
/// analysis plies: a stack-up ply with several layers on the element is
/// priced once.
template <typename Graph>
double area_price(const Graph& graph_, std::uint64_t el) {
  std::vector<std::uint64_t> seen;
  double sum = 0.0;
  for (const auto ap : analysis_plies_in_sequence(graph_, el)) {
    const auto [pp, found] = sequence_entity::get_production_ply_from_analysis_ply(graph_, ap);
    if (!found || std::find(seen.begin(), seen.end(), pp) != seen.end()) continue;
    seen.push_back(pp);
    for (auto [it, end] = out_edges(pp, graph_); it != end; ++it)
      if (graph_[*it].type() == edge_base::PRODUCTION_PLY_MATERIAL) {
        sum += modeling_ply_material::area_price(graph_, target(*it, graph_));
        break;
      }
  }
  return area(graph_, el) * sum;
}

}  // namespace layered_element

namespace oriented_selection_set {

/// (draping, true) over the set's one type-23 edge; found false without one.
template <typename Graph>
std::pair<std::uint64_t, bool> get_draping(const Graph& graph_, std::uint64_t oss_vd) {
  if (graph_[oss_vd].type() != entity_base::ORIENTED_SELECTION_SET)
    ORVO_RUNTIME_ERROR("Vertex provided is not an oriented element-set!");
  std::pair<std::uint64_t, bool> found{null_vertex, false};
  unsigned count = 0;
  for (auto [it, end] = out_edges(oss_vd, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::OSS_DRAPING) {
      found = {target(*it, graph_), true};
      ++count;
    }
  if (count > 1) ORVO_RUNTIME_ERROR("More than one draping is linked to the oriented element set!");
  return found;
}

/// The set's draping material (first type-24 edge), or the null vertex.
template <typename Graph>
std::uint64_t get_draping_material(const Graph& graph_, std::uint64_t oss_vd) {
  if (graph_[oss_vd].type() != entity_base::ORIENTED_SELECTION_SET)
    ORVO_RUNTIME_ERROR("Vertex provided is not an oriented element-set!");
  for (auto [it, end] = out_edges(oss_vd, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::OSS_DRAPING_MATERIAL) return target(*it, graph_);
  return null_vertex;
}

}  // namespace oriented_selection_set

namespace graph {

/// (draping, true) over the production ply's one type-42 edge, or (null vertex, false).
template <typename Graph>
std::pair<std::uint64_t, bool> get_draping_attached_to_production_ply(const Graph& graph_,
                                                                     std::uint64_t pp_vd_) {
  ORVO_ASSERT(graph_[pp_vd_].is(entity_base::PRODUCTION_PLY), "Vertex provided is not a production ply");
  std::pair<std::uint64_t, bool> found{null_vertex, false};
  unsigned count = 0;
  for (auto [it, end] = out_edges(pp_vd_, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::PRODUCTION_PLY_DRAPING) {
      found = {target(*it, graph_), true};
      ++count;
    }
  ORVO_ASSERT(count <=1, "More than one draping is linked to the production-ply!");
  return found;
}

}  // namespace graph

namespace draping {

/// The draping's material over its first type-60 edge.
template <typename Graph>
std::uint64_t get_draping_material(const Graph& graph_, std::uint64_t draping_vd_) {
  ORVO_ASSERT(graph_[draping_vd_].template is<Draping>(), "Vertex provided is not a draping!");
  for (auto [it, end] = out_edges(draping_vd_, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::DRAPING_MATERIAL) return target(*it, graph_);
  ORVO_RUNTIME_ERROR("No draping-material linked to the draping!");
}

template <typename Graph>
std::vector<double> draping_coefficients(const Graph& graph_, std::uint64_t draping_vd_) {
  return modeling_ply_material::draping_coefficients(graph_, get_draping_material(graph_, draping_vd_));
}

}  // namespace draping

}  // namespace tamrel::csm
