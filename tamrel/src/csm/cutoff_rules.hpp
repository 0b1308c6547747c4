#pragma once
/// Cut-off rules: where a modeling ply is cut through the thickness of the
/// laminate, per element or node, by a geometry or by tapered surfaces
/// rising from an edge set.

#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "orvo/linalg/straight3d.hpp"
#include "orvo/linalg/vector.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/edge_properties.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/element_selection_rule.hpp"
#include "tamrel/csm/element_set.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/src/csm/cad_interface.hpp"
#include "tamrel/src/csm/data_selection_rules.hpp"
#include "tamrel/src/csm/edge_set.hpp"
#include "tamrel/src/csm/element_selection_rule_filter.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/nodal_properties.hpp"
#include "tamrel/src/csm/ply_materials.hpp"
#include "tamrel/src/csm/segment_taper_fronts.hpp"

namespace tamrel::csm::element_selection_rule_filter::cutoff_selection_rule {

namespace detail {

/// Merges a geometry distance into an entity's cut-off value: the smallest
/// positive distance wins; without one the largest non-positive one. A
/// value that became exactly 0 is kept against later positive distances.
inline void merge_geometry_value(double v, double& u) {
  if (v > 0.0) {
    if (u > v || u < 0.0) u = v;
  } else if (!std::isfinite(u) || v > u) {
    u = v;
  }
}

/// Merges the taper candidates of an entity: a positive value only falls,
/// a non-positive one stays.
inline void merge_taper_candidate(double q, double& w) {
  if (w > 0.0 && w > q) w = q;
}
inline void merge_taper_candidates(const std::vector<double>& candidates, double& w) {
  for (const double q : candidates) merge_taper_candidate(q, w);
}

/// The string of a distance as the look-up failure reports it.
inline std::string full_precision(double d) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", d);
  return buffer;
}

}  // namespace detail

/// Distances of the segments along the edge set from the segment whose
/// midpoint is nearest to `origin` (segment M, distance 0; on equal
/// distances the later segment): its neighbours lie at the whole length of
/// M plus half their own, every further segment adds the half lengths of
/// itself and its predecessor. Positive towards `direction` along M.
inline std::vector<double> along_edge_distances(const std::vector<orvo::linalg::Vector3>& first_points,
                                                const std::vector<orvo::linalg::Vector3>& second_points,
                                                const orvo::linalg::Vector3& origin,
                                                const orvo::linalg::Vector3& direction, const std::string& rule_id) {
  const std::size_t n = first_points.size();
  std::map<double, std::size_t> distance_map;
  std::vector<double> length(n);
  for (std::size_t i = 0; i < n; ++i) {
    distance_map[((first_points[i] + second_points[i]) * 0.5 - origin).norm()] = i;
    length[i] = (second_points[i] - first_points[i]).norm();
  }
  ORVO_ASSERT_TEXT(!distance_map.empty(), "!distance_map.empty()",
                   "Evaluation of Variable Cutoff Rule " + rule_id + " failed.");
  const std::size_t m = distance_map.begin()->second;
  const double s = direction.dot(second_points[m] - first_points[m]) >= 0.0 ? 1.0 : -1.0;
  std::vector<double> d(n, 0.0);
  double a = s * length[m] * 0.5;
  for (std::size_t i = m; i < n; ++i) {
    const double h = s * length[i] * 0.5;
    if (i > m) {
      a += h;
      d[i] = a;
    }
    a += h;
  }
  a = s * length[m] * -0.5;
  for (std::size_t j = m + 1; j-- > 0;) {
    const double h = s * length[j] * 0.5;
    if (j < m) {
      a -= h;
      d[j] = a;
    }
    a -= h;
  }
  return d;
}

