#pragma once
/// The selection rules linked to a sequence entity, as ordered records, and
/// the filter that applies them to candidate elements: each active rule
/// clears the bits of the candidates it rejects, so the bits end as the
/// conjunction of all active rules.

#include <boost/graph/graph_traits.hpp>
#include <boost/unordered_set.hpp>
#include <array>
#include <cstdint>
#include <exception>
#include <vector>

#include "tamrel/csm/edge_properties.hpp"
#include "tamrel/csm/element_selection_rule.hpp"
#include "tamrel/src/csm/data_selection_rules.hpp"
#include "tamrel/src/csm/geometric_selection_rules.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm {

namespace element_selection_rule_filter {

/// One rule linked to a sequence entity. For a template link the two link
/// values replace the rule's own sizes for this entity only.
struct SelectionRuleRecord {
  std::uint64_t rule = null_vertex;
  bool template_rule = false;
  std::array<double, 2> value_vec{{0.0, 0.0}};
  double extent = 1.0;

  bool operator==(const SelectionRuleRecord&) const = default;
};

using SelectionRuleRecords = std::vector<SelectionRuleRecord>;

/// The records of the entity's rule links, in edge order; cut-off rules are
/// applied elsewhere and left out, inactive rules are kept (the filter
/// skips them). `elements` are what the rules will be applied to: relative
/// rules measure their extent over them.
template <typename Graph>
SelectionRuleRecords get_selection_rules(const Graph& graph_, std::uint64_t se_vd_, const ElementHashSet& elements) {
  SelectionRuleRecords records;
  for (auto [it, end] = out_edges(se_vd_, graph_); it != end; ++it) {
    const std::uint64_t rule = target(*it, graph_);
    const auto type = graph_[rule].type();
    if (!ElementSelectionRule::is(type) || type == entity_base::CUTOFF_SELECTION_RULE) continue;
    const auto* link = graph_[*it].template get_raw<RuleProperty>();
    const auto values = link->value_vec();
    records.push_back({rule, link->template_rule(), {{values[0], values[1]}},
                       get_selection_rule_extend(graph_, rule, elements)});
  }
  return records;
}

namespace detail {

/// Runs `keep(position)` over the still selected candidates on all threads.
/// The bits are packed many to a word, so a thread reading its own bit
/// would race with neighbours writing theirs: each candidate works on a
/// byte of its own, folded back after the loop. A failing candidate keeps
/// its bit, the others are still decided; then the first error is raised.
template <typename Keep>
void candidate_loop(const std::vector<std::uint64_t>& candidates, std::vector<bool>& bits, Keep&& keep) {
  std::vector<unsigned char> selected(bits.begin(), bits.end());
  FirstError error;
  const std::int64_t n = static_cast<std::int64_t>(candidates.size());
#ifdef _OPENMP
#pragma omp parallel for schedule(dynamic, 1)
#endif
  for (std::int64_t i = 0; i < n; ++i) {
    if (!selected[i]) continue;
    try {
      // Only a rejection writes: neighbouring positions share cache lines,
      // and with single-candidate chunks they belong to other threads.
      if (!keep(static_cast<std::size_t>(i))) selected[i] = 0;
    } catch (const std::exception& e) {
      error.record(e.what());
    }
  }
  for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = selected[i] != 0;
  error.raise();
}

}  // namespace detail

namespace detail {

/// The centres of the candidates, found once per filter call for all
/// records: a centre walks the element's node links, which costs several
/// times a test. State per position: 0 not asked (bit clear when found),
/// 1 a layered shell's centre, 2 no centre here (not a layered shell, or
/// its centre failed): the rule's own test then raises the error.
struct CandidateCentres {
  std::vector<orvo::linalg::Vector3> x;
  std::vector<unsigned char> state;
  bool ready = false;

