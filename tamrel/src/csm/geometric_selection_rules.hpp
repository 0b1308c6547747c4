#pragma once
/// The geometric selection rules: slab, cylinder, sphere and tube tests on
/// element centres, the extent that scales the sizes of relative rules, and
/// the tube procedure over an edge set's segments. All bounds are strict: a
/// centre exactly on a bound lies outside.
///
/// The loops run in parallel where OpenMP is on; headers that reach this one
/// are also compiled without it (they use the instances of `kest_vexa`), so
/// the pragmas are guarded rather than left to warn there.

#include <boost/unordered_set.hpp>
#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/element_set.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/element_selection_rule.hpp"
#include "tamrel/src/csm/coordinate_index.hpp"
#include "tamrel/src/csm/edge_set.hpp"
#include "tamrel/src/csm/element_geometry.hpp"
#include "tamrel/src/csm/element_selection_rule_filter.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm {

namespace element_selection_rule_filter::detail {

/// The first error text of a parallel loop, kept under the one unnamed
/// critical section that every loop of the library shares.
struct FirstError {
  std::string message;
  bool recorded = false;

  void record(const char* what) {
#ifdef _OPENMP
#pragma omp critical
#endif
    {
      if (!recorded) {
        recorded = true;
        message = what;
      }
    }
  }
  void raise() const {
    if (recorded) ORVO_RUNTIME_ERROR(message);
  }
};

/// The centre of a candidate that a rule may test: only layered shells.
template <typename Graph>
orvo::linalg::Vector3 tested_center(const Graph& graph_, std::uint64_t el, const char* rule) {
  if (!graph_[el].template is<LayeredShell>())
    ORVO_RUNTIME_ERROR(std::string(rule) + ": Provided Vertex is not an element!");
  return element::center_raw(graph_, el);
}

}  // namespace element_selection_rule_filter::detail

namespace element_selection_rule_filter::detail {

// The tests at a centre; the member tests find the centre first.

inline bool parallel_keep(const ParallelSelectionRule& rule, const orvo::linalg::Vector3& x, double upper,
                          double lower, double f) {
  if (f < 0.0) f = rule.extend();
  const double d = rule.plane().signed_distance(x);
  const bool inside = f * lower < d && d < f * upper;
  return rule.include_rule_type() ? inside : !inside;
}

inline bool cylindrical_keep(const CylindricalSelectionRule& rule, const orvo::linalg::Vector3& x, double radius,
                             double f) {
  if (f < 0.0) f = rule.extend();
  const orvo::linalg::Vector3 u = rule.filter_direction() / rule.filter_direction().norm();
  const bool inside = u.cross(x - rule.filter_point()).norm() < f * radius;
  return rule.include_rule_type() ? inside : !inside;
}

inline bool spherical_keep(const SphericalSelectionRule& rule, const orvo::linalg::Vector3& x, double radius,
                           double f) {
  if (f < 0.0) f = rule.extend();
  const bool inside = (x - rule.filter_point()).norm() < f * radius;
  return rule.include_rule_type() ? inside : !inside;
}

}  // namespace element_selection_rule_filter::detail

template <typename Graph>
bool ParallelSelectionRule::evaluate_rule(const Graph& graph, std::uint64_t el, double upper, double lower,
                                          double f) const {
  const Vector3 x = element_selection_rule_filter::detail::tested_center(graph, el, "ParallelSelectionRule");
  return element_selection_rule_filter::detail::parallel_keep(*this, x, upper, lower, f);
}

template <typename Graph>
bool CylindricalSelectionRule::evaluate_rule(const Graph& graph, std::uint64_t el, double radius, double f) const {
  const Vector3 x = element_selection_rule_filter::detail::tested_center(graph, el, "CylindricalSelectionRule");
  return element_selection_rule_filter::detail::cylindrical_keep(*this, x, radius, f);
}