/// Lowers the cut-off value of every entity of the ply to the lowest
/// height of the tapered surfaces rising from the segments of the rule's
/// edge set (see `calculate_cut_off_rule`). Heights are measured from the
/// entity's reference level, or for attached plies from the top of the
/// plies below that no ply of this rule covers. Every check comes before
/// the cut-off vector is written.
template <typename Graph, typename FlagMap, typename NodalMap>
void calculate_taper_cutoff_rule(const Graph& graph_, std::uint64_t mp_vd_, std::uint64_t rule_vd_,
                                 const std::vector<std::uint64_t>& mesh_entity_vec_,
                                 const std::vector<double>& thickness_vec_, const FlagMap& element_orientation_map_,
                                 const NodalMap& node_orientation_map_, bool nodal, std::vector<double>& cutoff_vec_) {
  using orvo::linalg::Vector3;
  ORVO_LOG(debug) << "Calculate taper cutoff rule";
  const auto* rule = graph_[rule_vd_].template get_raw<CutoffSelectionRule>();
  const std::string id = rule->id();
  const auto [es_vd, found] = get_edge_set(graph_, rule_vd_);
  ORVO_ASSERT_TEXT(found, "found", "No edge set found on CutoffSelectionRule " + id);
  double o = rule->offset();
  double t = taper_tangent(rule->angle(), 1e-12);
  const auto offset_field = get_lookup_table_field(graph_, rule_vd_, LookUpTableColumnProperty::OFFSET);
  const auto angle_field = get_lookup_table_field(graph_, rule_vd_, LookUpTableColumnProperty::ANGLE_1);
  const Vector3 origin = rule->origin();
  const Vector3 direction = rule->direction();

  bool linked = false;
  typename boost::graph_traits<Graph>::edge_descriptor link{};
  for (auto [it, end] = out_edges(rule_vd_, graph_); it != end && !linked; ++it)
    if (target(*it, graph_) == mp_vd_) {
      link = *it;
      linked = true;
    }
  ORVO_ASSERT_TEXT(linked, "found", "Cannot find edge between rule and modeling ply.");
  // A plain relation edge carries no rule property: no template.
  if (graph_[link].template is<RuleProperty>() && graph_[link].has_object() &&
      graph_[link].template get_raw<RuleProperty>()->template_rule()) {
    ORVO_ASSERT_TEXT(rule->offset_method() == CutoffSelectionRule::laminate_stack &&
                         rule->cutoff_rule_type() == entity_base::TAPER,
                     "graph_[rule_vd_].get<CutoffSelectionRule>()->offset_method() == CutoffSelectionRule::"
                     "LAMINATE_STACK && graph_[rule_vd_].get<CutoffSelectionRule>()->cutoff_rule_type() == "
                     "CutoffSelectionRule::TAPER",
                     "Cannot evaluate rule " + id +
                         ": Template Cutoff Rules are only supported for taper rule type with offset method "
                         "laminate stack.");
    const auto values = graph_[link].template get_raw<RuleProperty>()->value_vec();
    o = values[0];
    t = taper_tangent(values[1], 1e-12);
  }

  const std::size_t n = mesh_entity_vec_.size();
  std::vector<double> base(n, 0.0);
  if (rule->offset_method() == CutoffSelectionRule::attached_plies) {
    boost::unordered_set<std::uint64_t> left_out;
    for (auto [it, end] = out_edges(rule_vd_, graph_); it != end; ++it) {
      const std::uint64_t v = target(*it, graph_);
      if (graph_[v].type() != entity_base::MODELING_PLY) continue;
      for (const auto ap : modeling_ply::analysis_plies(graph_, v)) left_out.insert(ap);
    }
    const std::uint32_t p = graph_[mp_vd_].template get_raw<SequenceEntity>()->ply_nr();
    if (nodal) {
      ORVO_LOG(debug) << " - Evaluate nodal thicknesses is enabled";
      ORVO_ASSERT_TEXT(node_orientation_map_.size() == n, "node_orientation_map_.size() == mesh_entity_vec_.size()",
                       "calculate_taper_cutoff_rule: Size of node vec and orientation map mismatch!");
      for (std::size_t i = 0; i < n; ++i)
        base[i] = nodal_properties::thickness_below(graph_, mesh_entity_vec_[i], mp_vd_, left_out);
    } else {
      ORVO_ASSERT_TEXT(element_orientation_map_.size() == n,
                       "element_orientation_map_.size() == mesh_entity_vec_.size()",
                       "calculate_taper_cutoff_rule: Size of element vec and orientation map mismatch!");
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t el = mesh_entity_vec_[i];
        for (auto [it, end] = out_edges(el, graph_); it != end; ++it) {
          if (!ElemWisePlyProperty::is(graph_[*it].type())) continue;
          const std::uint64_t a = target(*it, graph_);
          const auto* ply = graph_[a].template get_raw<AnalysisPly>();
          const auto* property = graph_[*it].template get_raw<ElemWisePlyProperty>();
          const auto a_nr = static_cast<std::uint32_t>(ply->ap_ply_nr() / 1000000000000ull);
          if (a_nr < p && ply->analysis_ply_uptodate() && property->orientation() == element_orientation_map_.at(el) &&
              left_out.find(a) == left_out.end())
            base[i] += property->thickness();
        }
      }
    }
  }

  // Each entity's place in the vectors by vertex: where an entity is
  // listed twice, its last place holds its value and takes its candidates.
  // An entity that is no vertex of the graph no front reaches; it keeps
  // its place apart.
  std::vector<std::uint32_t> slot(num_vertices(graph_), FlatFrontValues::absent);
  boost::unordered_map<std::uint64_t, std::uint32_t> slot_beyond;
  std::vector<double> values(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t x = mesh_entity_vec_[i];
    (x < slot.size() ? slot[x] : slot_beyond[x]) = static_cast<std::uint32_t>(i);
    values[i] = thickness_vec_[i];
  }
  auto slot_of = [&](std::uint64_t x) { return x < slot.size() ? slot[x] : slot_beyond.at(x); };
  const FlatFrontValues front_values{slot, values};
  // Candidates are merged as they come, into a copy: a failing look-up of a
  // later segment must leave the caller's vector as it was. Merging each
  // entity's candidates in segment order is the list merge of the rule.
  std::vector<double> merged = cutoff_vec_;
  std::vector<unsigned char> reached_any(n, 0);

  edge_set::Segments segments = edge_set::edges(graph_, es_vd, false);
  if (!segments.empty() && graph_[es_vd].template get_raw<EdgeSet>()->is_closed())
    segments.emplace_back(segments.back().second, segments.front().first);
  std::vector<Vector3> p1, p2;
  for (const auto& [a, b] : segments) {
    p1.push_back(graph_[a].template get_raw<Node>()->coordinates());
    p2.push_back(graph_[b].template get_raw<Node>()->coordinates());
  }
  const bool variable = rule->cutoff_rule_type() == entity_base::VARIABLE_TAPER;
  std::vector<double> along;
  if (variable && rule->distance_type() == CutoffSelectionRule::along_edge)
    along = along_edge_distances(p1, p2, origin, direction, id);

  auto look_up = [&](const auto& field, double d) {
    const auto [value, exists] = field.first.get_scalar_value(field.second, d);
    ORVO_ASSERT_TEXT(exists, "exists",
                     "Failed to interpolate " + field.second + " value at d=" + detail::full_precision(d) +
                         " in Table " + field.first.entity()->id());
    return value;
  };
  FrontScratch scratch;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (variable) {
      double d = 0.0;
      if (rule->distance_type() == CutoffSelectionRule::along_direction)
        d = ((p1[i] + p2[i]) * 0.5 - origin).dot(direction);
      else if (rule->distance_type() == CutoffSelectionRule::along_edge)
        d = along[i];
      else
        ORVO_ASSERT_TEXT(false,
                         "graph_[rule_vd_].get<CutoffSelectionRule>()->distance_type() == "
                         "CutoffSelectionRule::ALONG_EDGE",
                         "unknown distance type");
      o = look_up(offset_field, d);
      t = taper_tangent(look_up(angle_field, d), 1e-12);
    }
    const bool in_plane = rule->offset_type() == CutoffSelectionRule::in_plane;
    const double height = in_plane ? 0.0 : o;
    const double shift = in_plane ? o : 0.0;
    // A front reaches an entity once, so the candidates merge as it goes.
    auto reach = [&](std::uint64_t x) {
      const std::size_t k = slot[x];
      reached_any[k] = 1;
      detail::merge_taper_candidate(base[k] + values[k], merged[k]);
    };
    if (nodal)
      detail::node_front(graph_, segments[i].first, true, segments[i].second, true, front_values, t, height, shift,
                         false, true, scratch, reach);
    else
      detail::element_front(graph_, segments[i].first, true, segments[i].second, true, front_values, t, height,
                            shift, false, true, scratch, reach);
  }
  // No front reached these: the top of the ply.
  for (std::size_t k = 0; k < n; ++k)
    if (!reached_any[k]) detail::merge_taper_candidate(base[k] + values[slot_of(mesh_entity_vec_[k])], merged[k]);
  cutoff_vec_.swap(merged);
}

