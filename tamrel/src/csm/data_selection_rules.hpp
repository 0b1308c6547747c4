#pragma once
/// The selection rules that need prepared data: the variable offset rule
/// (bands along an edge set whose widths come from a look-up table, pulled
/// back over tapered drop-offs for higher plies) and the CAD rule (coverage
/// of element centres by a virtual geometry), with the link accessors the
/// rule update and the cut-off rules share.

#include <boost/graph/graph_traits.hpp>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "orvo/linalg/plane.hpp"
#include "orvo/linalg/vector.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/cad.hpp"
#include "tamrel/csm/edge_properties.hpp"
#include "tamrel/csm/element_selection_rule.hpp"
#include "tamrel/csm/element_set.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/csm/edge_set.hpp"
#include "tamrel/src/csm/element_geometry.hpp"
#include "tamrel/src/csm/element_selection_rule_filter.hpp"
#include "tamrel/src/csm/element_set.hpp"
#include "tamrel/src/csm/look_up_table_func.hpp"
#include "tamrel/src/csm/mesh_walk.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/ply_sequence_material.hpp"
#include "tamrel/src/csm/segment_taper_fronts.hpp"

namespace tamrel::csm {

namespace element_selection_rule_filter {

/// (table functor, column name) of the rule's first look-up-table column
/// link of `role`; a functor on the null vertex and "" without one. The
/// functor shares the table entity.
template <typename Graph>
std::pair<LookUpTable1DFunc<Graph>, std::string> get_lookup_table_field(const Graph& graph_, std::uint64_t rule_vd_,
                                                                       LookUpTableColumnProperty::role_type role) {
  ORVO_ASSERT_TEXT(graph_[rule_vd_].template is<ElementSelectionRule>(),
                   "graph_[rule_vd_].template is<ElementSelectionRule>()",
                   "Bad vertex type. element_selection_rule_filter::get_lookup_table_field expects "
                   "ElementSelectionRule vertex.");
  for (auto [it, end] = out_edges(rule_vd_, graph_); it != end; ++it) {
    if (graph_[*it].type() != edge_base::LOOKUP_TABLE_COLUMN) continue;
    const auto* column = graph_[*it].template get_raw<LookUpTableColumnProperty>();
    if (column->role() != role) continue;
    return {LookUpTable1DFunc<Graph>(graph_, target(*it, graph_)), column->column_name()};
  }
  return {LookUpTable1DFunc<Graph>(graph_, null_vertex), std::string()};
}

/// (virtual geometry, true) over the CAD rule's first type-81 link, or
/// (null vertex, false).
template <typename Graph>
std::pair<std::uint64_t, bool> get_synthetic_shape(const Graph& graph_, std::uint64_t rule_vd_) {
  ORVO_ASSERT_TEXT(graph_[rule_vd_].template is<CADSelectionRule>(), "graph_[rule_vd_].template is<CADSelectionRule>()",
                   "get_synthetic_shape: Vertex is not a CAD rule.");
  for (auto [it, end] = out_edges(rule_vd_, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::CAD_RULE_VIRTUAL_GEOMETRY) return {target(*it, graph_), true};
  return {null_vertex, false};
}

/// The rule's taper angle column links a non-empty one-dimensional table.
template <typename Graph>
bool has_angle_table(const Graph& graph_, std::uint64_t rule_vd_) {
  const auto field = get_lookup_table_field(graph_, rule_vd_, LookUpTableColumnProperty::ANGLE_1);
  return field.first.exists() && !field.first.empty();
}

/// The nominal thickness of the rule's plies below `mp_vd_` (lower ply
/// number), which the band of `mp_vd_` is pulled back by. A ply below
/// without a usable ply material would silently lower the sum: an error.
template <typename Graph>
double variable_offset_height(const Graph& graph_, std::uint64_t rule_vd_, std::uint64_t mp_vd_) {
  const std::uint32_t own = graph_[mp_vd_].template get_raw<ModelingPly>()->ply_nr();
  double height = 0.0;
  for (auto [it, end] = adjacent_vertices(rule_vd_, graph_); it != end; ++it) {
    if (graph_[*it].type() != entity_base::MODELING_PLY) continue;
    if (!(graph_[*it].template get_raw<ModelingPly>()->ply_nr() < own)) continue;
    const double t = modeling_ply::nominal_thickness(graph_, *it, 1.0);
    if (!(t >= 0.0) || !std::isfinite(t))
      ORVO_RUNTIME_ERROR("Variable offset rule " + graph_[rule_vd_].template get_raw<ElementSelectionRule>()->id() +
                         ": modeling ply " + graph_[*it].template get_raw<ModelingPly>()->id() +
                         " has no valid nominal thickness.");
    height += t;
  }
  return height;
}

/// The straight distance from the segment's mid point to where a walk of
/// `offset` across the listed elements ends; the offset itself when the
/// walk ends in no or several points.
template <typename Graph>
double corrected_offset(const Graph& graph_, const std::pair<std::uint64_t, std::uint64_t>& segment, double offset,
                        const orvo::plane& section, const orvo::linalg::Vector3& mid_point,
                        const std::vector<std::uint64_t>& elements) {
  const auto points =
      mesh_utils::offseted_points_from_edge(graph_, segment.first, segment.second, elements, offset, section, false);
  if (points.size() == 1) return (mid_point - points.front()).norm();
  ORVO_LOG(warning) << "Found no or multiple points on mesh. No correction is made.";
  return offset;
}

/// Prepares the bands of a variable offset rule for a ply at `height`
/// above the rule's first ply. Writes the height first; the bands only
/// when every check passed.
template <typename Graph>
void prepare_variable_offset_selection_rule(const Graph& graph_, std::uint64_t rule_vd_, double height) {
  using orvo::linalg::Vector3;
  auto* rule = graph_[rule_vd_].template get_raw<VariableOffsetSelectionRule>();
  if (rule->rule_uptodate() && rule->height() == height) return;
  rule->height(height);
  const std::string aborted = "Update of rule " + rule->id() + " aborted, ";

  const auto [es_vd, found] = get_edge_set(graph_, rule_vd_);
  ORVO_ASSERT_TEXT(found, "found", aborted + "no EdgeSet specified.");
  auto segments = edge_set::edges(graph_, es_vd, false);
  ORVO_ASSERT_TEXT(!segments.empty(), "edge_set_nodes.size()",
                   aborted + "EdgeSet " + graph_[es_vd].template get_raw<EdgeSet>()->id() + " has no nodes.");
  const auto [offset_table, offset_column] = get_lookup_table_field(graph_, rule_vd_, LookUpTableColumnProperty::OFFSET);
  ORVO_ASSERT_TEXT(offset_table.exists(), "offset_table.exists()", aborted + "no LookupTable column specified.");
  ORVO_ASSERT_TEXT(!offset_table.empty(), "!offset_table.empty()", aborted + "attached LookupTable is empty.");
  const auto [angle_table, angle_column] = get_lookup_table_field(graph_, rule_vd_, LookUpTableColumnProperty::ANGLE_1);
  const bool angles = angle_table.exists() && !angle_table.empty();
  const auto radius_data = offset_table.sorted_table_data(offset_column);
  ORVO_ASSERT_TEXT(!radius_data.empty(), "radius_data.size()", aborted + "offset table does not contain any data.");
  const double a = radius_data.front().first;
  const double b = radius_data.back().first;

  const Vector3 origin = rule->origin();
  const bool correction = rule->use_offset_correction();
  const bool along_edge = rule->distance_along_edge();
  const Vector3 w = rule->direction() / rule->direction().norm();
  auto location = [&](std::uint64_t node) -> const Vector3& {
    return graph_[node].template get_raw<Node>()->coordinates();
  };
  if ((location(segments.front().first) - origin).norm() > (location(segments.back().second) - origin).norm())
    segments = edge_set::edges(graph_, es_vd, true);

  std::vector<std::uint64_t> correction_elements;
  if (correction) {
    const auto [set_vd, has_set] = get_element_set(graph_, rule_vd_);
    if (!has_set)
      ORVO_RUNTIME_ERROR("Variable offset rule " + rule->id() +
                         " cannot be updated because offset correction is active and no element set is specified.");
    element_set::layered_elements(graph_, set_vd, correction_elements);
  }

  std::vector<orvo::plane> planes;
  std::vector<Vector3> mid_points;
  std::vector<double> offsets, positions;
  double running = 0.0;
  Vector3 n = Vector3::Zero(), q = Vector3::Zero();
  for (const auto& segment : segments) {
    const Vector3& s = location(segment.first);
    const Vector3& e = location(segment.second);
    const Vector3 m = 0.5 * s + 0.5 * e;
    double y = 0.0;
    if (along_edge) {
      const double length = (e - s).norm();
      y = running + 0.5 * length;
      running += length;
      n = (e - s) / length;
    } else {
      y = w.dot(m - origin);
      n = w;
    }
    if (!(a <= y && y <= b)) continue;
    auto [v, has_value] = offset_table.get_scalar_value(offset_column, y);
    if (!has_value) continue;
    if (correction) v = corrected_offset(graph_, segment, v, orvo::plane(n, m), m, correction_elements);
    offsets.push_back(v);
    mid_points.push_back(m);
    planes.emplace_back(n, s);
    positions.push_back(y);
    q = e;
  }
  planes.emplace_back(n, q);

  if (angles && rule->height() > 0.0) {
    for (std::size_t k = 0; k < offsets.size(); ++k) {
      const auto [alpha, has_angle] = angle_table.get_scalar_value(angle_column, positions[k]);
      if (!has_angle) continue;
      const double t = cutoff_selection_rule::taper_tangent(alpha, 1e-12);
      if (std::isfinite(t)) offsets[k] -= rule->height() / t;
    }
  }
  rule->mid_points(mid_points);
  rule->planes(planes);
  rule->offsets(offsets);
}

namespace detail {

/// Before a variable offset rule filters the elements of a modeling ply:
/// re-prepare it when the ply sits at another height than the one its
/// bands were prepared for. Writes the rule, so no two filter calls may
/// refresh one rule at the same time.
template <typename Graph>
void refresh_variable_offset_height(const Graph& graph_, std::uint64_t rule_vd_, std::uint64_t se_vd_) {
  if (se_vd_ == null_vertex || graph_[se_vd_].type() != entity_base::MODELING_PLY) return;
  const double h = graph_[rule_vd_].template get_raw<VariableOffsetSelectionRule>()->height();
  if (!has_angle_table(graph_, rule_vd_) && h == 0.0) return;
  const double wanted = variable_offset_height(graph_, rule_vd_, se_vd_);
  if (!(wanted == h)) prepare_variable_offset_selection_rule(graph_, rule_vd_, wanted);
}

/// The CAD rule over the still selected candidates, on the calling thread:
/// the rule decides them all at once from the coverage of their centres.
template <typename Graph>
void apply_cad_rule(const Graph& graph_, std::uint64_t rule_vd_, bool template_rule, double value_0, double value_1,
                    const std::vector<std::uint64_t>& candidates, std::vector<bool>& bits) {
  std::vector<std::uint64_t> listed;
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < candidates.size(); ++i)
    if (bits[i]) {
      listed.push_back(candidates[i]);
      positions.push_back(i);
    }
  const auto [vg, found] = get_synthetic_shape(graph_, rule_vd_);
  if (!found) ORVO_RUNTIME_ERROR("Evaluate CADSelectionRule. No Virtual Geometry found.");
  const auto keep = (*graph_[rule_vd_].template get_raw<CADSelectionRule>())(graph_, vg, template_rule, value_0,
                                                                            value_1, std::move(listed));
  for (std::size_t k = 0; k < positions.size() && k < keep.size(); ++k) bits[positions[k]] = keep[k];
}

}  // namespace detail

}  // namespace element_selection_rule_filter

namespace element_selection_rule_filter::detail {

/// The variable offset test at a centre: the first band whose slab and
/// sphere hold it decides.
inline bool variable_offset_keep(const VariableOffsetSelectionRule& rule, const orvo::linalg::Vector3& x) {
  const auto& planes__ = rule.planes();
  const auto& mid_points__ = rule.mid_points();
  const auto& offsets__ = rule.offsets();
  ORVO_ASSERT_TEXT(planes__.size() == (mid_points__.size() + 1), "planes__.size() == (mid_points__.size() + 1)",
                   "Internal error: Mismatch between middle points and planes in Variable Offset Rule.");
  ORVO_ASSERT_TEXT(mid_points__.size() == offsets__.size(), "mid_points__.size() == offsets__.size()",
                   "Internal error: Mismatch between middle points and offsets in Variable Offset Rule.");
  for (std::size_t k = 0; k < mid_points__.size(); ++k) {
    if (planes__[k].signed_distance(x) * planes__[k + 1].signed_distance(x) > 0.0) continue;
    if (offsets__[k] >= (x - mid_points__[k]).norm()) return rule.include_rule_type();
  }
  return !rule.include_rule_type();
}

}  // namespace element_selection_rule_filter::detail

template <typename Graph>
bool VariableOffsetSelectionRule::operator()(const Graph& graph, std::uint64_t el) const {
  return element_selection_rule_filter::detail::variable_offset_keep(*this, element::center_raw(graph, el));
}

template <typename Graph>
std::vector<bool> CADSelectionRule::operator()(const Graph& graph, std::uint64_t vg, bool template_rule,
                                               double value_0, double /*value_1*/,
                                               std::vector<std::uint64_t> elements) const {
  ORVO_ASSERT_TEXT(graph[vg].template is<VirtualGeometry>(), "graph_[virtual_cad_vd_].template is<VirtualGeometry>()",
                   "CADSelectionRule(): Vertex is not a virtual geometry.");
  const auto* geometry = graph[vg].template get_raw<VirtualGeometry>();
  ORVO_LOG(debug) << "- Evaluate coverage of CADSelectionRule for " << elements.size() << " points relative to "
                  << geometry->id() << ".";
  double in_plane = in_plane_capture_tolerance();
  if (template_rule) {
    in_plane = value_0;
    ORVO_LOG(debug) << "  - Templated in-plane capture tolerance is: " << in_plane;
  }
  std::vector<Vector3> points;
  points.reserve(elements.size());
  for (const auto el : elements) points.push_back(element::center_raw(graph, el));
  const Vector3 normal = use_projection_normal() ? projection_normal() : Vector3::Zero();
  return analyse_include_rule_type(
      geometry->evaluate_coverage(points, in_plane, neg_capture_tolerance(), pos_capture_tolerance(), normal));
}

}  // namespace tamrel::csm
