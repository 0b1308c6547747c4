#pragma once
/// Production and analysis plies: the links between the ply levels, and the
/// rebuild of a production ply's analysis plies from the thickness data of
/// its modeling ply (thickness, cut-off rules, tapering, minimum thickness,
/// draping and tabular draping angles per element).

#include <boost/shared_ptr.hpp>
#include <boost/unordered_map.hpp>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tamrel/csm/ply_thickness.hpp"
#include "orvo/linalg/vector.hpp"
#include "orvo/log/logger.hpp"
#include "orvo/structure_stamp.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/node_blocks.hpp"
#include "orvo_utils/src/graph/graph_property_traits.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/draping.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/offset.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/ply_material.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/csm/clear_vertices.hpp"
#include "tamrel/src/csm/draping.hpp"
#include "tamrel/src/csm/element_geometry.hpp"
#include "tamrel/src/csm/element_nodes.hpp"
#include "tamrel/src/csm/element_value_map.hpp"
#include "tamrel/src/csm/graph_add.hpp"
#include "tamrel/src/csm/lookup_table.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/ply_fiber_data.hpp"
#include "tamrel/src/csm/ply_materials.hpp"
#include "tamrel/src/csm/ply_sequence_material.hpp"
#include "tamrel/src/csm/shared_blocks.hpp"