/// Records per entity where the rule cuts the ply along the entity's line
/// (merged into `cutoff_vec_`, which starts at +infinity: nothing cut). A
/// geometry rule cuts where the line meets the rule's geometry, shifted by
/// the rule's offset; taper rules cut along the surfaces rising from the
/// rule's edge set (`calculate_taper_cutoff_rule`).
template <typename Graph, typename FlagMap, typename NodalMap>
void calculate_cut_off_rule(const Graph& graph_, std::uint64_t rule_vd_, std::uint64_t mp_vd_,
                            const std::vector<std::uint64_t>& mesh_entity_vec_,
                            const std::vector<double>& thickness_vec_,
                            const std::vector<orvo::straight3D>& straight_vec_, const FlagMap& orientation_flags,
                            const NodalMap& nodal_orientations, bool nodal, std::vector<double>& cutoff_vec_) {
  ORVO_ASSERT_TEXT(graph_[rule_vd_].template is<CutoffSelectionRule>(),
                   "graph_[rule_vd_].template is<CutoffSelectionRule>()",
                   "calculate_cut_off_rule: Vertex is not of type CutoffSelectionRule!");
  ORVO_ASSERT_TEXT(mesh_entity_vec_.size() == straight_vec_.size(), "mesh_entity_vec_.size() == straight_vec_.size()",
                   "calculate_cut_off_rule: Number of entities and straights mismatch!");
  ORVO_ASSERT_TEXT(mesh_entity_vec_.size() == cutoff_vec_.size(), "mesh_entity_vec_.size() == cutoff_vec_.size()",
                   "calculate_cut_off_rule: Number of entities and cutoff_vec mismatch!");
  const auto* rule = graph_[rule_vd_].template get_raw<CutoffSelectionRule>();
  switch (rule->cutoff_rule_type()) {
    case entity_base::GEOMETRY: {
      ORVO_LOG(debug) << "  calculate_cut_off_rule by GEOMTRY";
      std::uint64_t geometry = null_vertex;
      for (auto [it, end] = out_edges(rule_vd_, graph_); it != end; ++it)
        if (graph_[*it].type() == edge_base::CUTOFF_RULE_GEOMETRY) geometry = target(*it, graph_);
      if (geometry == null_vertex) ORVO_RUNTIME_ERROR("No geometry attached to the given cutoff-rule!");
      const auto points = cad_interface::intersect(graph_, geometry, straight_vec_);
      const double offset = rule->offset();
      for (std::size_t i = 0; i < straight_vec_.size(); ++i)
        for (const auto& p : points[i])
          detail::merge_geometry_value((p - straight_vec_[i].point()).dot(straight_vec_[i].direction()) + offset,
                                       cutoff_vec_[i]);
      break;
    }
    case entity_base::TAPER:
    case entity_base::VARIABLE_TAPER:
      ORVO_LOG(debug) << "  Cutoff Rule by TAPER or VARIABLE_TAPER";
      ORVO_ASSERT_TEXT(graph_[mp_vd_].template is<ModelingPly>(), "graph_[mp_vd_].template is<ModelingPly>()",
                       "calculate_cut_off_rule: Vertex is not of type ModelingPly!");
      ORVO_ASSERT_TEXT(mesh_entity_vec_.size() == thickness_vec_.size(),
                       "mesh_entity_vec_.size() == thickness_vec_.size()",
                       "calculate_cut_off_rule: Number of entities and thickness_vec mismatch!");
      calculate_taper_cutoff_rule(graph_, mp_vd_, rule_vd_, mesh_entity_vec_, thickness_vec_, orientation_flags,
                                  nodal_orientations, nodal, cutoff_vec_);
      break;
    default:
      ORVO_RUNTIME_ERROR("unknown cutoff rule type");
  }
}

}  // namespace tamrel::csm::element_selection_rule_filter::cutoff_selection_rule
