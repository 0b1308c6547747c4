#pragma once
/// Taper fronts of one edge-set segment: the elements (by centre) or nodes
/// of a value map that a taper rising from the segment reaches, with the
/// taper height each of them gets. A front spreads from the segment's two
/// nodes through shared nodes and tests every entity once, so its result
/// does not depend on the iteration order of the hash containers.

#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>
#include <algorithm>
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

/// What the fronts of one rule share from segment to segment: marks by
/// vertex stamped with the number of the front that set them, so no front
/// clears what the one before it marked, and each element centre computed
/// once. Made for the fronts of one run over an unchanging graph; a front
/// called without one gets its own.
struct FrontScratch {
  std::vector<std::uint32_t> candidate;  ///< entities a front has taken up
  std::vector<std::uint32_t> visited;    ///< nodes seeded, or elements expanded
  std::vector<orvo::linalg::Vector3> centres;
  std::vector<unsigned char> has_centre;
  std::uint32_t stamp = 0;

  /// Starts a front over a graph of `n` vertices.
  void start(std::size_t n) {
    if (candidate.size() < n) {
      candidate.resize(n, 0);
      visited.resize(n, 0);
    }
    if (stamp == std::numeric_limits<std::uint32_t>::max()) {
      std::fill(candidate.begin(), candidate.end(), 0);
      std::fill(visited.begin(), visited.end(), 0);
      stamp = 0;
    }
    ++stamp;
  }
  /// Marks `vd` in `marks` for this front; false when it already was.
  bool mark(std::vector<std::uint32_t>& marks, std::uint64_t vd) const {
    if (marks[vd] == stamp) return false;
    marks[vd] = stamp;
    return true;
  }
  bool marked(const std::vector<std::uint32_t>& marks, std::uint64_t vd) const { return marks[vd] == stamp; }
};

namespace detail {

template <typename Graph>
const orvo::linalg::Vector3& node_location(const Graph& graph_, std::uint64_t node) {
  return graph_[node].template get_raw<Node>()->coordinates();
}

/// The common frame of both fronts: `seed` adds a frontier node's new
/// candidates (each entity becomes one once, and is tested once),
/// `accept` reacts to a candidate the taper reaches.
template <typename Graph, typename Map, typename Seed, typename Position, typename Accept>
boost::unordered_set<std::uint64_t> front(const Graph& graph_, std::uint64_t first, bool start, std::uint64_t second,
                                          bool end, Map& values, double t, double o, double s, bool limit,
                                          bool override_, Seed&& seed, Position&& position, Accept&& accept) {
  const orvo::linalg::Vector3 a = node_location(graph_, first);
  const orvo::linalg::Vector3 b = node_location(graph_, second);
  const orvo::linalg::Vector3 u = b - a;
  const orvo::linalg::Vector3 r = a - b;
  boost::unordered_set<std::uint64_t> result;
  std::vector<std::uint64_t> frontier{first, second};
  std::vector<std::uint64_t> fresh;
  while (!frontier.empty()) {
    fresh.clear();
    for (const auto n : frontier) seed(n, fresh);
    frontier.clear();
    for (const auto x : fresh) {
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
                                                                        bool limit, bool override_,
                                                                        FrontScratch& scratch) {
  const std::size_t n = num_vertices(graph_);
  scratch.start(n);
  if (scratch.centres.size() < n) {
    scratch.centres.resize(n);
    scratch.has_centre.resize(n, 0);
  }
  auto seed = [&](std::uint64_t node, std::vector<std::uint64_t>& fresh) {
    for (auto [it, it_end] = adjacent_vertices(node, graph_); it != it_end; ++it) {
      const std::uint64_t x = *it;
      if (scratch.marked(scratch.candidate, x) || !graph_[x].template is<LayeredShell>() || !values.count(x)) continue;
      scratch.mark(scratch.candidate, x);
      fresh.push_back(x);
    }
    scratch.mark(scratch.visited, node);
  };
  auto accept = [&](std::uint64_t x, std::vector<std::uint64_t>& frontier) {
    for (auto [it, it_end] = adjacent_vertices(x, graph_); it != it_end; ++it)
      if (graph_[*it].type() == entity_base::NODE && !scratch.marked(scratch.visited, *it)) frontier.push_back(*it);
  };
  auto centre = [&](std::uint64_t x) -> const orvo::linalg::Vector3& {
    if (!scratch.has_centre[x]) {
      scratch.centres[x] = element::center_raw(graph_, x);
      scratch.has_centre[x] = 1;
    }
    return scratch.centres[x];
  };
  return detail::front(graph_, first, start, second, end, values, t, o, s, limit, override_, seed, centre, accept);
}

template <typename Graph, typename Map>
boost::unordered_set<std::uint64_t> calculate_segment_element_distances(const Graph& graph_, std::uint64_t first,
                                                                        bool start, std::uint64_t second, bool end,
                                                                        Map& values, double t, double o, double s,
                                                                        bool limit, bool override_) {
  FrontScratch scratch;
  return calculate_segment_element_distances(graph_, first, start, second, end, values, t, o, s, limit, override_,
                                             scratch);
}

/// Node front: the keys of `values` are nodes, reached over the layered
/// shells that share them.
template <typename Graph, typename Map>
boost::unordered_set<std::uint64_t> calculate_segment_node_distances(const Graph& graph_, std::uint64_t first,
                                                                     bool start, std::uint64_t second, bool end,
                                                                     Map& values, double t, double o, double s,
                                                                     bool limit, bool override_,
                                                                     FrontScratch& scratch) {
  scratch.start(num_vertices(graph_));
  std::vector<std::uint64_t> nodes;
  auto seed = [&](std::uint64_t node, std::vector<std::uint64_t>& fresh) {
    for (const auto el : mesh_utils::elements_from_node(graph_, node)) {
      if (!scratch.mark(scratch.visited, el)) continue;
      element::all_nodes(graph_, el, nodes);
      for (const auto q : nodes)
        if (!scratch.marked(scratch.candidate, q) && values.count(q)) {
          scratch.mark(scratch.candidate, q);
          fresh.push_back(q);
        }
    }
  };
  auto accept = [](std::uint64_t x, std::vector<std::uint64_t>& frontier) { frontier.push_back(x); };
  return detail::front(
      graph_, first, start, second, end, values, t, o, s, limit, override_, seed,
      [&](std::uint64_t x) -> const orvo::linalg::Vector3& { return detail::node_location(graph_, x); }, accept);
}

template <typename Graph, typename Map>
boost::unordered_set<std::uint64_t> calculate_segment_node_distances(const Graph& graph_, std::uint64_t first,
                                                                     bool start, std::uint64_t second, bool end,
                                                                     Map& values, double t, double o, double s,
                                                                     bool limit, bool override_) {
  FrontScratch scratch;
  return calculate_segment_node_distances(graph_, first, start, second, end, values, t, o, s, limit, override_,
                                          scratch);
}

}  // namespace tamrel::csm::element_selection_rule_filter::cutoff_selection_rule
