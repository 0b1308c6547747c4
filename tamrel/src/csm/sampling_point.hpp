#pragma once
/// Sampling points: the element a point sits on and its placement on the
/// nearest layered shell, its reference coordinate system, the plies it
/// probes, the plots that read it, its rosette and solution links, and the
/// laminate under it as the laminate theory sees it.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tamrel/csm/ply_thickness.hpp"
#include "orvo/linalg/angle.hpp"
#include "orvo/linalg/isfinite.hpp"
#include "orvo/linalg/vector.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/classical_laminate_theory.hpp"
#include "tamrel/csm/edge_properties.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/rosette.hpp"
#include "tamrel/csm/plot_data.hpp"
#include "tamrel/csm/sensor.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/csm/adjacent_elements.hpp"
#include "tamrel/src/csm/element_geometry.hpp"
#include "tamrel/src/csm/layered_element.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/modeling_ply_update.hpp"
#include "tamrel/src/csm/ply_chain.hpp"
#include "tamrel/src/csm/ply_geometries.hpp"
#include "tamrel/src/csm/ply_materials.hpp"
#include "tamrel/src/csm/ply_sequence_material.hpp"

namespace tamrel::csm {

/// The layered shell whose centre is nearest to `point`, by a linear scan;
/// of two at exactly the same distance the one with the smaller label,
/// whatever their vertex order. `null_vertex` when the graph has none.
template <typename Graph>
std::uint64_t closest_layered_shell(const Graph& graph_, const orvo::linalg::Vector3& point) {
  std::uint64_t best = null_vertex;
  double best_distance = 0.0;
  std::uint32_t best_label = 0;
  const std::size_t n = num_vertices(graph_);
  for (std::uint64_t vd = 0; vd < n; ++vd) {
    if (!LayeredShell::is(graph_[vd].type())) continue;
    const orvo::linalg::Vector3 c = element::center_raw(graph_, vd);
    const double dx = c[0] - point[0], dy = c[1] - point[1], dz = c[2] - point[2];
    const double distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    const std::uint32_t label = graph_[vd].template get_raw<Element>()->label();
    if (best == null_vertex || distance < best_distance || (distance == best_distance && label < best_label)) {
      best = vd;
      best_distance = distance;
      best_label = label;
    }
  }
  return best;
}

}  // namespace tamrel::csm

