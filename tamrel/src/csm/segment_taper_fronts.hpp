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
#include <span>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "orvo_utils/src/assertion.hpp"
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

/// Lists of vertices by vertex, each made on its first request and kept:
/// what the fronts read of the graph's adjacency, so that every front after
/// the first that passes a vertex reads one flat array instead of the
/// graph's edge lists and entity objects. A list whose making raises is
/// dropped, so it raises again when asked for again.
class VertexLists {
 public:
  /// Makes room for the lists of `n` vertices.
  void size_for(std::size_t n) {
    if (first_.size() < n) {
      first_.resize(n, absent);
      count_.resize(n, 0);
    }
  }
  /// The list of `vd`; `make(vd, out)` appends it to `out` the first time.
  template <typename Make>
  std::span<const std::uint64_t> get(std::uint64_t vd, Make&& make) {
    if (first_[vd] == absent) {
      const std::size_t at = items_.size();
      try {
        make(vd, items_);
      } catch (...) {
        items_.resize(at);
        throw;
      }
      ORVO_ASSERT_TEXT(items_.size() < absent, "items_.size() < absent", "VertexLists: too many list entries.");
      first_[vd] = static_cast<std::uint32_t>(at);
      count_[vd] = static_cast<std::uint32_t>(items_.size() - at);
    }
    return {items_.data() + first_[vd], count_[vd]};
  }

 private:
  static constexpr std::uint32_t absent = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> first_;
  std::vector<std::uint32_t> count_;
  std::vector<std::uint64_t> items_;
};

/// What the fronts of one rule share from segment to segment: marks by
/// vertex stamped with the number of the front that set them, so no front
/// clears what the one before it marked, each tested position (element
/// centre or node location) worked out once, and the adjacency the fronts
/// walk, read once from the graph. Made for the fronts of one run over an
/// unchanging graph; a front called without one gets its own.
struct FrontScratch {
  std::vector<std::uint32_t> candidate;  ///< entities a front has taken up
  std::vector<std::uint32_t> visited;    ///< nodes seeded, or elements expanded
  /// Where a vertex's position stands in `positions`, `none` before it is
  /// first asked for: the positions of the tested entities alone are kept.
  std::vector<std::uint32_t> position_at;
  std::vector<orvo::linalg::Vector3> positions;
  VertexLists node_shells;    ///< a node's layered shells (element fronts)
  VertexLists shell_nodes;    ///< an element's node neighbours (element fronts)
  VertexLists node_elements;  ///< `elements_from_node` (node fronts)
  VertexLists element_nodes;  ///< `element::all_nodes` (node fronts)
  std::vector<std::uint64_t> frontier, fresh;
  std::uint32_t stamp = 0;
  static constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();