template <typename Graph>
bool SphericalSelectionRule::evaluate_rule(const Graph& graph, std::uint64_t el, double radius, double f) const {
  const Vector3 x = element_selection_rule_filter::detail::tested_center(graph, el, "SphericalSelectionRule");
  return element_selection_rule_filter::detail::spherical_keep(*this, x, radius, f);
}

template <typename Graph>
std::pair<bool, bool> TubeSelectionRule::evaluate_rule(const Graph& graph, std::uint64_t el, double outer,
                                                       double inner, const Vector3& start, bool cap_start,
                                                       const Vector3& end, bool cap_end, double f) const {
  const Vector3 x = element_selection_rule_filter::detail::tested_center(graph, el, "TubeSelectionRule");
  if (f < 0.0) f = extend();
  const double ro = f * outer, ri = f * inner;
  const Vector3 se = end - start;
  const Vector3 u = se / se.norm();
  const Vector3 xs = x - start, xe = x - end;
  const double d = u.cross(xs).norm();
  // A zero-length segment leaves d not a number: nothing is inside.
  if (!(d < ro)) return {false, false};
  if (xs.dot(se) * xe.dot(-se) >= 0.0) return {true, d < ri};
  std::pair<bool, bool> result{false, false};
  if (cap_start && xs.dot(-se) > 0.0 && xs.norm() < ro) result = {true, xs.norm() < ri};
  if (cap_end && xe.dot(se) > 0.0 && xe.norm() < ro) result = {true, xe.norm() < ri};
  return result;
}

template <typename Graph>
std::pair<bool, bool> TubeSelectionRule::operator()(const Graph& graph, std::uint64_t el, bool template_rule,
                                                    double value_0, double value_1, const Vector3& start,
                                                    bool cap_start, const Vector3& end, bool cap_end,
                                                    double f) const {
  const double outer = template_rule ? value_0 : outer_radius();
  const double inner = template_rule ? value_1 : inner_radius();
  return evaluate_rule(graph, el, outer, inner, start, cap_start, end, cap_end, f);
}

