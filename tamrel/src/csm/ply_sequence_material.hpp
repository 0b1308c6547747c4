#pragma once
/// Ply materials expanded into their layers: the (fabric, angle) list of a
/// fabric, stack-up, sub-laminate or production ply, the direct entries of
/// a ply material per layer, and nominal thicknesses.

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/edge_properties.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/ply_material.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm {

namespace ply_sequence_material {

/// (entry, angle in degrees); angles are never reduced to a range.
using MaterialList = std::vector<std::pair<std::uint64_t, double>>;

/// Without `topdown` the list is reversed; then symmetry 1 appends the list
/// mirrored (x y z -> x y z z y x), symmetry 2 mirrored about its last entry
/// (x y z -> x y z y x). An empty list stays empty.
inline void apply_symmetry(MaterialList& list, int symmetry, bool topdown) {
  if (list.empty()) return;
  if (!topdown) std::reverse(list.begin(), list.end());
  const std::size_t k = list.size();
  if (symmetry == 1)
    for (std::size_t i = k; i-- > 0;) list.push_back(list[i]);
  else if (symmetry == 2)
    for (std::size_t i = k - 1; i-- > 0;) list.push_back(list[i]);
}

/// The direct entries of a ply material with their angles (a fabric or
/// stack-up is its own entry), ordered by the sub-laminate's symmetry when
/// `symmetry` is set, repeated `n_layers` times.
template <typename Graph>
MaterialList pp_materials(const Graph& graph_, std::uint64_t vd, bool symmetry, double angle,
                          unsigned n_layers) {
  MaterialList list;
  int mirror = 0;
  bool topdown = false;
  const auto type = graph_[vd].type();
  if (type == entity_base::FABRIC || type == entity_base::STACKUP) {
    list.emplace_back(vd, angle);
  } else if (type == entity_base::SUB_LAMINATE) {
    const auto* sub = graph_[vd].template get_raw<SubLaminate>();
    mirror = sub->symmetry();
    topdown = sub->topdown();
    for (auto [it, end] = out_edges(vd, graph_); it != end; ++it)
      if (graph_[*it].type() == edge_base::SUBLAMINATE_PLY_MATERIAL)
        list.emplace_back(target(*it, graph_),
                          angle + graph_[*it].template get_raw<SublaminatePlymaterialAngle>()->angle());
  }
  if (symmetry && !list.empty()) apply_symmetry(list, mirror, topdown);
  if (n_layers > 1) {
    const std::size_t k = list.size();
    for (std::size_t i = k; i < n_layers * k; ++i) list.push_back(list[i % k]);
  }
  return list;
}

namespace detail {

template <typename Graph>
MaterialList ap_materials(const Graph& graph_, std::uint64_t vd, bool symmetry, double angle,
                          std::vector<std::uint64_t>& open_sublaminates) {
  if (graph_[vd].type() == entity_base::PRODUCTION_PLY) {
    std::uint64_t material = vd;
    unsigned count = 0;
    for (auto [it, end] = out_edges(vd, graph_); it != end; ++it)
      if (graph_[*it].type() == edge_base::PRODUCTION_PLY_MATERIAL) {
        material = target(*it, graph_);
        ++count;
      }
    if (count > 1) ORVO_RUNTIME_ERROR("More than one production-ply material linked to the production-ply!");
    if (count == 0) return {};
    vd = material;
  }
  MaterialList list;
  int mirror = 0;
  bool topdown = false;
  switch (graph_[vd].type()) {
    case entity_base::FABRIC:
      list.emplace_back(vd, angle);
      break;
    case entity_base::STACKUP: {
      const auto* stackup = graph_[vd].template get_raw<Stackup>();
      mirror = stackup->symmetry();
      topdown = stackup->topdown();
      for (auto [it, end] = out_edges(vd, graph_); it != end; ++it)
        if (graph_[*it].type() == edge_base::STACKUP_FABRIC)
          list.emplace_back(target(*it, graph_),
                            angle + graph_[*it].template get_raw<StackupFabricAngle>()->angle());
      break;
    }
    case entity_base::SUB_LAMINATE: {
      // The graph is undirected: a sub-laminate inside another sees the
      // outer one among its own entries, and the two would expand each other
      // until the stack overflows.
      open_sublaminates.push_back(vd);
      for (const auto& [entry, entry_angle] : pp_materials(graph_, vd, symmetry, angle, 1)) {
        if (std::find(open_sublaminates.begin(), open_sublaminates.end(), entry) !=
            open_sublaminates.end())
          ORVO_RUNTIME_ERROR("ap_materials: sub-laminates " +
                             graph_[entry].template get_raw<SubLaminate>()->id() + " and " +
                             graph_[vd].template get_raw<SubLaminate>()->id() +
                             " contain each other; a sub-laminate cannot hold another one.");
        const MaterialList inner = ap_materials(graph_, entry, symmetry, entry_angle, open_sublaminates);
        list.insert(list.end(), inner.begin(), inner.end());
      }
      open_sublaminates.pop_back();
      return list;
    }
    default:
      return list;
  }
  if (symmetry && !list.empty()) apply_symmetry(list, mirror, topdown);
  return list;
}

}  // namespace detail

/// The fabrics of a ply material (or of a production ply's material) in
/// stacking order, each with the sum of `angle` and the edge angles walked.
template <typename Graph>
MaterialList ap_materials(const Graph& graph_, std::uint64_t vd, bool symmetry, double angle) {
  std::vector<std::uint64_t> open_sublaminates;
  return detail::ap_materials(graph_, vd, symmetry, angle, open_sublaminates);
}

}  // namespace ply_sequence_material

namespace fabric {

/// The fabric's thickness, times `core_factor` when its material is a core.
template <typename Graph>
double thickness(const Graph& graph_, std::uint64_t fabric_vd, double core_factor) {
  for (auto [it, end] = out_edges(fabric_vd, graph_); it != end; ++it) {
    if (graph_[*it].type() != edge_base::FABRIC_MATERIAL) continue;
    const double t = graph_[fabric_vd].template get_raw<Fabric>()->thickness();
    const auto material = target(*it, graph_);
    const bool core = graph_[material].type() == entity_base::ORTHOTROPIC_MATERIAL &&
                      graph_[material].template get_raw<OrthotropicMaterial>()->is_core();
    return core ? core_factor * t : t;
  }
  ORVO_RUNTIME_ERROR("No orthotropic material linked to the fabric!");
}

}  // namespace fabric

namespace ply_sequence_material {

/// Sum of the fabric thicknesses of the expanded material; -1 when empty.
template <typename Graph>
double thickness(const Graph& graph_, std::uint64_t vd, double core_factor) {
  const MaterialList list = ap_materials(graph_, vd, true, 0.0);
  if (list.empty()) return -1.0;
  double sum = 0.0;
  for (const auto& entry : list) sum += fabric::thickness(graph_, entry.first, core_factor);
  return sum;
}

}  // namespace ply_sequence_material

namespace stackup {

template <typename Graph>
double thickness(const Graph& graph_, std::uint64_t vd, double core_factor) {
  return ply_sequence_material::thickness(graph_, vd, core_factor);
}

}  // namespace stackup

namespace sublaminate {

/// Sum over the expanded entries; -1 when nothing counts.
template <typename Graph>
double thickness(const Graph& graph_, std::uint64_t vd, double core_factor) {
  double sum = 0.0;
  bool any = false;
  for (const auto& entry : ply_sequence_material::ap_materials(graph_, vd, true, 0.0)) {
    const auto type = graph_[entry.first].type();
    if (type == entity_base::FABRIC) {
      sum += fabric::thickness(graph_, entry.first, core_factor);
      any = true;
    } else if (type == entity_base::STACKUP) {
      sum += stackup::thickness(graph_, entry.first, core_factor);
      any = true;
    }
  }
  return any ? sum : -1.0;
}

}  // namespace sublaminate

namespace modeling_ply_material {

/// Nominal thickness of a fabric, stack-up or sub-laminate; -1 for another type.
template <typename Graph>
double thickness(const Graph& graph_, std::uint64_t vd, double core_factor) {
  switch (graph_[vd].type()) {
    case entity_base::FABRIC:
      return fabric::thickness(graph_, vd, core_factor);
    case entity_base::STACKUP:
      return stackup::thickness(graph_, vd, core_factor);
    case entity_base::SUB_LAMINATE:
      return sublaminate::thickness(graph_, vd, core_factor);
    default:
      return -1.0;
  }
}

/// The name of a ply material, or of a modeling ply's material (the last
/// type-33 edge). A modeling ply without one raises the runtime error.
template <typename Graph>
std::string ply_material(const Graph& graph_, std::uint64_t vd) {
  std::uint64_t material = vd;
  if (graph_[vd].type() == entity_base::MODELING_PLY) {
    material = null_vertex;
    for (auto [it, end] = out_edges(vd, graph_); it != end; ++it)
      if (graph_[*it].type() == edge_base::MODELING_PLY_MATERIAL) material = target(*it, graph_);
    if (material == null_vertex)
      ORVO_RUNTIME_ERROR("ply_material: Modeling ply " +
                         graph_[vd].template get_raw<ModelingPly>()->id() + " has no ply material!");
  }
  switch (graph_[material].type()) {
    case entity_base::FABRIC:
      return graph_[material].template get_raw<Fabric>()->name();
    case entity_base::STACKUP:
      return graph_[material].template get_raw<Stackup>()->name();
    case entity_base::SUB_LAMINATE:
      return graph_[material].template get_raw<SubLaminate>()->name();
    default:
      ORVO_RUNTIME_ERROR("ply_material: Unknown type " + std::to_string(static_cast<int>(graph_[vd].type())) +
                         "! Vertex has to be a ModlingPly or a ModelingPlyMaterial.");
  }
}

}  // namespace modeling_ply_material

namespace modeling_ply {

/// The nominal thickness of the ply material (the last type-33 edge) times
/// the number of layers; a missing or foreign material counts as -1.
template <typename Graph>
double nominal_thickness(const Graph& graph_, std::uint64_t mp_vd_, double core_factor) {
  ORVO_ASSERT(graph_[mp_vd_].template is<ModelingPly>(),
              "nominal_thickness: Vertex provided is not a modeling ply.");
  std::uint64_t material = null_vertex;
  for (auto [it, end] = out_edges(mp_vd_, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::MODELING_PLY_MATERIAL) material = target(*it, graph_);
  const double t = material == null_vertex ? -1.0
                                           : modeling_ply_material::thickness(graph_, material, core_factor);
  return t * graph_[mp_vd_].template get_raw<ModelingPly>()->number_of_layers();
}

}  // namespace modeling_ply

}  // namespace tamrel::csm