  /// Starts a front over a graph of `n` vertices.
  void start(std::size_t n) {
    if (candidate.size() < n) {
      candidate.resize(n, 0);
      visited.resize(n, 0);
      position_at.resize(n, none);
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
  /// The position of `vd`, `find(vd)` worked out on its first request.
  template <typename Find>
  const orvo::linalg::Vector3& position(std::uint64_t vd, Find&& find) {
    if (position_at[vd] == none) {
      positions.push_back(find(vd));
      position_at[vd] = static_cast<std::uint32_t>(positions.size() - 1);
    }
    return positions[position_at[vd]];
  }
};

/// The values of a front held in a map keyed by vertex.
template <typename Map>
struct MapFrontValues {
  Map& map;
  bool has(std::uint64_t vd) const { return map.count(vd) != 0; }
  double& operator[](std::uint64_t vd) const { return map.find(vd)->second; }
};

/// The values of a front in a flat array, found through a table by vertex
/// (`absent` where a vertex has none): what a rule running many fronts over
/// the same entities builds once.
struct FlatFrontValues {
  static constexpr std::uint32_t absent = std::numeric_limits<std::uint32_t>::max();
  const std::vector<std::uint32_t>& slot;
  std::vector<double>& values;
  bool has(std::uint64_t vd) const { return vd < slot.size() && slot[vd] != absent; }
  double& operator[](std::uint64_t vd) const { return values[slot[vd]]; }
};

namespace detail {

template <typename Graph>
const orvo::linalg::Vector3& node_location(const Graph& graph_, std::uint64_t node) {
  return graph_[node].template get_raw<Node>()->coordinates();
}

/// The common frame of both fronts: `seed` adds a frontier node's new
/// candidates (each entity becomes one once, and is tested once),
/// `accept` reacts to a candidate the taper reaches and `reach` hears of
/// it, in the order they are reached.
template <typename Graph, typename Values, typename Seed, typename Position, typename Accept, typename Reach>
void front(const Graph& graph_, std::uint64_t first, bool start, std::uint64_t second, bool end, const Values& values,
           double t, double o, double s, bool limit, bool override_, FrontScratch& scratch, Seed&& seed,
           Position&& position, Accept&& accept, Reach&& reach) {
  const orvo::linalg::Vector3 a = node_location(graph_, first);
  const orvo::linalg::Vector3 b = node_location(graph_, second);
  const orvo::linalg::Vector3 u = b - a;
  const orvo::linalg::Vector3 r = a - b;
  std::vector<std::uint64_t>& frontier = scratch.frontier;
  std::vector<std::uint64_t>& fresh = scratch.fresh;
  frontier.assign({first, second});
  while (!frontier.empty()) {
    fresh.clear();
    for (const auto n : frontier) seed(n, fresh);
    frontier.clear();
    for (const auto x : fresh) {
      double& value = values[x];
      double v = value;
      if (!segment_taper_value(position(x), u, r, a, b, start, end, t, o, s, limit, override_, v)) continue;
      value = v;
      reach(x);
      accept(x, frontier);
    }
  }
}

/// Element front over `values` (see `calculate_segment_element_distances`).
template <typename Graph, typename Values, typename Reach>
void element_front(const Graph& graph_, std::uint64_t first, bool start, std::uint64_t second, bool end,
                   const Values& values, double t, double o, double s, bool limit, bool override_,
                   FrontScratch& scratch, Reach&& reach) {
  const std::size_t n = num_vertices(graph_);
  scratch.start(n);
  scratch.node_shells.size_for(n);
  scratch.shell_nodes.size_for(n);
  auto shells_of = [&](std::uint64_t node, std::vector<std::uint64_t>& out) {
    for (auto [it, it_end] = adjacent_vertices(node, graph_); it != it_end; ++it)
      if (graph_[*it].template is<LayeredShell>()) out.push_back(*it);
  };
  auto nodes_of = [&](std::uint64_t x, std::vector<std::uint64_t>& out) {
    for (auto [it, it_end] = adjacent_vertices(x, graph_); it != it_end; ++it)
      if (graph_[*it].type() == entity_base::NODE) out.push_back(*it);
  };
  auto seed = [&](std::uint64_t node, std::vector<std::uint64_t>& fresh) {
    for (const std::uint64_t x : scratch.node_shells.get(node, shells_of)) {
      if (scratch.marked(scratch.candidate, x) || !values.has(x)) continue;
      scratch.mark(scratch.candidate, x);
      fresh.push_back(x);
    }
    scratch.mark(scratch.visited, node);
  };
  // A node is marked when it joins the frontier: seeding it a second time
  // would find every one of its shells taken up already.
  auto accept = [&](std::uint64_t x, std::vector<std::uint64_t>& frontier) {
    for (const std::uint64_t node : scratch.shell_nodes.get(x, nodes_of))
      if (scratch.mark(scratch.visited, node)) frontier.push_back(node);
  };
  auto centre = [&](std::uint64_t x) -> const orvo::linalg::Vector3& {
    return scratch.position(x, [&](std::uint64_t e) { return element::center_raw(graph_, e); });
  };
  front(graph_, first, start, second, end, values, t, o, s, limit, override_, scratch, seed, centre, accept, reach);
}

/// Node front over `values` (see `calculate_segment_node_distances`).
template <typename Graph, typename Values, typename Reach>
void node_front(const Graph& graph_, std::uint64_t first, bool start, std::uint64_t second, bool end,
                const Values& values, double t, double o, double s, bool limit, bool override_, FrontScratch& scratch,
                Reach&& reach) {
  const std::size_t n = num_vertices(graph_);
  scratch.start(n);
  scratch.node_elements.size_for(n);
  scratch.element_nodes.size_for(n);
  auto elements_of = [&](std::uint64_t node, std::vector<std::uint64_t>& out) {
    const auto elements = mesh_utils::elements_from_node(graph_, node);
    out.insert(out.end(), elements.begin(), elements.end());
  };
  std::vector<std::uint64_t> nodes;
  auto nodes_of = [&](std::uint64_t el, std::vector<std::uint64_t>& out) {
    element::all_nodes(graph_, el, nodes);
    out.insert(out.end(), nodes.begin(), nodes.end());
  };
  auto seed = [&](std::uint64_t node, std::vector<std::uint64_t>& fresh) {
    for (const std::uint64_t el : scratch.node_elements.get(node, elements_of)) {
      if (!scratch.mark(scratch.visited, el)) continue;
      for (const std::uint64_t q : scratch.element_nodes.get(el, nodes_of))
        if (!scratch.marked(scratch.candidate, q) && values.has(q)) {
          scratch.mark(scratch.candidate, q);
          fresh.push_back(q);
        }
    }
  };
  auto accept = [](std::uint64_t x, std::vector<std::uint64_t>& frontier) { frontier.push_back(x); };
  auto location = [&](std::uint64_t x) -> const orvo::linalg::Vector3& {
    return scratch.position(x, [&](std::uint64_t q) { return node_location(graph_, q); });
  };
  front(graph_, first, start, second, end, values, t, o, s, limit, override_, scratch, seed, location, accept, reach);
}

}  // namespace detail

/// Element front: the keys of `values` are elements, tested at their centres.
template <typename Graph, typename Map>
boost::unordered_set<std::uint64_t> calculate_segment_element_distances(const Graph& graph_, std::uint64_t first,
                                                                        bool start, std::uint64_t second, bool end,
                                                                        Map& values, double t, double o, double s,
                                                                        bool limit, bool override_,
                                                                        FrontScratch& scratch) {
  boost::unordered_set<std::uint64_t> result;
  detail::element_front(graph_, first, start, second, end, MapFrontValues<Map>{values}, t, o, s, limit, override_,
                        scratch, [&](std::uint64_t x) { result.insert(x); });
  return result;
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
  boost::unordered_set<std::uint64_t> result;
  detail::node_front(graph_, first, start, second, end, MapFrontValues<Map>{values}, t, o, s, limit, override_,
                     scratch, [&](std::uint64_t x) { result.insert(x); });
  return result;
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