namespace element_selection_rule_filter {

using ElementHashSet = boost::unordered_set<std::uint64_t>;

namespace detail {

/// Largest and smallest of `measure` over the set's centres; 0 for an empty set.
template <typename Graph, typename Measure>
std::pair<double, double> centre_range(const Graph& graph_, const ElementHashSet& elements, Measure&& measure) {
  if (elements.empty()) return {0.0, 0.0};
  double lo = 0.0, hi = 0.0;
  bool first = true;
  for (const auto el : elements) {
    const double m = measure(element::center_raw(graph_, el));
    lo = first ? m : std::min(lo, m);
    hi = first ? m : std::max(hi, m);
    first = false;
  }
  return {lo, hi};
}

}  // namespace detail

/// Width of the set's centres along the unit filter direction.
template <typename Graph>
double get_parallel_selection_rule_extend(const Graph& graph_, std::uint64_t rule_vd_, const ElementHashSet& elements) {
  if (graph_[rule_vd_].type() != entity_base::PARALLEL_SELECTION_RULE)
    ORVO_RUNTIME_ERROR("Rule provided is not a parallel selection rule!");
  const auto* rule = graph_[rule_vd_].template get_raw<ParallelSelectionRule>();
  const orvo::linalg::Vector3 n = rule->filter_direction() / rule->filter_direction().norm();
  const orvo::linalg::Vector3 p = rule->filter_point();
  const auto [lo, hi] = detail::centre_range(graph_, elements, [&](const auto& x) { return n.dot(x - p); });
  return hi - lo;
}

/// Largest distance of the set's centres from the rule's axis.
template <typename Graph>
double get_cylindrical_selection_rule_extend(const Graph& graph_, std::uint64_t rule_vd_,
                                             const ElementHashSet& elements) {
  if (graph_[rule_vd_].type() != entity_base::CYLINDRICAL_SELECTION_RULE)
    ORVO_RUNTIME_ERROR("Rule provided is not a cylindrical selection rule!");
  const auto* rule = graph_[rule_vd_].template get_raw<CylindricalSelectionRule>();
  const orvo::linalg::Vector3 n = rule->filter_direction() / rule->filter_direction().norm();
  const orvo::linalg::Vector3 p = rule->filter_point();
  return detail::centre_range(graph_, elements, [&](const auto& x) { return n.cross(x - p).norm(); }).second;
}

/// Largest distance of the set's centres from the rule's centre.
template <typename Graph>
double get_spherical_selection_rule_extend(const Graph& graph_, std::uint64_t rule_vd_,
                                           const ElementHashSet& elements) {
  if (graph_[rule_vd_].type() != entity_base::SPHERICAL_SELECTION_RULE)
    ORVO_RUNTIME_ERROR("Rule provided is not a spherical selection rule!");
  const orvo::linalg::Vector3 p = graph_[rule_vd_].template get_raw<SphericalSelectionRule>()->filter_point();
  return detail::centre_range(graph_, elements, [&](const auto& x) { return (x - p).norm(); }).second;
}

/// The factor that scales a rule's sizes: 1.0 unless the rule is relative;
/// a relative rule of a kind without an extent warns and gets 1.0 as well.
template <typename Graph>
double get_selection_rule_extend(const Graph& graph_, std::uint64_t rule_vd_, const ElementHashSet& elements) {
  const auto* rule = graph_[rule_vd_].template get_raw<ElementSelectionRule>();
  if (!rule->relative_rule_type()) return 1.0;
  switch (graph_[rule_vd_].type()) {
    case entity_base::PARALLEL_SELECTION_RULE:
      return get_parallel_selection_rule_extend(graph_, rule_vd_, elements);
    case entity_base::CYLINDRICAL_SELECTION_RULE:
      return get_cylindrical_selection_rule_extend(graph_, rule_vd_, elements);
    case entity_base::SPHERICAL_SELECTION_RULE:
      return get_spherical_selection_rule_extend(graph_, rule_vd_, elements);
    default:
      ORVO_LOG(warning) << "Option 'relative rule' is not implemented for rule " << rule->id() << ".";
      return 1.0;
  }
}

/// Appends the listed elements inside the outer tube of the segment to
/// `outer` and those inside its inner tube to `inner`, in list order.
template <typename Graph>
void evaluate_tube_rule(const Graph& graph_, std::uint64_t rule_vd_, const orvo::linalg::Vector3& start,
                        bool cap_start, const orvo::linalg::Vector3& end, bool cap_end, bool template_rule,
                        double value_0, double value_1, double f, const std::vector<std::uint64_t>& elements,
                        std::vector<std::uint64_t>& outer, std::vector<std::uint64_t>& inner) {
  const auto* rule = graph_[rule_vd_].template get_raw<TubeSelectionRule>();
  for (const auto el : elements) {
    const auto [in_outer, in_inner] = (*rule)(graph_, el, template_rule, value_0, value_1, start, cap_start, end,
                                              cap_end, f);
    if (in_outer) outer.push_back(el);
    if (in_inner) inner.push_back(el);
  }
}

namespace detail {

/// The tube rule over the still selected candidates: A, the elements
/// within the outer radius of some segment (capsules, with the free ends of
/// an open chain cut flat), less B, those within the inner radius of some
/// segment; then the bits. Every error comes before a bit is written.
template <typename Graph>
void apply_tube_rule(const Graph& graph_, std::uint64_t rule_vd_, bool template_rule, double value_0, double value_1,
                     double f, const std::vector<std::uint64_t>& candidates, std::vector<bool>& bits) {
  using orvo::linalg::Vector3;
  const auto [es_vd, found] = get_edge_set(graph_, rule_vd_);
  if (!found) ORVO_RUNTIME_ERROR("No edge-set linked to the tube-rule!");
  const auto segments = edge_set::edges(graph_, es_vd, false);
  if (segments.empty()) ORVO_RUNTIME_ERROR("Unable to evaluate tube-rule linked with empty or never updated edge_set!");
  const std::size_t m = segments.size();
  std::vector<Vector3> starts(m), ends(m), mids(m);
  for (std::size_t i = 0; i < m; ++i) {
    starts[i] = graph_[segments[i].first].template get_raw<Node>()->coordinates();
    ends[i] = graph_[segments[i].second].template get_raw<Node>()->coordinates();
    mids[i] = 0.5 * starts[i] + 0.5 * ends[i];
  }
  const auto* rule = graph_[rule_vd_].template get_raw<TubeSelectionRule>();
  const double search_radius = template_rule ? value_0 : rule->outer_radius();
  // Every search box lies within the union of the segment boxes: centres
  // outside it are never found, so the index leaves them out.
  Vector3 lo = mids[0], hi = mids[0];
  for (std::size_t i = 0; i < m; ++i) {
    const double half_width = 0.5 * (ends[i] - starts[i]).norm() + search_radius;
    lo = lo.cwiseMin(mids[i] - Vector3::Constant(half_width));
    hi = hi.cwiseMax(mids[i] + Vector3::Constant(half_width));
  }
  csm::detail::CoordinateIndex index;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (!bits[i]) continue;
    const Vector3 x = element::center_raw(graph_, candidates[i]);
    // Not a number stays out as well: no box holds it.
    if ((x.array() >= lo.array()).all() && (x.array() <= hi.array()).all()) index.insert(x, candidates[i]);
  }
  index.sort();