namespace tamrel::csm::sampling_point {

/// The point's first layered-element neighbour; none raises the runtime error.
template <typename Graph>
std::uint64_t get_element_vd(const Graph& graph_, std::uint64_t sp_vd_) {
  for (auto [it, end] = adjacent_vertices(sp_vd_, graph_); it != end; ++it)
    if (graph_[*it].template is<LayeredElement>()) return *it;
  ORVO_RUNTIME_ERROR("No element attached to sampling point " +
                     graph_[sp_vd_].template get_raw<SamplingPoint>()->name() + "!");
}

/// Whether the point's direction points to the side of the element's unit
/// normal (a perpendicular or zero direction does not). A product that is
/// not finite (a direction component that is no number, a degenerate
/// element) cannot decide: it is reported at warning level and counts as
/// aligned, so the ply listing keeps its natural order.
template <typename Graph>
bool aligned_with_element_normal(const Graph& graph_, std::uint64_t sp_vd_, std::uint64_t el_vd_) {
  const auto* point = graph_[sp_vd_].template get_raw<SamplingPoint>();
  const double p = point->sampling_direction().dot(element::normal(graph_, el_vd_));
  if (std::isfinite(p)) return p > 0.0;
  ORVO_LOG(warning) << "Orientation of Sampling Point " << point->id()
                    << " could not be evaluated. Either direction is not defined or perpendicular "
                       "to the element normal.";
  return true;
}

/// An out-of-date point marks its plots out of date; links it cannot
/// follow are logged at warning level.
template <typename Graph>
void invalidate_links(Graph& graph_, std::uint64_t sp_vd_) {
  if (graph_[sp_vd_].template get_raw<SamplingPoint>()->sampling_point_uptodate()) return;
  for (auto [it, end] = adjacent_vertices(sp_vd_, graph_); it != end; ++it) {
    const auto& wrapper = graph_[*it];
    if (wrapper.template is<LayeredShell>()) continue;
    const auto type = wrapper.type();
    if (type == entity_base::ROSETTE || type == entity_base::SOLUTION) continue;
    if (wrapper.template is<PlotData>()) {
      wrapper.template get_raw<PlotData>()->plot_uptodate(false);
      continue;
    }
    ORVO_LOG(warning) << "delete_probe_location does not update link to entity_type: "
                      << static_cast<int>(type) << "\n";
  }
}

/// (modeling ply or interface layer, its consecutive analysis plies), or
/// (analysis ply without modeling ply, empty).
using PlyGroup = std::pair<std::uint64_t, std::vector<std::uint64_t>>;

namespace detail {
template <typename Graph>
void check_sampling_point(const Graph& graph_, std::uint64_t vd, const char* function) {
  ORVO_ASSERT_TEXT(graph_[vd].template is<SamplingPoint>(), "graph_[vd].template is<SamplingPoint>()",
                   std::string(function) + ": Vertex is not of type SamplingPoint.");
}

/// Marks the point out of date and changed.
template <typename Graph>
void mark_out_of_date(Graph& graph_, std::uint64_t sp_vd_) {
  auto* point = graph_[sp_vd_].template get_raw<SamplingPoint>();
  point->sampling_point_uptodate(false);
  point->status_changed(true);
}

inline bool is_zero(const orvo::linalg::Vector3& v) { return v[0] == 0.0 && v[1] == 0.0 && v[2] == 0.0; }

/// theta of the default reference direction: how far the first listed ply
/// turns from the element's first axis, in degrees.
template <typename Graph>
double default_reference_angle(const Graph& graph_, const std::vector<PlyGroup>& plies, std::uint64_t el) {
  if (plies.empty()) return 0.0;
  const std::uint64_t v = plies.front().first;
  switch (graph_[v].type()) {
    case entity_base::ANALYSIS_PLY: {
      double sum = 0.0;
      for (auto [it, end] = out_edges(el, graph_); it != end; ++it)
        if (target(*it, graph_) == v && graph_[*it].type() == edge_base::ELEMENT_ANALYSIS_PLY) {
          const auto* property = graph_[*it].template get_raw<ElemWisePlyProperty>();
          sum = property->angle() + property->angle_1_draping_correction();
          break;
        }
      return sum - graph_[v].template get_raw<AnalysisPly>()->angle();
    }
    case entity_base::MODELING_PLY: {
      const auto angles = oriented_selection_set::local_element_ref_angle_map(graph_, v);
      const auto found = angles.find(el);
      return found == angles.end() ? 0.0 : found->second;
    }
    default:
      return 0.0;
  }
}
}  // namespace detail

/// The point's plies at its element, as seen along its sampling direction:
/// plies stacked along the element normal and those stacked against it
/// (`ElemWisePlyProperty::orientation` false) are listed so that the
/// sampling direction walks through them, then consecutive plies of one
/// modeling ply form one group. Empty without an element.
template <typename Graph>
std::vector<PlyGroup> plies(const Graph& graph_, std::uint64_t sp_vd_) {
  detail::check_sampling_point(graph_, sp_vd_, "plies");
  ORVO_LOG(debug) << "Get plies of sampling point.";
  const auto [found, el] = graph::first_layered_element(graph_, sp_vd_);
  if (!found) return {};
  std::vector<std::uint64_t> reversed, others;
  for (const auto& [shell, ply, property] : layered_element::analysis_ply_edges(graph_, el))
    (property->orientation() ? others : reversed).push_back(ply);
  std::vector<std::uint64_t> order;
  order.reserve(reversed.size() + others.size());
  if (aligned_with_element_normal(graph_, sp_vd_, el)) {
    order.insert(order.end(), others.rbegin(), others.rend());
    order.insert(order.end(), reversed.begin(), reversed.end());
  } else {
    order.insert(order.end(), reversed.rbegin(), reversed.rend());
    order.insert(order.end(), others.begin(), others.end());
  }

  std::vector<PlyGroup> groups;
  std::pair<std::uint64_t, bool> current{null_vertex, false};
  for (const std::uint64_t ply : order) {
    const auto owner = sequence_entity::get_modeling_ply_from_analysis_ply(graph_, ply);
    if (!owner.second) {
      groups.emplace_back(ply, std::vector<std::uint64_t>{});
    } else if (current.second && owner.first == current.first) {
      groups.back().second.push_back(ply);
    } else {
      groups.emplace_back(owner.first, std::vector<std::uint64_t>{ply});
    }
    current = owner;
  }
  return groups;
}

/// Links the sampling point to `el_vd_` by a plain edge (type 0): a single
/// such edge to that element stays, any other plain edges of the point go.
/// Marks the point changed and out of date.
template <typename Graph>
void set_element(Graph& graph_, std::uint64_t sp_vd_, std::uint64_t el_vd_) {
  detail::check_sampling_point(graph_, sp_vd_, "set_element");
  orvo::graph::add_edge(graph_, sp_vd_, el_vd_, edge_base::LINK, true, true);
  detail::mark_out_of_date(graph_, sp_vd_);
}

/// Builds, stores and returns the point's reference coordinate system
/// (rows: reference direction, second axis, element normal) at its element.
/// With the default reference direction the element frame is turned about
/// its normal by the first listed ply's angle; otherwise the rosette linked
/// by an edge of type 160 gives the direction at the element centre,
/// projected into the element plane. Without a rosette, or for a rosette
/// direction along the normal, raises the assertion error before storing.
/// Marks the point changed and out of date.
template <typename Graph>
orvo::linalg::Matrix3 set_reference_direction(Graph& graph_, std::uint64_t sp_vd_) {
  using orvo::linalg::Matrix3;
  using orvo::linalg::Vector3;
  detail::check_sampling_point(graph_, sp_vd_, "set_reference_direction");
  auto* point = graph_[sp_vd_].template get_raw<SamplingPoint>();
  std::uint64_t rosette = null_vertex;
  for (auto [it, end] = out_edges(sp_vd_, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::SAMPLING_POINT_ROSETTE &&
        graph_[target(*it, graph_)].type() == entity_base::ROSETTE) {
      rosette = target(*it, graph_);
      break;
    }
  const std::uint64_t el = get_element_vd(graph_, sp_vd_);
  const NodePointers nodes = element::node_pointers(graph_, el);
  const auto* shell = graph_[el].template get_raw<LayeredElement>();

  Matrix3 ref_csys;
  if (point->use_default_reference_direction()) {
    const double theta = detail::default_reference_angle(graph_, plies(graph_, sp_vd_), el);
    const double phi = theta * 0.017453292519943295;
    Matrix3 rotation;
    rotation << std::cos(phi), std::sin(phi), 0.0, -std::sin(phi), std::cos(phi), 0.0, 0.0, 0.0, 1.0;
    ref_csys = rotation * shell->coordinate_system(nodes);
  } else {
    const bool has_rosette = rosette != null_vertex;
    ORVO_ASSERT(has_rosette, "No rosette assigned to sampling point !");
    const Vector3 d =
        graph_[rosette].template get_raw<Rosette>()->local_direction(shell->center(nodes), 0.0, false);
    const Vector3 n = shell->normal(nodes);
    const Vector3 y = n.cross(d) / n.cross(d).norm();
    const Vector3 x = y.cross(n) / y.cross(n).norm();
    ref_csys.row(0) = x.transpose();
    ref_csys.row(1) = y.transpose();
    ref_csys.row(2) = (n / n.norm()).transpose();
    ORVO_ASSERT_TEXT(orvo::isfinite(ref_csys), "orvo::isfinite(ref_csys)",
                     "Sampling Point: The z-axis of the reference coordinate system is parallel to the element plane.");
  }
  SamplingPoint::csys_type rows{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) rows[i][j] = ref_csys(i, j);
  point->ref_csys(rows);
  detail::mark_out_of_date(graph_, sp_vd_);
  return ref_csys;
}

/// Places an active point that is out of date: links it to the nearest
/// layered shell and rebuilds its reference system; an inactive point keeps
/// its link. Either ends up to date and marked changed. A zero sampling
/// direction of an active point raises the runtime error before anything
/// changes, also when the point is up to date; so does a model without a
/// layered shell. A zero reference direction raises it after the new link
/// and system are stored, leaving the point out of date.
template <typename Graph>
void update_probe_location(Graph& graph_, std::uint64_t vd) {
  detail::check_sampling_point(graph_, vd, "update_probe_location");
  auto* point = graph_[vd].template get_raw<SamplingPoint>();
  if (point->active()) {
    if (detail::is_zero(point->sampling_direction()))
      ORVO_RUNTIME_ERROR("Sampling direction of sampling point " + point->name() + " is (0,.0.,0.).");
    if (point->sampling_point_uptodate()) return;
    ORVO_LOG(trace) << "sampling_point::update_probe_location " << point->id();
    const std::uint64_t el = closest_layered_shell(graph_, point->sampling_point());
    if (el == null_vertex)
      ORVO_RUNTIME_ERROR("Sampling point " + point->name() + ": the model has no layered shell element.");
    set_element(graph_, vd, el);
    set_reference_direction(graph_, vd);
    if (detail::is_zero(point->reference_direction()))
      ORVO_RUNTIME_ERROR("Reference direction of sampling point " + point->name() + " is (0,.0.,0.).");
  } else if (point->sampling_point_uptodate()) {
    return;
  }
  point->sampling_point_uptodate(true);
  point->status_changed(true);
}

// Links that scripts edit: the rosette (edge 160) and the solution set the
// point reads (edge 106).

/// (the rosette over the point's first edge of type 160 that leads to one,
/// true), or (null vertex, false).
template <typename Graph>
std::pair<std::uint64_t, bool> get_rosette(const Graph& graph_, std::uint64_t sp_vd_) {
  detail::check_sampling_point(graph_, sp_vd_, "get_rosette");
  for (auto [it, end] = out_edges(sp_vd_, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::SAMPLING_POINT_ROSETTE &&
        graph_[target(*it, graph_)].template is<Rosette>())
      return {target(*it, graph_), true};
  return {null_vertex, false};
}

/// Links the point to `rosette_vd_` (edge 160), keeping at most one such
/// edge at the point; returns the edge, whose wrapper flag is set. Marks
/// the point out of date, the reference direction being the rosette's.
template <typename Graph>
typename boost::graph_traits<Graph>::edge_descriptor set_rosette(Graph& graph_, std::uint64_t sp_vd_,
                                                                 std::uint64_t rosette_vd_) {
  detail::check_sampling_point(graph_, sp_vd_, "set_rosette");
  ORVO_ASSERT_TEXT(graph_[rosette_vd_].template is<Rosette>(), "graph_[rosette_vd_].template is<Rosette>()",
                   "Vertex provided is not a rosette!");
  detail::mark_out_of_date(graph_, sp_vd_);
  const auto e = orvo::graph::add_edge(graph_, sp_vd_, rosette_vd_, edge_base::SAMPLING_POINT_ROSETTE, true, true);
  graph_[e].defining = true;
  return e;
}

/// Removes every edge of type 160 to a rosette; marks the point out of date.
template <typename Graph>
void remove_rosette(Graph& graph_, std::uint64_t sp_vd_) {
  detail::check_sampling_point(graph_, sp_vd_, "remove_rosette");
  for (;;) {
    bool removed = false;
    for (auto [it, end] = out_edges(sp_vd_, graph_); it != end; ++it)
      if (graph_[*it].type() == edge_base::SAMPLING_POINT_ROSETTE &&
          graph_[target(*it, graph_)].template is<Rosette>()) {
        boost::remove_edge(*it, graph_);
        removed = true;
        break;
      }
    if (!removed) break;
  }
  detail::mark_out_of_date(graph_, sp_vd_);
}

/// Unlinks the point from every solution it is adjacent to, whatever the
/// edge type; marks the point out of date.
template <typename Graph>
void remove_solution_set(Graph& graph_, std::uint64_t sp_vd_) {
  detail::check_sampling_point(graph_, sp_vd_, "remove_solution_set");
  for (;;) {
    std::uint64_t solution = null_vertex;
    for (auto [it, end] = adjacent_vertices(sp_vd_, graph_); it != end; ++it)
      if (graph_[*it].type() == entity_base::SOLUTION) {
        solution = *it;
        break;
      }
    if (solution == null_vertex) break;
    boost::remove_edge(sp_vd_, solution, graph_);
  }
  detail::mark_out_of_date(graph_, sp_vd_);
}

/// Links the point to the solution `sol_vd_` reading its set `solution_set`
/// (edge 106 with `SolutionSetEdgeProperty`), replacing any solution link;
/// returns the edge, whose wrapper flag is set. The solution is checked
/// before the old link goes, so a call that fails keeps it.
template <typename Graph>
typename boost::graph_traits<Graph>::edge_descriptor set_solution_set(Graph& graph_, std::uint64_t sp_vd_,
                                                                      std::uint64_t sol_vd_, int solution_set) {
  detail::check_sampling_point(graph_, sp_vd_, "set_solution_set");
  ORVO_ASSERT_TEXT(graph_[sol_vd_].type() == entity_base::SOLUTION, "graph_[sol_vd_].template is<Solution>()",
                   "SamplingPoint set_solution: Vertex provided is not a Solution!");
  remove_solution_set(graph_, sp_vd_);
  const auto e = orvo::graph::add_edge(graph_, sp_vd_, sol_vd_, new SolutionSetEdgeProperty(), true, false);
  graph_[e].defining = true;
  graph_[e].template get_raw<SolutionSetEdgeProperty>()->solution_set(solution_set);
  return e;
}

/// (solution, set number) over the point's first edge of type 106 to a
/// solution, or (null vertex, -1).
template <typename Graph>
std::pair<std::uint64_t, int> get_solution_set(const Graph& graph_, std::uint64_t sp_vd_) {
  detail::check_sampling_point(graph_, sp_vd_, "get_solution_set");
  for (auto [it, end] = out_edges(sp_vd_, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::SOLUTION_SET && graph_[*it].has_object() &&
        graph_[target(*it, graph_)].type() == entity_base::SOLUTION)
      return {target(*it, graph_), graph_[*it].template get_raw<SolutionSetEdgeProperty>()->solution_set()};
  return {null_vertex, -1};
}

// The laminate under the point as the laminate theory sees it.

/// Degrees from the element x-axis to the point's reference direction,
/// about the element normal. The reference direction must lie in the
/// element plane to within 2 degrees (an unset one does not).
template <typename Graph>
double offset_angle(const Graph& graph_, std::uint64_t sp_vd_) {
  const orvo::linalg::Vector3 ref_dir = graph_[sp_vd_].template get_raw<SamplingPoint>()->reference_direction();
  const std::uint64_t el = get_element_vd(graph_, sp_vd_);
  const orvo::linalg::Matrix3 csys = element::coordinate_system(graph_, el);
  const orvo::linalg::Vector3 x_axis = csys.row(0).transpose();
  const orvo::linalg::Vector3 normal = csys.row(2).transpose();
  ORVO_ASSERT_TEXT(orvo::angle(ref_dir, normal) > (90. - 2.) / 180. * orvo::pi,
                   "orvo::angle(ref_dir,normal) > (90.-2.)/180.*orvo::pi",
                   "Sampling Point: Reference direction is not aligned!");
  return orvo::angle(x_axis, ref_dir, normal) * 57.29577951308232;
}

namespace detail {
/// The standard out-of-range error a script sees as IndexError.
template <typename Map>
std::uint64_t find_key(const Map& map, std::uint64_t key) {
  const auto it = map.find(key);
  if (it == map.end()) throw std::out_of_range("Unable to find key in unordered_map.");
  return it->second;
}

/// Thickness sums of the production or modeling ply being walked through.
struct PlyRun {
  std::uint64_t vd = null_vertex;
  double thickness = 0.0, scaled = 0.0;

  /// Adds a ply of `owner`: a new owner hands the previous one's sums to
  /// `flush` (when there was one) and is announced to `start`.
  template <typename Flush, typename Start>
  void add(std::uint64_t owner, double t, double s, Flush&& flush, Start&& start) {
    if (owner == vd) {
      thickness += t;
      scaled += s;
      return;
    }
    if (vd != null_vertex) flush(*this);
    *this = {owner, t, s};
    start(owner);
  }
};
}  // namespace detail

/// The laminate under the point: its element's analysis plies in stacking
/// order (reversed when the sampling direction points against the element
/// normal), each with its element-wise thickness (the core ones scaled by
/// `core_scale_factor` for stacking), angle and material, grouped by
/// production and modeling ply when the plies have modeling plies; the
/// laminate bottom from the element's offset. An out-of-date point is
/// placed first.
template <typename Graph>
ClassicalLaminateTheory configure_clt(Graph& graph_, std::uint64_t sp_vd_, double core_scale_factor) {
  ORVO_LOG(debug) << "Sampling Point: Configure classical laminate theory (core scale factor: " << core_scale_factor
                  << ")";
  if (!graph_[sp_vd_].template is<SamplingPoint>()) ORVO_RUNTIME_ERROR("Vertex provided is not a Sampling Point!");
  if (!graph_[sp_vd_].template get_raw<SamplingPoint>()->sampling_point_uptodate())
    update_probe_location(graph_, sp_vd_);
  const auto [found, el] = graph::first_layered_element(graph_, sp_vd_);
  ORVO_ASSERT_TEXT(found == true, "found==true", "Sampling Point has no element attached!");

  std::vector<std::uint64_t> aps;
  layered_element::analysis_ply_vertices(graph_, el, aps);
  std::vector<boost::shared_ptr<ElemWisePlyProperty>> properties = layered_element::ply_properties(graph_, el);
  const bool aligned = aligned_with_element_normal(graph_, sp_vd_, el);
  if (!aligned) {
    ORVO_LOG(debug) << " - Reverse the order because the sampling direction is not aligned with respect to the "
                       "element normal.";
    std::reverse(aps.begin(), aps.end());
    std::reverse(properties.begin(), properties.end());
  }

  std::unordered_map<std::uint64_t, std::uint64_t> ap_to_pp, ap_to_mp;
  for (const auto& group : plies(graph_, sp_vd_)) {
    const std::uint64_t mp = group.first;
    if (graph_[mp].type() != entity_base::MODELING_PLY) continue;
    for (auto [p, p_end] = adjacent_vertices(mp, graph_); p != p_end; ++p) {
      if (graph_[*p].type() != entity_base::PRODUCTION_PLY) continue;
      for (auto [a, a_end] = adjacent_vertices(*p, graph_); a != a_end; ++a) {
        if (graph_[*a].type() != entity_base::ANALYSIS_PLY) continue;
        ap_to_pp[*a] = *p;
        ap_to_mp[*a] = mp;
      }
    }
  }

  ClassicalLaminateTheory clt;
  offset_angle(graph_, sp_vd_);

  const bool grouped = !ap_to_mp.empty();
  detail::PlyRun pp_run, mp_run;
  const auto flush_pp = [&clt](const detail::PlyRun& run) {
    clt.add_pp_thickness(run.thickness);
    clt.add_pp_scaled_thickness(run.scaled);
  };
  const auto flush_mp = [&clt](const detail::PlyRun& run) {
    clt.add_mp_thickness(run.thickness);
    clt.add_mp_scaled_thickness(run.scaled);
  };
  for (std::size_t i = 0; i < aps.size(); ++i) {
    const auto* ap = graph_[aps[i]].template get_raw<AnalysisPly>();
    const boost::shared_ptr<OrthotropicMaterial> material = ap->material();
    if (!material) ORVO_RUNTIME_ERROR("Sampling Point: analysis ply " + ap->id() + " has no material.");
    const double t = thickness_at_element(*properties[i]);
    const double s = material->is_core() ? t * core_scale_factor : t;
    clt.add_material(material);
    clt.add_ap_thickness(t);
    clt.add_ap_scaled_thickness(s);
    clt.add_ap_angle(properties[i]->angle());
    clt.add_ap_mat_id(material->name());
    if (!grouped) continue;

    pp_run.add(detail::find_key(ap_to_pp, aps[i]), t, s, flush_pp, [&](std::uint64_t pp) {
      clt.add_pp_angle(graph_[pp].template get_raw<ProductionPly>()->angle());
      clt.add_pp_mat_id(production_ply::ply_material(graph_, pp));
    });
    mp_run.add(detail::find_key(ap_to_mp, aps[i]), t, s, flush_mp, [&](std::uint64_t mp) {
      const auto* modeling_ply = graph_[mp].template get_raw<ModelingPly>();
      clt.add_mp_angle(modeling_ply->ply_angle());
      clt.add_mp_mat_id(modeling_ply_material::ply_material(graph_, mp) + " (" + modeling_ply->name() + ")");
    });
  }
  if (grouped && pp_run.vd != null_vertex) {
    flush_pp(pp_run);
    flush_mp(mp_run);
  }

  clt.offset_type(ClassicalLaminateTheory::laminate_bottom);
  const double off = ply_geometries::initial_vintorax_offset(graph_, el, clt.total_thickness());
  clt.offset(aligned ? off : -clt.total_thickness() - off);
  ORVO_LOG(debug) << " - Finished: Configure classical laminate theory";
  return clt;
}

}  // namespace tamrel::csm::sampling_point