  template <typename Graph>
  void find(const Graph& graph_, const std::vector<std::uint64_t>& candidates, const std::vector<bool>& bits) {
    if (ready) return;
    ready = true;
    const std::size_t n = candidates.size();
    x.resize(n);
    state.assign(bits.begin(), bits.end());
    const std::int64_t count = static_cast<std::int64_t>(n);
#ifdef _OPENMP
#pragma omp parallel for schedule(static)
#endif
    for (std::int64_t i = 0; i < count; ++i) {
      if (!state[i]) continue;
      const std::uint64_t el = candidates[i];
      if (!graph_[el].template is<LayeredShell>()) {
        state[i] = 2;
        continue;
      }
      try {
        x[i] = element::center_raw(graph_, el);
      } catch (const std::exception&) {
        state[i] = 2;
      }
    }
  }
};

}  // namespace detail

/// Applies the records in order to the candidates, clearing the bit of each
/// candidate a rule rejects; `se_vd_` is the entity the rules are applied
/// for (a modeling ply re-prepares its variable offset rules), or the null
/// vertex. An error stops the records; bits written so far stay.
template <typename Graph>
void selection_rules_filter(const Graph& graph_, const SelectionRuleRecords& records,
                            const std::vector<std::uint64_t>& candidates, std::uint64_t se_vd_, std::vector<bool>& bits) {
  detail::CandidateCentres centres;
  // Each test at its precomputed centre, or by the rule itself where there is none.
  auto loop = [&](auto&& at_centre, auto&& by_rule) {
    centres.find(graph_, candidates, bits);
    detail::candidate_loop(candidates, bits, [&](std::size_t i) {
      return centres.state[i] == 1 ? at_centre(centres.x[i]) : by_rule(candidates[i]);
    });
  };
  for (const auto& record : records) {
    const std::uint64_t vd = record.rule;
    if (!graph_[vd].template get_raw<ElementSelectionRule>()->active()) continue;
    const double v0 = record.value_vec[0], v1 = record.value_vec[1], f = record.extent;
    const bool templ = record.template_rule;
    switch (graph_[vd].type()) {
      case entity_base::PARALLEL_SELECTION_RULE: {
        const auto* rule = graph_[vd].template get_raw<ParallelSelectionRule>();
        const double lower = templ ? v0 : rule->neg_distance();
        const double upper = templ ? v1 : rule->pos_distance();
        loop([&](const auto& x) { return detail::parallel_keep(*rule, x, upper, lower, f); },
             [&](std::uint64_t el) { return rule->evaluate_rule(graph_, el, upper, lower, f); });
        break;
      }
      case entity_base::CYLINDRICAL_SELECTION_RULE: {
        const auto* rule = graph_[vd].template get_raw<CylindricalSelectionRule>();
        const double radius = templ ? v0 : rule->radius();
        loop([&](const auto& x) { return detail::cylindrical_keep(*rule, x, radius, f); },
             [&](std::uint64_t el) { return rule->evaluate_rule(graph_, el, radius, f); });
        break;
      }
      case entity_base::SPHERICAL_SELECTION_RULE: {
        const auto* rule = graph_[vd].template get_raw<SphericalSelectionRule>();
        const double radius = templ ? v0 : rule->radius();
        loop([&](const auto& x) { return detail::spherical_keep(*rule, x, radius, f); },
             [&](std::uint64_t el) { return rule->evaluate_rule(graph_, el, radius, f); });
        break;
      }
      case entity_base::TUBE_SELECTION_RULE:
        detail::apply_tube_rule(graph_, vd, templ, v0, v1, f, candidates, bits);
        break;
      case entity_base::VARIABLE_OFFSET_SELECTION_RULE: {
        detail::refresh_variable_offset_height(graph_, vd, se_vd_);
        const auto* rule = graph_[vd].template get_raw<VariableOffsetSelectionRule>();
        loop([&](const auto& x) { return detail::variable_offset_keep(*rule, x); },
             [&](std::uint64_t el) { return (*rule)(graph_, el); });
        break;
      }
      case entity_base::CAD_SELECTION_RULE:
        detail::apply_cad_rule(graph_, vd, templ, v0, v1, candidates, bits);
        break;
      default:
        break;
    }
  }
}

}  // namespace element_selection_rule_filter

namespace oriented_selection_set {

/// Appends to `out`, in input order, the set-element edges whose element
/// passes the records.
template <typename Graph>
std::vector<typename boost::graph_traits<Graph>::edge_descriptor>& edge_selection(
    const Graph& graph_, const element_selection_rule_filter::SelectionRuleRecords& records,
    const std::vector<typename boost::graph_traits<Graph>::edge_descriptor>& edges, std::uint64_t se_vd_,
    std::vector<typename boost::graph_traits<Graph>::edge_descriptor>& out) {
  std::vector<bool> bits(edges.size(), true);
  std::vector<std::uint64_t> candidates;
  candidates.reserve(edges.size());
  for (const auto& e : edges) candidates.push_back(target(e, graph_));
  element_selection_rule_filter::selection_rules_filter(graph_, records, candidates, se_vd_, bits);
  for (std::size_t i = 0; i < edges.size(); ++i)
    if (bits[i]) out.push_back(edges[i]);
  return out;
}

}  // namespace oriented_selection_set

}  // namespace tamrel::csm
