#pragma once
/// Taper fronts of one edge-set segment: the elements (by centre) or nodes
/// of a value map that a taper rising from the segment reaches, with the
/// taper height each of them gets. A front spreads from the segment's two
/// nodes through shared nodes and tests every entity once, so its result
/// does not depend on the iteration order of the hash containers.

#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/src/csm/element_geometry.hpp"
#include "tamrel/src/csm/element_nodes.hpp"
#include "tamrel/src/csm/mesh_elements.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace tamrel::csm::element_selection_rule_filter::cutoff_selection_rule {

/// tan(a) of an angle in degrees; not a number where the angle lies within
/// `tolerance` of 90 degrees modulo 180 (`fmod` keeps the sign of a - 90,
/// so -90 and 270 are caught as well as 90).
inline double taper_tangent(double angle, double tolerance) {
  const double b = std::fmod(angle - 90.0, 180.0);
  if (tolerance >= std::abs(b)) return std::numeric_limits<double>::quiet_NaN();
  return std::tan(angle * 0.017453292519943295);
}

/// Whether the taper of segment A-B (u = B - A, r = A - B) reaches `p`; on
/// true `v` holds the taper height there. t: slope, o: height where the
/// taper starts, s: in-plane distance where it starts. With `limit` only a
/// point the taper reaches below its current value `v` counts; `override`
/// lets a zero slope raise the value to o as well as lower it.
inline bool segment_taper_value(const orvo::linalg::Vector3& p, const orvo::linalg::Vector3& u,
                                const orvo::linalg::Vector3& r, const orvo::linalg::Vector3& a,
                                const orvo::linalg::Vector3& b, bool start, bool end, double t, double o,
                                double s, bool limit, bool override_, double& v) {
  const double inf = std::numeric_limits<double>::infinity();
  const bool flat_or_vertical = !std::isfinite(t) || t == 0.0;
  const double g = flat_or_vertical ? inf : (v - o) / t;
  const orvo::linalg::Vector3 pa = p - a;
  const orvo::linalg::Vector3 pb = p - b;
  double w = (u / u.norm()).cross(pa).norm();
  if (limit && !(g > w - s)) return false;
  if (pa.dot(u) * pb.dot(r) >= 0.0) {
    // across the span of the segment: the line distance stands
  } else {
    bool reached = false;
    if (start && pa.dot(r) > 0.0 && (g > pa.norm() || !limit)) {
      w = pa.norm();
      reached = true;
    }
    if (end && pb.dot(u) > 0.0 && (g > pb.norm() || !limit)) {
      w = pb.norm();
      reached = true;
    }
    if (!reached) return false;
  }
  if (t == 0.0) {
    if (override_ || v > o) v = o;
  } else if (!std::isfinite(t)) {
    v = w > s ? inf : -inf;
  } else {
    v = (w - s) * t + o;
  }
  return true;
}

namespace detail {

template <typename Graph>
const orvo::linalg::Vector3& node_location(const Graph& graph_, std::uint64_t node) {
  return graph_[node].template get_raw<Node>()->coordinates();
}

/// The common frame of both fronts: `seed` adds a frontier node's
/// unprocessed candidates, `accept` reacts to a candidate the taper reaches.
template <typename Graph, typename Map, typename Seed, typename Position, typename Accept>
boost::unordered_set<std::uint64_t> front(const Graph& graph_, std::uint64_t first, bool start, std::uint64_t second,
                                          bool end, Map& values, double t, double o, double s, bool limit,
                                          bool override_, Seed&& seed, Position&& position, Accept&& accept) {
  const orvo::linalg::Vector3 a = node_location(graph_, first);
  const orvo::linalg::Vector3 b = node_location(graph_, second);
  const orvo::linalg::Vector3 u = b - a;
  const orvo::linalg::Vector3 r = a - b;
  boost::unordered_set<std::uint64_t> result;
  boost::unordered_map<std::uint64_t, bool> candidates;  // entity -> processed
  std::vector<std::uint64_t> frontier{first, second};
  std::vector<std::uint64_t> fresh;
  while (!frontier.empty()) {
    fresh.clear();
    for (const auto n : frontier) seed(n, result, candidates, fresh);
    frontier.clear();
    for (const auto x : fresh) {
      auto& processed = candidates[x];
      if (processed) continue;
      processed = true;
      auto found = values.find(x);
      double v = found->second;
      if (!segment_taper_value(position(x), u, r, a, b, start, end, t, o, s, limit, override_, v)) continue;
      found->second = v;
      result.insert(x);
      accept(x, frontier);
    }
  }
  return result;
}

}  // namespace detail

/// Element front: the keys of `values` are elements, tested at their centres.
template <typename Graph, typename Map>
boost::unordered_set<std::uint64_t> calculate_segment_element_distances(const Graph& graph_, std::uint64_t first,
                                                                        bool start, std::uint64_t second, bool end,
                                                                        Map& values, double t, double o, double s,
                                                                        bool limit, bool override_) {
  boost::unordered_set<std::uint64_t> visited;
  auto seed = [&](std::uint64_t n, const auto& result, auto& candidates, std::vector<std::uint64_t>& fresh) {
    for (auto [it, it_end] = adjacent_vertices(n, graph_); it != it_end; ++it) {
      const std::uint64_t x = *it;
      if (!graph_[x].template is<LayeredShell>() || result.count(x) || !values.count(x)) continue;
      if (candidates.emplace(x, false).second) fresh.push_back(x);
    }
    visited.insert(n);
  };
  auto accept = [&](std::uint64_t x, std::vector<std::uint64_t>& frontier) {
    for (auto [it, it_end] = adjacent_vertices(x, graph_); it != it_end; ++it)
      if (graph_[*it].type() == entity_base::NODE && !visited.count(*it)) frontier.push_back(*it);
  };
  return detail::front(graph_, first, start, second, end, values, t, o, s, limit, override_, seed,
                       [&](std::uint64_t x) { return element::center_raw(graph_, x); }, accept);
}

/// Node front: the keys of `values` are nodes, reached over the layered
/// shells that share them.
template <typename Graph, typename Map>
boost::unordered_set<std::uint64_t> calculate_segment_node_distances(const Graph& graph_, std::uint64_t first,
                                                                     bool start, std::uint64_t second, bool end,
                                                                     Map& values, double t, double o, double s,
                                                                     bool limit, bool override_) {
  boost::unordered_set<std::uint64_t> expanded;
  std::vector<std::uint64_t> nodes;
  auto seed = [&](std::uint64_t n, const auto&, auto& candidates, std::vector<std::uint64_t>& fresh) {
    for (const auto el : mesh_utils::elements_from_node(graph_, n)) {
      if (!expanded.insert(el).second) continue;
      element::all_nodes(graph_, el, nodes);
      for (const auto q : nodes)
        if (values.count(q) && candidates.emplace(q, false).second) fresh.push_back(q);
    }
  };
  auto accept = [](std::uint64_t x, std::vector<std::uint64_t>& frontier) { frontier.push_back(x); };
  return detail::front(
      graph_, first, start, second, end, values, t, o, s, limit, override_, seed,
      [&](std::uint64_t x) -> const orvo::linalg::Vector3& { return detail::node_location(graph_, x); }, accept);
}

}  // namespace tamrel::csm::element_selection_rule_filter::cutoff_selection_rule
