#pragma once
/// Bringing a selection rule up to date once per model update: the links
/// its kind needs are checked, derived data prepared (cutting plane,
/// variable offset bands, default CAD tolerances) and the relative extent
/// stored. No element is evaluated here.

#include <boost/unordered_set.hpp>
#include <cstdint>
#include <string>
#include <utility>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/cad.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/element_selection_rule.hpp"
#include "tamrel/src/csm/data_selection_rules.hpp"
#include "tamrel/src/csm/geometric_selection_rules.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/virtual_geometry.hpp"

namespace tamrel::csm::element_selection_rule_filter {

/// (the target of a type-70 link, true) of a cut-off rule, or (null, false).
template <typename Graph>
std::pair<std::uint64_t, bool> get_cutoff_geometry(const Graph& graph_, std::uint64_t rule_vd_) {
  for (auto [it, end] = out_edges(rule_vd_, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::CUTOFF_RULE_GEOMETRY) return {target(*it, graph_), true};
  return {null_vertex, false};
}

namespace detail {

template <typename Graph>
void check_rule_links(Graph& graph_, std::uint64_t vd_, const std::string& id) {
  const auto type = graph_[vd_].type();
  if (type == entity_base::CUTOFF_SELECTION_RULE) {
    const std::string rule = "Cutoff Rule " + id;
    switch (graph_[vd_].template get_raw<CutoffSelectionRule>()->cutoff_rule_type()) {
      case entity_base::GEOMETRY:
        ORVO_ASSERT_TEXT(get_cutoff_geometry(graph_, vd_).second, "get_cutoff_geometry( graph_, vd_ ).second",
                         rule + " has no geometry assigned even though rule type is set to GEOMETRY.");
        break;
      case entity_base::TAPER:
        ORVO_ASSERT_TEXT(get_edge_set(graph_, vd_).second, "get_edge_set( graph_, vd_ ).second",
                         rule + " has no edge set assigned even though rule type is set to TAPER.");
        break;
      case entity_base::VARIABLE_TAPER:
        ORVO_ASSERT_TEXT(get_edge_set(graph_, vd_).second, "get_edge_set( graph_, vd_ ).second",
                         rule + " has no edge set assigned even though rule type is set to VARIABLE_TAPER.");
        ORVO_ASSERT_TEXT(get_lookup_table_field(graph_, vd_, LookUpTableColumnProperty::OFFSET).first.exists(),
                         "get_lookup_table_field( graph_, vd_, LookUpTableColumnProperty::OFFSET).first.exists()",
                         rule + " has no offset table column assigned even though rule type is set to VARIABLE_TAPER.");
        ORVO_ASSERT_TEXT(get_lookup_table_field(graph_, vd_, LookUpTableColumnProperty::ANGLE_1).first.exists(),
                         "get_lookup_table_field( graph_, vd_, LookUpTableColumnProperty::ANGLE_1).first.exists()",
                         rule + " has no angle table column assigned even though rule type is set to VARIABLE_TAPER.");
        break;
      default:
        break;
    }
  } else if (type == entity_base::TUBE_SELECTION_RULE) {
    ORVO_ASSERT_TEXT(get_edge_set(graph_, vd_).second, "get_edge_set( graph_, vd_ ).second",
                     "Tube Selection Rule " + id + " has no edge set assigned.");
  } else if (VariableOffsetSelectionRule::is(type)) {
    const auto* rule = graph_[vd_].template get_raw<VariableOffsetSelectionRule>();
    if (!rule->distance_along_edge())
      ORVO_ASSERT_TEXT(rule->direction().norm() > 0.0,
                       "tvmet::norm2( graph_[vd_].get<VariableOffsetSelectionRule>()->direction()) > 0.",
                       "Variable Offset Rule " + id + " has no valid direction.");
    prepare_variable_offset_selection_rule(graph_, vd_, 0.0);
  } else if (CADSelectionRule::is(type)) {
    auto* rule = graph_[vd_].template get_raw<CADSelectionRule>();
    const auto [vg, found] = get_synthetic_shape(graph_, vd_);
    ORVO_ASSERT_TEXT(found, "get_synthetic_shape( graph_, vd_ ).second", "CAD Rule " + id + " has no geometry assigned.");
    if (rule->use_defaults()) {
      // With no CAD geometry behind the virtual one there is no offset to
      // copy: the tolerances stay and the rule stays out of date.
      const auto [has_cad, cad] = virtual_geometry::cad_geometry_vd(graph_, vg, false);
      if (!has_cad)
        ORVO_RUNTIME_ERROR("CAD Rule " + id +
                           " uses default capture tolerances but its virtual geometry is not linked to a CAD Geometry.");
      const double offset = graph_[cad].template get_raw<CADGeometry>()->offset();
      rule->in_plane_capture_tolerance(offset);
      rule->neg_capture_tolerance(offset);
      rule->pos_capture_tolerance(offset);
    } else {
      const double pos_tol = rule->pos_capture_tolerance();
      const double neg_tol = rule->neg_capture_tolerance();
      ORVO_ASSERT_TEXT(pos_tol >= -1. * neg_tol, "pos_tol >= -1.*neg_tol",
                       "Positive and negative capture tolerances of CAD Rule " + id + " intersect.");
    }
    if (rule->use_projection_normal())
      ORVO_ASSERT_TEXT(rule->projection_normal().norm() > 0.0,
                       "tvmet::norm2( graph_[vd_].get<CADSelectionRule>()->projection_normal() ) > 0.",
                       "Projection normal of CAD Rule " + id + " is not defined.");
  } else if (ParallelSelectionRule::is(type)) {
    graph_[vd_].template get_raw<ParallelSelectionRule>()->update();
  }
}

}  // namespace detail

/// Brings the rule up to date: an up-to-date rule is left alone, an
/// inactive one only marked; otherwise its links are checked, its derived
/// data prepared and its extent over every layered shell of the model
/// stored. A failed check leaves the rule out of date.
template <typename Graph>
void update(Graph& graph_, std::uint64_t vd_) {
  if (!ElementSelectionRule::is(graph_[vd_].type())) ORVO_RUNTIME_ERROR("Vertex provided is not an element-rule!");
  auto* rule = graph_[vd_].template get_raw<ElementSelectionRule>();
  if (rule->rule_uptodate()) return;
  if (!rule->active()) {
    rule->rule_uptodate(true);
    return;
  }
  detail::check_rule_links(graph_, vd_, rule->id());
  ElementHashSet shells(11);
  shells.max_load_factor(1.0f);
  const std::size_t n = num_vertices(graph_);
  for (std::size_t v = 0; v < n; ++v)
    if (LayeredShell::is(graph_[v].type())) shells.insert(v);
  rule->extend(get_selection_rule_extend(graph_, vd_, shells));
  rule->rule_uptodate(true);
}

}  // namespace tamrel::csm::element_selection_rule_filter
