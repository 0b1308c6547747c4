#pragma once
/// The cut-off and drop-off materials of degenerated solid elements: each
/// ply's fabric or stack-up says whether its own material (computed), the
/// solid model's (global) or the one linked to it (custom) is used, and a
/// mixed stack falls back to the solid model's global material.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/ply_material.hpp"
#include "tamrel/src/csm/element_material.hpp"
#include "tamrel/src/csm/layered_element.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/ply_chain.hpp"
#include "tamrel/src/csm/ply_materials.hpp"
#include "tamrel/src/csm/ply_sequence_material.hpp"
#include "tamrel/src/csm/solid_model/solid_model_entities.hpp"
#include "tamrel/src/csm/solver_element.hpp"

namespace tamrel::csm {

namespace ply_sequence_material {

/// The cut-off handling of a fabric or stack-up; another vertex raises the runtime error.
template <typename Graph>
std::uint64_t get_cut_off_material_handling(const Graph& graph_, const std::uint64_t vd) {
  const auto type = graph_[vd].type();
  if (type == entity_base::FABRIC)
    return graph_[vd].template get_raw<Fabric>()->cut_off_material_handling();
  if (type == entity_base::STACKUP)
    return graph_[vd].template get_raw<Stackup>()->cut_off_material_handling();
  ORVO_RUNTIME_ERROR("get_cut_off_material_handling: Vertex must be a Fabric or Stackup");
}

/// The drop-off handling of a fabric or stack-up; another vertex raises the runtime error.
template <typename Graph>
drop_off_material::drop_off_material_handling_type get_drop_off_material_handling(const Graph& graph_,
                                                                                  const std::uint64_t vd) {
  const auto type = graph_[vd].type();
  if (type == entity_base::FABRIC)
    return graph_[vd].template get_raw<Fabric>()->drop_off_material_handling();
  if (type == entity_base::STACKUP)
    return graph_[vd].template get_raw<Stackup>()->drop_off_material_handling();
  ORVO_RUNTIME_ERROR("get_drop_off_material_handling: Vertex must be a Fabric or Stackup");
}

}  // namespace ply_sequence_material

namespace solid_model {

namespace detail {

template <typename Graph>
std::pair<bool, std::uint64_t> first_target(const Graph& graph, std::uint64_t vd, edge_base::id_type type) {
  for (auto [it, end] = out_edges(vd, graph); it != end; ++it)
    if (graph[*it].type() == type) return {true, target(*it, graph)};
  return {false, null_vertex};
}

}  // namespace detail

/// (found, material): custom takes the type-17 link, computed the fabric's own material.
template <typename Graph>
std::pair<bool, std::uint64_t> cut_off_material_of_fabric(const Graph& graph_, std::uint64_t fabric_vd) {
  switch (graph_[fabric_vd].template get_raw<Fabric>()->cut_off_material_handling()) {
    case cut_off_material::CUSTOM:
      return detail::first_target(graph_, fabric_vd, edge_base::FABRIC_CUT_OFF_MATERIAL);
    case cut_off_material::COMPUTED:
      return detail::first_target(graph_, fabric_vd, edge_base::FABRIC_MATERIAL);
    default:
      return {false, null_vertex};
  }
}

/// (found, material): custom takes the type-19 link, computed the material
/// of the stack-up's first fabric in stacking order.
template <typename Graph>
std::pair<bool, std::uint64_t> cut_off_material_of_stackup(const Graph& graph_, std::uint64_t stackup_vd) {
  switch (graph_[stackup_vd].template get_raw<Stackup>()->cut_off_material_handling()) {
    case cut_off_material::CUSTOM:
      return detail::first_target(graph_, stackup_vd, edge_base::STACKUP_CUT_OFF_MATERIAL);
    case cut_off_material::COMPUTED: {
      const auto fabrics = ply_sequence_material::ap_materials(graph_, stackup_vd, true, 0.0);
      if (fabrics.empty()) return {false, null_vertex};
      return detail::first_target(graph_, fabrics.front().first, edge_base::FABRIC_MATERIAL);
    }
    default:
      return {false, null_vertex};
  }
}

/// The cut-off material of a fabric or stack-up, or the null vertex.
template <typename Graph>
std::uint64_t get_cut_off_material(const Graph& graph_, const std::uint64_t vd) {
  const auto type = graph_[vd].type();
  if (type == entity_base::FABRIC) return cut_off_material_of_fabric(graph_, vd).second;
  if (type == entity_base::STACKUP) return cut_off_material_of_stackup(graph_, vd).second;
  ORVO_RUNTIME_ERROR("get_cut_off_material_handling: Vertex must be a Fabric or Stackup");
}

/// (found, the solid model's global cut-off material over its first type-112 edge).
template <typename Graph>
std::pair<bool, std::uint64_t> get_global_cut_off_material_vd(const Graph& graph_, std::uint64_t sm_vd_) {
  ORVO_ASSERT_TEXT(graph_[sm_vd_].type() == entity_base::SOLID_MODEL, "graph_[sm_vd_].template is<SolidModel>()",
                   "solid_model get_global_cut_off_material_vd: Vertex is not of type SolidModel.");
  return detail::first_target(graph_, sm_vd_, edge_base::SOLID_MODEL_CUT_OFF_MATERIAL);
}

/// (found, the solid model's global drop-off material over its first type-110 edge).
template <typename Graph>
std::pair<bool, std::uint64_t> get_global_drop_off_material_vd(const Graph& graph_, std::uint64_t sm_vd_) {
  ORVO_ASSERT_TEXT(graph_[sm_vd_].type() == entity_base::SOLID_MODEL, "graph_[sm_vd_].template is<SolidModel>()",
                   "solid_model get_global_drop_off_material_vd: Vertex is not of type SolidModel.");
  return detail::first_target(graph_, sm_vd_, edge_base::SOLID_MODEL_DROP_OFF_MATERIAL);
}

/// Per ply material the last ambiguity found on it, reported once the
/// whole solid model is done.
using material_messages = std::unordered_map<std::uint64_t, std::string>;

namespace detail {

/// The ply material (fabric or stack-up) of an analysis ply through its
/// production ply; `who` names the caller in the assertions.
template <typename Graph>
std::uint64_t production_material(const Graph& graph_, std::uint64_t ap, const std::string& who) {
  auto [pp, found] = sequence_entity::get_production_ply_from_analysis_ply(graph_, ap);
  ORVO_ASSERT_TEXT(found, "found", who + ": Production ply not found.");
  auto [material, has_material] = production_ply::get_production_ply_material(graph_, pp);
  found = has_material;
  ORVO_ASSERT_TEXT(found, "found", who + ": Production material not found.");
  return material;
}

template <typename Graph>
std::string material_name(const Graph& graph_, std::uint64_t vd) {
  return modeling_ply_material::ply_material(graph_, vd);
}

/// The global material of a degenerated element, or the error naming the
/// solid model when it has none.
inline std::uint64_t global_material(const std::pair<bool, std::uint64_t>& global, const std::string& text) {
  if (!global.first) ORVO_RUNTIME_ERROR(text);
  return global.second;
}

}  // namespace detail

/// The material of the solver elements of a degenerated element in the
/// cut-off set: the one material all its plies agree on, else the global
/// cut-off material with a message stored per ply material. Null vertex
/// when no ply chose one.
template <typename Graph>
std::uint64_t material_of_cutoff_element(const Graph& graph_, const std::uint64_t solid_element_vd_,
                                         const std::pair<bool, std::uint64_t> global_material,
                                         const std::string& solid_model_id, material_messages& messages) {
  ORVO_ASSERT_TEXT(graph_[solid_element_vd_].template is<tamrel::csm::LayeredNumIntElement>(),
                   "graph_[solid_element_vd_].template is<tamrel::csm::LayeredNumIntElement>()",
                   "material_of_cutoff_element: Vertex provided is not a LayeredNumIntElement.");
  const std::string header =
      "Ambiguous cut-off material definition within multi-layered solid element(s) caused by\n";
  const std::string use_global = "\nThe global cut off material is used.";
  const auto global = [&] {
    return detail::global_material(global_material, "material_of_cutoff_element: Solid Model " + solid_model_id +
                                                        " has no global cut-off material.");
  };
  std::uint64_t chosen = null_vertex;
  std::uint64_t first = null_vertex;
  std::string first_label;
  bool global_flag = false;
  std::vector<std::uint64_t> plies;
  layered_element::analysis_ply_vertices(graph_, solid_element_vd_, plies);
  const std::size_t n = plies.size();
  for (const std::uint64_t ap : plies) {
    const std::uint64_t m = detail::production_material(graph_, ap, "material_of_cutoff_element");
    switch (ply_sequence_material::get_cut_off_material_handling(graph_, m)) {
      case cut_off_material::GLOBAL:
        if (chosen != null_vertex) {
          messages[m] = header + "differing cut off material handling options found in the Modeling Ply Materials " +
                        detail::material_name(graph_, first) + " (" + first_label + ") and " +
                        detail::material_name(graph_, m) + " (GLOBAL)." + use_global;
          return global();
        }
        global_flag = true;
        first = m;
        first_label = "GLOBAL";
        break;
      case cut_off_material::CUSTOM: {
        if (global_flag) {
          messages[m] = header + "differing cut off material handling options found in the Modeling Ply Materials " +
                        detail::material_name(graph_, first) + " (GLOBAL) and " + detail::material_name(graph_, m) +
                        " (CUSTOM)." + use_global;
          return global();
        }
        const std::uint64_t custom = get_cut_off_material(graph_, m);
        if (chosen == null_vertex) {
          chosen = custom;
          first = m;
          first_label = "CUSTOM";
        } else if (chosen != custom) {
          messages[m] = header + "differing cut off materials found in the Modeling Ply Materials " +
                        detail::material_name(graph_, first) + " and " + detail::material_name(graph_, m) + "." +
                        use_global;
          return global();
        }
        break;
      }
      case cut_off_material::COMPUTED:
        if (n > 1) {
          messages[m] = header + "cut off material handling option COMPUTED in multi-layered element.\n" +
                        "Change the extrusion settings of the Solid Model " + solid_model_id +
                        " or the cut off material handling option of " + detail::material_name(graph_, m) + "." +
                        use_global;
          return global();
        }
        chosen = get_cut_off_material(graph_, m);
        first = m;
        first_label = "COMPUTED";
        break;
      default:
        break;
    }
  }
  if (global_flag) return global();
  return chosen;
}

/// The drop-off twin of `material_of_cutoff_element`: handling global or
/// custom (the type-16 or type-18 link), no computed case.
template <typename Graph>
std::uint64_t material_of_dropoff_element(const Graph& graph_, const std::uint64_t solid_element_vd_,
                                          const std::pair<bool, std::uint64_t> global_material,
                                          const std::string& solid_model_id, material_messages& messages) {
  ORVO_ASSERT_TEXT(graph_[solid_element_vd_].template is<tamrel::csm::LayeredNumIntElement>(),
                   "graph_[solid_element_vd_].template is<tamrel::csm::LayeredNumIntElement>()",
                   "material_of_dropoff_element: Vertex provided is not a LayeredNumIntElement. Type: " +
                       std::to_string(static_cast<int>(graph_[solid_element_vd_].type())));
  const std::string header =
      "Ambiguous drop off material definition within multi-layered solid elements(s) caused by\n";
  const std::string use_global = "\nThe global drop off material is used.";
  const auto global = [&] {
    return detail::global_material(global_material, "material_of_dropoff_element: Solid Model " + solid_model_id +
                                                        " has no global drop off material.");
  };
  std::uint64_t chosen = null_vertex;
  std::uint64_t first = null_vertex;
  bool global_flag = false;
  std::vector<std::uint64_t> plies;
  layered_element::analysis_ply_vertices(graph_, solid_element_vd_, plies);
  for (const std::uint64_t ap : plies) {
    const std::uint64_t m = detail::production_material(graph_, ap, "material_of_drop-off_element");
    switch (ply_sequence_material::get_drop_off_material_handling(graph_, m)) {
      case drop_off_material::GLOBAL:
        if (chosen != null_vertex) {
          messages[m] = header + "differing drop off material handling options found in the Modeling Ply Materials " +
                        detail::material_name(graph_, first) + " (CUSTOM) and " + detail::material_name(graph_, m) +
                        " (GLOBAL)." + use_global;
          return global();
        }
        global_flag = true;
        first = m;
        break;
      case drop_off_material::CUSTOM: {
        if (global_flag) {
          messages[m] = header + "differing drop off material handling options found in the Modeling Ply Materials " +
                        detail::material_name(graph_, first) + " (GLOBAL) and " + detail::material_name(graph_, m) +
                        " (CUSTOM)." + use_global;
          return global();
        }
        const std::uint64_t custom = graph_[m].type() == entity_base::FABRIC
                                         ? fabric::get_drop_off_material(graph_, m).second
                                         : stackup::get_drop_off_material(graph_, m).second;
        if (chosen == null_vertex) {
          chosen = custom;
          first = m;
        } else if (chosen != custom) {
          messages[m] = header + "differing drop off materials found in the Modeling Ply Materials " +
                        detail::material_name(graph_, first) + " and " + detail::material_name(graph_, m) + "." +
                        use_global;
          return global();
        }
        break;
      }
      default:
        break;
    }
  }
  if (global_flag) return global();
  return chosen;
}

namespace detail {

/// Gives the solver elements of each element of `set_name` the material
/// `choose` picks; an element without one keeps what its solver elements have.
template <typename Graph, typename Choose>
void assign_degenerated_materials(Graph& graph_, std::uint64_t sm_vd_, const std::string& set_name,
                                  const Choose& choose) {
  const auto sm = graph_[sm_vd_].template get<SolidModelBase>();
  for (const std::uint64_t el : sm->element_set(set_name)) {
    const std::uint64_t material = choose(el);
    // Linking the null vertex would index the graph out of range.
    if (material == null_vertex) {
      ORVO_LOG(warning) << "evaluate_material_of_homogeneous_elements: No material found for degenerated element "
                        << graph_[el].template get_raw<Element>()->label() << " of solid model " << sm->id()
                        << "; its solver elements keep their material.";
      continue;
    }
    for (const std::uint64_t solver : solver_element::get_solver_elements(graph_, el))
      element::set_material(graph_, solver, material);
  }
}

/// Assigns the cut-off and then the drop-off materials of the solid
/// model's degenerated elements and reports the ambiguities found, one
/// warning per ply material in vertex order.
template <typename Graph>
void evaluate_material_of_homogeneous_elements(Graph& graph_, std::uint64_t sm_vd_) {
  ORVO_ASSERT_TEXT(graph_[sm_vd_].type() == entity_base::SOLID_MODEL, "graph_[sm_vd_].template is<SolidModel>()",
                   "solid_model evaluate_material_of_homogeneous_elements: Vertex is not of type SolidModel.");
  ORVO_LOG(debug) << "Evaluate materials of degenerated elements.";
  const std::string id = graph_[sm_vd_].template get_raw<SolidModelBase>()->id();
  material_messages messages;
  const Graph& cgraph = graph_;

  ORVO_LOG(debug) << "  - Process cut-off elements.";
  const auto cut_off = get_global_cut_off_material_vd(cgraph, sm_vd_);
  assign_degenerated_materials(graph_, sm_vd_, "CutOffSet", [&](std::uint64_t el) {
    return material_of_cutoff_element(cgraph, el, cut_off, id, messages);
  });

  ORVO_LOG(debug) << "  - Process drop-off elements.";
  const auto drop_off = get_global_drop_off_material_vd(cgraph, sm_vd_);
  assign_degenerated_materials(graph_, sm_vd_, "DropOffSet", [&](std::uint64_t el) {
    return material_of_dropoff_element(cgraph, el, drop_off, id, messages);
  });

  std::vector<std::pair<std::uint64_t, std::string>> ordered(messages.begin(), messages.end());
  std::sort(ordered.begin(), ordered.end());
  for (const auto& entry : ordered) ORVO_LOG(warning) << entry.second;
  ORVO_LOG(debug) << "- Finished evaluation of materials of degenerated elements.";
}

}  // namespace detail

}  // namespace solid_model

}  // namespace tamrel::csm