  ElementHashSet in_outer, in_inner;
  std::vector<std::uint64_t> first_found, first_outer, last_found, last_outer;
  FirstError error;
  const std::int64_t count = static_cast<std::int64_t>(m);
#ifdef _OPENMP
#pragma omp parallel for schedule(dynamic, 1)
#endif
  for (std::int64_t i = 0; i < count; ++i) {
    try {
      std::vector<std::uint64_t> near, outer, inner;
      std::size_t hits = 0;
      const double half_width = 0.5 * (ends[i] - starts[i]).norm() + search_radius;
      index.find_in_box(mids[i], half_width, near, hits);
      evaluate_tube_rule(graph_, rule_vd_, starts[i], true, ends[i], true, template_rule, value_0, value_1, f, near,
                         outer, inner);
      if (i == 0) {
        first_found = near;
        first_outer = outer;
      }
      if (i == count - 1) {
        last_found = near;
        last_outer = outer;
      }
#ifdef _OPENMP
#pragma omp critical
#endif
      in_outer.insert(outer.begin(), outer.end());
#ifdef _OPENMP
#pragma omp critical
#endif
      in_inner.insert(inner.begin(), inner.end());
    } catch (const std::exception& e) {
      error.record(e.what());
    }
  }
  error.raise();

  if (!graph_[es_vd].template get_raw<EdgeSet>()->is_closed()) {
    auto cut_flat = [&](std::size_t i, bool cap_start, bool cap_end, const std::vector<std::uint64_t>& near,
                        const std::vector<std::uint64_t>& recorded) {
      std::vector<std::uint64_t> outer, unused;
      evaluate_tube_rule(graph_, rule_vd_, starts[i], cap_start, ends[i], cap_end, template_rule, value_0, value_1, f,
                         near, outer, unused);
      std::sort(outer.begin(), outer.end());
      for (const auto el : recorded)
        if (!std::binary_search(outer.begin(), outer.end(), el)) in_outer.erase(el);
    };
    cut_flat(0, false, true, first_found, first_outer);
    cut_flat(m - 1, true, false, last_found, last_outer);
  }
  for (const auto el : in_inner) in_outer.erase(el);

  const bool include = rule->include_rule_type();
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (!bits[i]) continue;
    const bool inside = in_outer.count(candidates[i]) != 0;
    if (include != inside) bits[i] = false;
  }
}

}  // namespace detail

}  // namespace element_selection_rule_filter

}  // namespace tamrel::csm