namespace tamrel::csm {

/// What the modeling-ply update works out once per ply and hands unchanged
/// to each of its production plies (vectors indexed like `element_vec_`
/// or `node_vec_`).
struct PlyThicknessData {
  /// The nodes of the ply's elements when node-wise thickness is active.
  std::vector<std::uint64_t> node_vec_;
  std::vector<std::uint64_t> element_vec_;
  boost::unordered_map<std::size_t, orvo::linalg::Vector3> nodal_orientation_map;
  /// Element -> the ply stacks along the element normal.
  ElementValueMap<bool> orientation_flags;
  /// Element -> local reference angle, degrees.
  ElementValueMap<double> local_ref_angles;
  std::vector<double> nodal_thickness_scaling_vec_;
  std::vector<double> element_thickness_scaling_vec_;
  /// Distance at which the cut-off rules cut the ply; +infinity uncut.
  std::vector<double> nodal_cutoff_vec_;
  std::vector<double> element_cutoff_vec_;
  double thickness_ratio = 1.0;
  bool production_ply_cutoff = true;
  bool ply_tapering = false;
  bool node_wise = false;
};

namespace modeling_ply {

/// The ply's cut-off rules (neighbours of type 505), adjacency order.
template <typename Graph>
std::vector<std::uint64_t> cutoff_rules(const Graph& graph_, std::uint64_t mp_vd_) {
  std::vector<std::uint64_t> rules;
  for (auto [it, end] = adjacent_vertices(mp_vd_, graph_); it != end; ++it)
    if (graph_[*it].type() == entity_base::CUTOFF_SELECTION_RULE) rules.push_back(*it);
  return rules;
}

/// Links the production ply to the modeling ply (edge 31, reused when present).
template <typename Graph>
typename boost::graph_traits<Graph>::edge_descriptor add_production_ply(Graph& graph_, std::uint64_t mp_vd_,
                                                                        std::uint64_t pp_vd_) {
  if (graph_[mp_vd_].type() != entity_base::MODELING_PLY) ORVO_RUNTIME_ERROR("Vertex provided is not a modeling-ply!");
  if (graph_[pp_vd_].type() != entity_base::PRODUCTION_PLY)
    ORVO_RUNTIME_ERROR("Vertex provided is not a production-ply!");
  return orvo::graph::add_edge(graph_, mp_vd_, pp_vd_, edge_base::MODELING_PLY_PRODUCTION_PLY, true, false);
}

}  // namespace modeling_ply

namespace production_ply {

/// Links the analysis ply to the production ply (edge 40, reused when present).
template <typename Graph>
typename boost::graph_traits<Graph>::edge_descriptor add_analysis_ply(Graph& graph_, std::uint64_t pp_vd_,
                                                                      std::uint64_t ap_vd_) {
  if (graph_[pp_vd_].type() != entity_base::PRODUCTION_PLY)
    ORVO_RUNTIME_ERROR("Vertex provided is not a production-ply 2!");
  if (graph_[ap_vd_].type() != entity_base::ANALYSIS_PLY) ORVO_RUNTIME_ERROR("Vertex provided is not a analysis-ply!");
  return orvo::graph::add_edge(graph_, pp_vd_, ap_vd_, edge_base::PRODUCTION_PLY_ANALYSIS_PLY, true, false);
}

/// Makes `material_vd` the production ply's one material (edge 41).
template <typename Graph>
typename boost::graph_traits<Graph>::edge_descriptor add_production_ply_material(Graph& graph_, std::uint64_t pp_vd_,
                                                                                 std::uint64_t material_vd) {
  if (graph_[pp_vd_].type() != entity_base::PRODUCTION_PLY)
    ORVO_RUNTIME_ERROR("Vertex provided is not a production-ply 4!");
  orvo::graph::remove_out_edges_of_type(graph_, pp_vd_, edge_base::PRODUCTION_PLY_MATERIAL);
  return orvo::graph::add_edge(graph_, pp_vd_, material_vd, edge_base::PRODUCTION_PLY_MATERIAL, true, false);
}

/// Appends the analysis-ply neighbours of `vd` (adjacency order) to `out`.
template <typename Graph>
std::vector<std::uint64_t>& collect_analysis_plies(const Graph& graph_, std::uint64_t vd,
                                                   std::vector<std::uint64_t>& out) {
  for (auto [it, end] = adjacent_vertices(vd, graph_); it != end; ++it)
    if (graph_[*it].type() == entity_base::ANALYSIS_PLY) out.push_back(*it);
  return out;
}

}  // namespace production_ply

namespace analysis_ply {

/// Makes the fabric the analysis ply's one fabric (edge 51) and, when the
/// fabric has one, its orthotropic material the ply's material.
template <typename Graph>
typename boost::graph_traits<Graph>::edge_descriptor add_ply_material(Graph& graph_, std::uint64_t ap_vd_,
                                                                      std::uint64_t ply_material_vd_) {
  ORVO_ASSERT_TEXT(graph_[ap_vd_].template is<AnalysisPly>(), "graph_[ap_vd_].template is<AnalysisPly>()",
                   "add_ply_material: Vertex provided is not a analysis ply!");
  ORVO_ASSERT_TEXT(graph_[ply_material_vd_].template is<Fabric>(), "graph_[ply_material_vd_].template is<Fabric>()",
                   "add_ply_material: Vertex provided is not a fabric!");
  orvo::graph::remove_out_edges_of_type(graph_, ap_vd_, edge_base::ANALYSIS_PLY_FABRIC);
  for (auto [it, end] = out_edges(ply_material_vd_, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::FABRIC_MATERIAL) {
      graph_[ap_vd_].template get_raw<AnalysisPly>()->material(
          graph_[target(*it, graph_)].template get<OrthotropicMaterial>());
      break;
    }
  return orvo::graph::add_edge(graph_, ap_vd_, ply_material_vd_, edge_base::ANALYSIS_PLY_FABRIC, true, false);
}

}  // namespace analysis_ply

namespace draping {

/// The draping's relative thickness at the element's centre.
template <typename Graph>
double element_rel_thickness(const Graph& graph_, std::uint64_t draping_vd, std::uint64_t el) {
  return graph_[draping_vd].template get_raw<Draping>()->local_rel_thickness(element::center(graph_, el), 3);
}

}  // namespace draping

namespace analysis_ply {

namespace detail {

/// `name` with "L<layer>" in front of its first "__"; appended when it has none.
inline std::string layer_name(const std::string& name, unsigned layer) {
  const std::string tag = "L" + std::to_string(layer);
  const auto at = name.find("__");
  if (at == std::string::npos) return name + tag;
  return name.substr(0, at) + tag + name.substr(at);
}

/// Node -> position in `nodes`.
inline boost::unordered_map<std::uint64_t, std::size_t> node_positions(const std::vector<std::uint64_t>& nodes) {
  boost::unordered_map<std::uint64_t, std::size_t> index;
  index.reserve(nodes.size());
  for (std::size_t j = 0; j < nodes.size(); ++j) index.emplace(nodes[j], j);
  return index;
}

/// The element normal as the element class gives it (not normalised).
template <typename Graph>
orvo::linalg::Vector3 raw_normal(const Graph& graph_, std::uint64_t el) {
  return graph_[el].template get_raw<LayeredElement>()->normal(element::node_pointers(graph_, el));
}

}  // namespace detail

/// Fills the analysis ply `ap_vd` (fabric `fabric_vd` at `angle` degrees)
/// with one element-ply edge (type 50) per element of the thickness data
/// that keeps a thickness above the graph's minimum, and returns their
/// number. `nodal_cutoff_offset` and `element_cutoff_offset` hold what the
/// layers below already stack on each node and element; with
/// analysis-ply cut-off this layer adds its own thickness to them.
template <typename Graph>
std::uint32_t update(Graph& graph_, std::uint64_t mp_vd_, std::uint64_t pp_vd_, std::uint64_t ap_vd_,
                     std::uint64_t fabric_vd, double angle, const PlyThicknessData& data,
                     std::vector<double>& nodal_cutoff_offset_vec_, std::vector<double>& element_cutoff_offset_vec_,
                     double nominal_thickness) {
  using orvo::linalg::Vector3;
  auto* ap = graph_[ap_vd_].template get_raw<AnalysisPly>();
  if (graph_[ap_vd_].type() == entity_base::ANALYSIS_PLY && ap->analysis_ply_uptodate()) return 0;
  if (graph_[pp_vd_].type() != entity_base::PRODUCTION_PLY)
    ORVO_RUNTIME_ERROR("update_analysis_ply: Vertex provided is not an production-ply!");
  if (graph_[ap_vd_].type() != entity_base::ANALYSIS_PLY)
    ORVO_RUNTIME_ERROR("update_analysis_ply: Vertex provided is not an analysis-ply!");
  if (graph_[fabric_vd].type() != entity_base::FABRIC)
    ORVO_RUNTIME_ERROR("update_analysis_ply: Vertex provided is not a fabric!");
  const auto& element_vec_ = data.element_vec_;
  const auto& node_vec_ = data.node_vec_;
  const auto& Y = data.element_thickness_scaling_vec_;
  const auto& V = data.nodal_thickness_scaling_vec_;
  const auto& X = data.element_cutoff_vec_;
  const auto& U = data.nodal_cutoff_vec_;
  auto& E = element_cutoff_offset_vec_;
  auto& N = nodal_cutoff_offset_vec_;
  const bool W = data.node_wise;
  const bool P = data.production_ply_cutoff;
  const bool T = data.ply_tapering;
  ORVO_ASSERT_TEXT(element_vec_.size() == Y.size(), "element_vec_.size() == element_thickness_scaling_vec_.size()",
                   "update_analysis_ply: Sizes of element_vec and element_thickness_scaling_vec_ mismatch!");
  if (W)
    ORVO_ASSERT_TEXT(node_vec_.size() == V.size(), "node_vec_.size() == nodal_thickness_scaling_vec_.size()",
                     "update_analysis_ply: Sizes of node_vec and nodal_thickness_scaling_vec_ mismatch!");
  bool found = false;
  std::uint64_t material_vd = null_vertex;
  for (auto [it, end] = out_edges(fabric_vd, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::FABRIC_MATERIAL) {
      material_vd = target(*it, graph_);
      found = true;
      break;
    }
  ORVO_ASSERT_TEXT(found, "found", "Fabric has no orthoropic material assigned!");

  const auto* fabric = graph_[fabric_vd].template get_raw<Fabric>();
  ap->material(graph_[material_vd].template get<OrthotropicMaterial>());
  ap->active_in_post_mode(!fabric->ignore_for_postprocessing());
  add_ply_material(graph_, ap_vd_, fabric_vd);
  const double t_f = fabric->thickness();
  ap->thickness(t_f * data.thickness_ratio);
  ap->angle(angle);

  const auto* mp = graph_[mp_vd_].template get_raw<ModelingPly>();
  const auto* pp = graph_[pp_vd_].template get_raw<ProductionPly>();
  const bool corr = mp->draping_thickness_correction();
  bool result = false;
  std::uint64_t draping_vd = null_vertex;
  double delta = 0.0;
  if (pp->draping() == entity_base::DRAPED) {
    const auto [d, has] = graph::get_draping_attached_to_production_ply(graph_, pp_vd_);
    if (!has) ORVO_RUNTIME_ERROR("No draping available!");
    draping_vd = d;
    const auto* draping = graph_[d].template get_raw<Draping>();
    result = draping->has_draping_result() && draping->number_of_draping_elements() != 0;
    delta = modeling_ply::seed_draping_angle(graph_, mp_vd_, d, 0.0);
  }
  const bool draped = result && pp->draping() == entity_base::DRAPED;

  const bool cut = !modeling_ply::cutoff_rules(graph_, mp_vd_).empty();
  if (cut) {
    ORVO_ASSERT_TEXT(element_vec_.size() == X.size(), "element_vec_.size() == element_cutoff_vec_.size()",
                     "update_analysis_ply: Sizes of element_vec_ and element_cutoff_vec_ mismatch!");
    ORVO_ASSERT_TEXT(element_vec_.size() == E.size(), "element_vec_.size() == element_cutoff_offset_vec_.size()",
                     "update_analysis_ply: Sizes of element_vec_ and element_cutoff_offset_vec_ mismatch!");
    if (W) {
      ORVO_ASSERT_TEXT(node_vec_.size() == U.size(), "node_vec_.size() == nodal_cutoff_vec_.size()",
                       "update_analysis_ply: Sizes of node_vec and nodal_cutoff_vec_ mismatch!");
      ORVO_ASSERT_TEXT(node_vec_.size() == N.size(), "node_vec_.size() == nodal_cutoff_offset_vec_.size()",
                       "update_analysis_ply: Sizes of node_vec and nodal_cutoff_offset_vec_ mismatch!");
    }
  }

  const double minimum = orvo::graph::graph_property_traits<Graph>::get(graph_).minimum_analysis_ply_thickness;
  const bool tabular = mp->draping() == entity_base::TABULAR_DRAPING;
  boost::unordered_map<std::uint64_t, std::size_t> position;
  boost::unordered_map<std::uint64_t, double> J;
  if (W) {
    position = detail::node_positions(node_vec_);
    for (const auto n : node_vec_) J[n] = 0.0;
  }
  double r = 1.0;
  std::uint32_t count = 0;
  const double infinity = std::numeric_limits<double>::infinity();
  // The properties whose angles the table corrects afterwards; no other ply
  // needs them listed.
  std::vector<ElemWisePlyProperty*> noted;
  if (tabular) noted.reserve(element_vec_.size());
  // Without cut-offs nearly every element gets its edge: the ply's edge list
  // grows once, not by doubling. A cut ply may keep few elements: its list
  // doubles as it fills, so as not to hold room it never uses.
  std::size_t room = out_degree(ap_vd_, graph_);
  if (!cut) {
    room += element_vec_.size();
    orvo::graph::reserve_out_edges_mapped(graph_, ap_vd_, room);
  }
  // Each edge is added where an element-wise loop adds it, its property
  // moved into the edge: no count of the property is taken and dropped on
  // the way. (Collecting the edges to add them after the loop wrote lists as
  // long as the ply into fresh memory, which cost more than it saved.)
  // The property goes straight into the edge's own wrapper: a wrapper made
  // beside it, moved in and dropped counted three more changes of structure
  // per edge, each a look-up of this thread's batch depth. The loop adds no
  // vertex, so an element end is checked in full only past the vertices
  // counted here; the ply's own end was read above.
  const auto vertex_count = num_vertices(graph_);
  const auto add_element_edge = [&](std::uint64_t e, boost::shared_ptr<ElemWisePlyProperty>&& owned) {
    if (e >= vertex_count) orvo::graph::detail::check_edge_ends(graph_, ap_vd_, e);
    if (out_degree(ap_vd_, graph_) >= room) {
      room = std::max<std::size_t>(2 * room, 1);
      orvo::graph::reserve_out_edges(graph_, ap_vd_, room);
    }
    orvo::graph::place_edge(graph_, ap_vd_, e, [&](auto& in_edge) { in_edge.reset(std::move(owned), false); });
  };
  std::vector<Vector3> centres;
  std::vector<std::uint64_t> nodes;
  std::vector<double> g, tn, u, m, v;
  // The properties live as long as the ply's edges, so they are made in
  // creation order in blocks that share one count, not allocated one by one
  // with a count each.
  SharedBlocks<ElemWisePlyProperty> blocks;
  // Every edge counts a few changes of structure as it is made and moved
  // into place, an atomic add each. Undraped, the loop derives no stamped
  // value (the draping's fibre data may read the graph's index), so the
  // ply's edges count as one change.
  std::optional<orvo::graph::StructureChangeBatch> batch;
  if (!draped) batch.emplace();
  // Each edge's list node: carved from the block without a look-up each.
  const orvo::graph::NodeCarving carving;

  for (std::size_t i = 0; i < element_vec_.size(); ++i) {
    const std::uint64_t e = element_vec_[i];
    double t = t_f * Y[i];
    double h = t;
    nodes.clear();
    if (W) {
      const Vector3 n = detail::raw_normal(graph_, e);
      element::all_nodes(graph_, e, nodes);
      const std::size_t k_n = nodes.size();
      g.assign(k_n, 0.0);
      tn.assign(k_n, 0.0);
      u.assign(k_n, infinity);
      m.assign(k_n, 0.0);
      v.assign(k_n, 0.0);
      for (std::size_t k = 0; k < k_n; ++k) {
        const std::size_t j = position.at(nodes[k]);
        const Vector3& w = data.nodal_orientation_map.at(nodes[k]);
        g[k] = offset::from_node2element(1.0, w, n);
        tn[k] = t_f * V[j] * g[k];
        h = std::max(h, tn[k]);
        if (j < U.size()) u[k] = g[k] * U[j];
        if (j < N.size()) m[k] = g[k] * N[j];
        v[k] = V[j];
      }
    }

    if (!cut) {
      if (!(h > 0.0)) continue;
    } else {
      if (!(h > 0.0)) continue;
      bool kept = false;
      if (P) {
        if (X[i] > nominal_thickness * 0.5 * Y[i] + E[i])
          kept = true;
        else
          t = 0.0;
        for (std::size_t k = 0; k < nodes.size(); ++k) {
          if (u[k] > nominal_thickness * 0.5 * v[k] + m[k])
            kept = true;
          else
            tn[k] = 0.0;
        }
      } else if (T) {
        if (X[i] > E[i]) {
          kept = true;
          if (t + E[i] > X[i]) t = X[i] - E[i];
        } else {
          t = 0.0;
        }
        for (std::size_t k = 0; k < nodes.size(); ++k) {
          if (u[k] > m[k]) {
            kept = true;
            if (m[k] + tn[k] > u[k]) tn[k] = u[k] - m[k];
            double& jmax = J[nodes[k]];
            jmax = std::max(jmax, tn[k] / g[k]);
          } else {
            tn[k] = 0.0;
          }
        }
      } else {
        if (X[i] > 0.5 * t + E[i])
          kept = true;
        else
          t = 0.0;
        for (std::size_t k = 0; k < nodes.size(); ++k) {
          if (u[k] > 0.5 * tn[k] + m[k]) {
            kept = true;
            double& jmax = J[nodes[k]];
            jmax = std::max(jmax, tn[k] / g[k]);
          } else {
            tn[k] = 0.0;
          }
        }
      }
      if (!kept) continue;
    }

    DrapedData F;
    if (draped) {
      F = modeling_ply::draped_element_fiber_data(graph_, mp_vd_, draping_vd, e, delta);
      if (corr) r = draping::element_rel_thickness(graph_, draping_vd, e);
    }

    if (!(t * r > minimum)) {
      bool any = false;
      double sum = 0.0;
      if (W) {
        for (std::size_t k = 0; k < nodes.size(); ++k) {
          if (!(tn[k] * r > minimum))
            tn[k] = 0.0;
          else
            any = true;
          sum += tn[k];
        }
      }
      if (!any) continue;
      t = sum / static_cast<double>(nodes.size());
    } else if (W) {
      for (auto& x : tn)
        if (!(x * r > minimum)) x = 0.0;
    }

    // The property is made with its final values: each setter would count a
    // change of value, an atomic add, and the new edge counts as a change
    // of structure anyway. An element missing from the ply's tables gets
    // its edge as the setters leave it before the look-up that raises.
    const bool* flag = data.orientation_flags.get(e);
    const double* reference = data.local_ref_angles.get(e);
    if (flag == nullptr || reference == nullptr) {
      auto owned = blocks.make(0.0, 0.0, 90.0, 0.0, 1.0, true, 0);
      auto* property = owned.get();
      add_element_edge(e, std::move(owned));
      property->orientation(data.orientation_flags.at(e));
      property->angle(data.local_ref_angles.at(e));
    }
    const bool s = *flag;
    const double angle = ap->angle() * (s ? 1.0 : -1.0) + *reference;
    // Tabular angles come after the loop; until then the undraped pair.
    double angle_1 = 0.0, angle_2 = 90.0, factor = 1.0;
    if (draped) {
      angle_1 = F[0].second;
      angle_2 = F[1].second;
      factor = corr ? r : 1.0;
    }
    if (!s) {
      angle_1 = -angle_1;
      angle_2 = -angle_2;
    }
    auto owned = blocks.make(angle, angle_1, angle_2, t, factor, s, 0);
    auto* property = owned.get();
    add_element_edge(e, std::move(owned));
    if (W) property->node_thicknesses(tn);
    if (!draped && tabular) centres.push_back(element::center(graph_, e));
    if (cut && !P) E[i] += t;
    if (tabular) noted.push_back(property);
    ++count;
  }
  batch.reset();

  if (cut && !P && W)
    for (std::size_t j = 0; j < node_vec_.size(); ++j) N[j] += J[node_vec_[j]];

  if (tabular) {
    const auto [t1, c1] = graph::lookup_table_column(graph_, mp_vd_, LookUpTableColumnProperty::ANGLE_1);
    const auto [t2, c2] = graph::lookup_table_column(graph_, mp_vd_, LookUpTableColumnProperty::ANGLE_2);
    if (t1 == null_vertex)
      ORVO_RUNTIME_ERROR("analysis_ply::update: Vertex provided for Angle-LookUpTable in ModelingPly is a null vertex.");
    std::vector<double> a1, a2;
    lookup_table::get_scalar_values(graph_, t1, c1, centres, a1, false);
    if (t2 != null_vertex)
      lookup_table::get_scalar_values(graph_, t2, c2, centres, a2, false);
    else
      a2 = a1;
    if (a1.size() == noted.size() && a2.size() == noted.size()) {
      for (std::size_t k = 0; k < noted.size(); ++k) {
        auto* property = noted[k];
        property->angle_1_draping_correction(a1[k]);
        property->angle_2_draping_correction(a2[k]);
        property->thickness_factor(1.0);
        if (!property->orientation()) {
          property->rel_draping_angle_1(-property->rel_draping_angle_1());
          property->rel_draping_angle_2(-property->rel_draping_angle_2());
        }
      }
    } else {
      ORVO_LOG(warning) << "In draping angle calculation with tabular values: Sizes are not the same " << a1.size()
                        << " " << a2.size() << " " << noted.size();
    }
  }

  ap->analysis_ply_uptodate(count > 0);
  ap->sensors_uptodate(count > 0);
  ap->draping_uptodate(mp->draping_uptodate());
  return count;
}

}  // namespace analysis_ply

namespace production_ply {

/// Rebuilds the production ply's analysis plies, one per fabric layer of
/// its material, unless the ply is up to date. Analysis plies that end up
/// on no element are removed again.
template <typename Graph>
void update(Graph& graph_, const std::uint64_t& mp_vd_, const std::uint64_t& pp_vd_, const PlyThicknessData& data) {
  using orvo::linalg::Vector3;
  auto* pp = graph_[pp_vd_].template get_raw<ProductionPly>();
  if (pp->production_ply_uptodate()) return;
  // New analysis plies and element-ply edges need their global indices.
  orvo::graph::graph_property_traits<Graph>::get(graph_).global_indices_uptodate = false;
  pp->draping_uptodate(false);
  pp->sensors_uptodate(false);

  const auto& element_vec_ = data.element_vec_;
  // What the plies below stack on each element is read only where cut-off
  // distances are: a ply without them does not fill a value per element.
  const bool stacked = !data.element_cutoff_vec_.empty() || !modeling_ply::cutoff_rules(graph_, mp_vd_).empty();
  std::vector<double> E(stacked ? element_vec_.size() : 0, 0.0);
  std::vector<double> N(data.nodal_cutoff_vec_.size(), 0.0);
  const bool nodal = data.node_wise && !data.nodal_cutoff_vec_.empty();
  boost::unordered_map<std::uint64_t, std::size_t> position;
  if (nodal) position = analysis_ply::detail::node_positions(data.node_vec_);

  if (!data.element_cutoff_vec_.empty()) {
    const std::uint64_t own = pp->pp_ply_nr();
    std::vector<std::uint64_t> nodes;
    boost::unordered_map<std::uint64_t, double> s;
    for (std::size_t i = 0; i < element_vec_.size(); ++i) {
      const std::uint64_t e = element_vec_[i];
      Vector3 n = Vector3::Zero();
      nodes.clear();
      if (nodal) {
        n = analysis_ply::detail::raw_normal(graph_, e);
        element::all_nodes(graph_, e, nodes);
        s.clear();
        for (const auto node : nodes) s[node] = 0.0;
      }
      const bool flag = data.orientation_flags.at(e);
      for (auto [it, end] = out_edges(e, graph_); it != end; ++it) {
        if (graph_[*it].type() != edge_base::ELEMENT_ANALYSIS_PLY) continue;
        const std::uint64_t b = target(*it, graph_);
        if (graph_[b].type() != entity_base::ANALYSIS_PLY) continue;
        const auto* below = graph_[b].template get_raw<AnalysisPly>();
        const auto* q = graph_[*it].template get_raw<ElemWisePlyProperty>();
        if (!(below->ap_ply_nr() / 1000000u < own && below->analysis_ply_uptodate() && q->orientation() == flag))
          continue;
        E[i] += thickness_at_element(*q);
        // A ply below that is not node-wise (a constant one) has no node
        // thicknesses: its element thickness stands for every node.
        const bool has_nodes = q->node_thicknesses().size() >= nodes.size();
        for (std::size_t k = 0; k < nodes.size(); ++k)
          s[nodes[k]] += offset::from_element2node(has_nodes ? q->node_thickness(k) : q->thickness(),
                                                   data.nodal_orientation_map.at(nodes[k]), n);
      }
      for (const auto node : nodes) {
        double& level = N[position.at(node)];
        level = std::max(level, s[node]);
      }
    }
  }

  const auto [material, found] = get_production_ply_material(graph_, pp_vd_);
  if (!found) ORVO_RUNTIME_ERROR("No production-ply-material attached!");
  const double o = modeling_ply_material::thickness(graph_, material, 1.0);
  if (!graph_[mp_vd_].template get_raw<ModelingPly>()->const_thickness()) pp->thickness(o * data.thickness_ratio);

  const auto layers = ply_sequence_material::ap_materials(graph_, pp_vd_, true, pp->angle());
  if (layers.empty()) ORVO_RUNTIME_ERROR("No production-ply material associated with production-ply!");

  std::vector<std::uint64_t> old;
  graph::remove_vertices(graph_, collect_analysis_plies(graph_, pp_vd_, old));

  std::vector<std::uint64_t> empty;
  unsigned layer = 1;
  for (const auto& [fabric_vd, alpha] : layers) {
    const std::string name = analysis_ply::detail::layer_name(pp->name(), layer);
    const std::uint64_t ap_vd = graph::add_new_analysis_ply(graph_, name, name, false);
    add_analysis_ply(graph_, pp_vd_, ap_vd);
    auto* ap = graph_[ap_vd].template get_raw<AnalysisPly>();
    ap->angle(alpha);
    ap->const_thickness(pp->const_thickness());
    ap->ap_ply_nr(pp->pp_ply_nr(), layer);
    if (analysis_ply::update(graph_, mp_vd_, pp_vd_, ap_vd, fabric_vd, alpha, data, N, E, o) == 0)
      empty.push_back(ap_vd);
    ++layer;
  }
  graph::remove_vertices(graph_, empty);

  pp->production_ply_uptodate(true);
  pp->sensors_uptodate(true);
  pp->draping_uptodate(graph_[mp_vd_].template get_raw<ModelingPly>()->draping_uptodate());
}

}  // namespace production_ply

}  // namespace tamrel::csm
