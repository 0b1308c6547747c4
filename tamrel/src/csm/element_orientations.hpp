#pragma once
/// Orientation signs of the elements of an oriented selection set, the
/// agreement of two sets on their shared nodes, and the averaged orientation
/// per node of a ply.
///
/// Walks keep their marks in local colour maps and visited sets, never in the
/// vertices' state words: the model update orients several sets at once.

#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "orvo/linalg/format.hpp"
#include "orvo/linalg/vector.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/offset.hpp"
#include "tamrel/csm/oriented_selection_set.hpp"
#include "tamrel/src/csm/adjacent_elements.hpp"
#include "tamrel/src/csm/element_connectivity.hpp"
#include "tamrel/src/csm/element_geometry.hpp"
#include "tamrel/src/csm/element_neighbors.hpp"
#include "tamrel/src/csm/element_nodes.hpp"
#include "tamrel/src/csm/mesh_elements.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/oriented_selection_set.hpp"

namespace tamrel::csm::oriented_selection_set {

/// Element to colour: 1 unreached, 2 reached, 3 done.
using ColorMap = boost::unordered_map<std::uint64_t, int>;
/// Element to +1 (normal along the orientation direction) or -1.
using SignMap = boost::unordered_map<std::uint64_t, int>;

/// Signs every element of `colors` (all colour 1 on entry) from seeds: the
/// layered shell of the unreached ones nearest to `point` takes +1 when its
/// normal has a positive component along `direction`, and the sign spreads
/// breadth-first to the shells sharing two nodes with a signed one, flipped
/// across numbering reversals. Returns the signs and the number of seeds
/// (one per separately reached region).
template <typename Graph>
std::pair<SignMap, int> calculate_orientations(const Graph& graph_, ColorMap& colors,
                                               const orvo::linalg::Vector3& point,
                                               const orvo::linalg::Vector3& direction) {
  if (direction[0] == 0.0 && direction[1] == 0.0 && direction[2] == 0.0)
    ORVO_RUNTIME_ERROR("Orientation direction has to be different from (0.0, 0.0, 0.0)!");
  const auto types = LayeredShell::types();
  SignMap signs;
  int seeds = 0;
  std::vector<std::uint64_t> candidates;
  candidates.reserve(colors.size());
  for (const auto& [el, color] : colors) candidates.push_back(el);

  std::vector<std::uint64_t> frontier, next, neighbours;
  while (!candidates.empty()) {
    const std::uint64_t seed = mesh_utils::nearest_element(graph_, candidates, point);
    // Without a shell among them no seed can be found and the loop would
    // never end.
    if (seed == null_vertex)
      ORVO_RUNTIME_ERROR("Element orientation: none of the remaining " + std::to_string(candidates.size()) +
                         " candidate element(s) is a layered shell.");
    signs[seed] = element::normal(graph_, seed).dot(direction) > 0.0 ? 1 : -1;
    colors[seed] = 2;
    ++seeds;

    frontier.assign(1, seed);
    while (!frontier.empty()) {
      next.clear();
      for (const auto q : frontier) {
        neighbours.clear();
        element::detail::append_node_neighbors(graph_, q, neighbours, types);
        const int sign = signs[q];
        for (const auto n : neighbours) {
          const auto it = colors.find(n);
          if (it == colors.end() || it->second != 1) continue;
          signs[n] = element::is_neighbor_equal_oriented(graph_, q, n) ? sign : -sign;
          it->second = 2;
          next.push_back(n);
        }
        colors[q] = 3;
      }
      frontier.swap(next);
    }

    candidates.clear();
    for (const auto& [el, color] : colors)
      if (color == 1) candidates.push_back(el);
  }
  return {std::move(signs), seeds};
}

/// Walks the elements breadth-first over their shared edges, from the first
/// remaining element of each region, and compares each newly reached element
/// with the one it was reached from: alike oriented neighbours must carry
/// equal flags, reversed ones different flags. Only these tree edges are
/// compared. A flag missing from `not_reversed` raises `std::out_of_range`.
template <typename Graph>
bool analyze_orientations(const Graph& graph_, boost::unordered_set<std::uint64_t> elements,
                          const boost::unordered_map<std::uint64_t, bool>& not_reversed) {
  ORVO_LOG(debug) << "   - Analyze_orientations of " << elements.size() << " elements.";
  if (elements.size() < 2) return true;
  const std::vector<std::uint64_t> range(elements.begin(), elements.end());
  mesh_utils::ElementConnectivityGraph connectivity;
  mesh_utils::VertexMap local;
  mesh_utils::collect_element_connectivity(graph_, range, connectivity, local);

  std::vector<std::uint64_t> frontier, next;
  while (!elements.empty()) {
    const std::uint64_t start = *elements.begin();
    elements.erase(elements.begin());
    frontier.assign(1, start);
    while (!frontier.empty()) {
      next.clear();
      for (const auto e : frontier) {
        for (auto [it, end] = adjacent_vertices(local.at(e), connectivity); it != end; ++it) {
          const std::uint64_t f = connectivity[*it];
          if (elements.count(f) == 0) continue;
          const bool alike = element::is_neighbor_equal_oriented(graph_, e, f);
          if ((not_reversed.at(e) == not_reversed.at(f)) != alike) return false;
          elements.erase(f);
          next.push_back(f);
        }
      }
      frontier.swap(next);
    }
  }
  return true;
}

namespace detail {

/// The orientation digit of a set-element link: the tens digit of its state
/// word (1 along the normal, 2 reversed, otherwise not set).
inline unsigned orientation_digit(std::uint64_t state_word) { return state_word / 10 % 10; }

/// The state word of the set's first link to `el` (0 without one).
template <typename Graph>
std::uint64_t first_link_state(const Graph& graph_, std::uint64_t set_vd, std::uint64_t el) {
  const auto [edge, found] = element_edge(graph_, set_vd, el);
  return found ? graph_[edge].state_word : 0;
}

template <typename Graph>
std::set<std::uint64_t> nodes_of(const Graph& graph_, const boost::unordered_set<std::uint64_t>& elements) {
  std::set<std::uint64_t> nodes;
  std::vector<std::uint64_t> element_nodes;
  for (const auto el : elements) {
    element::all_nodes(graph_, el, element_nodes);
    nodes.insert(element_nodes.begin(), element_nodes.end());
  }
  return nodes;
}

}  // namespace detail

/// True when the two sets orient the shells around their common nodes alike.
template <typename Graph>
bool check_orientations(const Graph& graph_, std::uint64_t oss_1_vd_, std::uint64_t oss_2_vd_) {
  ORVO_ASSERT_TEXT(graph_[oss_1_vd_].template is<OrientedSelectionSet>(),
                   "graph_[oss_1_vd_].template is<OrientedSelectionSet>()",
                   "check_orientation: Provided vertex is not an Oriented Selection Set!");
  ORVO_ASSERT_TEXT(graph_[oss_2_vd_].template is<OrientedSelectionSet>(),
                   "graph_[oss_2_vd_].template is<OrientedSelectionSet>()",
                   "check_orientation: Provided vertex is not an Oriented Selection Set!");
  ORVO_LOG(debug) << "  Check orientations between "
                  << graph_[oss_1_vd_].template get_raw<OrientedSelectionSet>()->id() << " and "
                  << graph_[oss_2_vd_].template get_raw<OrientedSelectionSet>()->id();
  if (oss_1_vd_ == oss_2_vd_) return true;

  boost::unordered_set<std::uint64_t> in_a, in_b;
  graph::adjacent_layered_elements(graph_, oss_1_vd_, std::inserter(in_a, in_a.end()));
  graph::adjacent_layered_elements(graph_, oss_2_vd_, std::inserter(in_b, in_b.end()));
  const auto nodes_a = detail::nodes_of(graph_, in_a);
  const auto nodes_b = detail::nodes_of(graph_, in_b);
  std::vector<std::uint64_t> common;
  std::set_intersection(nodes_a.begin(), nodes_a.end(), nodes_b.begin(), nodes_b.end(),
                        std::back_inserter(common));
  ORVO_LOG(debug) << "  - Found " << common.size() << " common nodes.";

  boost::unordered_set<std::uint64_t> analysed;
  boost::unordered_map<std::uint64_t, bool> not_reversed;
  for (const auto node : common)
    for (const auto el : mesh_utils::elements_from_node(graph_, node)) {
      std::uint64_t set_vd = null_vertex;
      if (in_a.count(el) != 0)
        set_vd = oss_1_vd_;
      else if (in_b.count(el) != 0)
        set_vd = oss_2_vd_;
      else
        continue;
      not_reversed[el] = detail::orientation_digit(detail::first_link_state(graph_, set_vd, el)) != 2;
      analysed.insert(el);
    }
  return analyze_orientations(graph_, std::move(analysed), not_reversed);
}

/// Per listed node the mean orientation of the listed elements around it,
/// combined by `offset::calculate_offset_vector` and scaled by its factor.
/// Orientations come from the type-22 links of `sets`, a later set taking
/// over an element. A listed element without one raises `std::out_of_range`;
/// a node whose value is not finite raises the runtime error naming the
/// first such node met.
template <typename Graph>
boost::unordered_map<std::size_t, orvo::linalg::Vector3> nodal_orientation_map(
    const Graph& graph_, std::vector<std::size_t> sets, const std::vector<std::size_t>& nodes,
    const std::vector<std::size_t>& elements) {
  using orvo::linalg::Vector3;
  ORVO_LOG(debug) << "nodal_orientation_map: #nodes = " << nodes.size();
  boost::unordered_map<std::size_t, Vector3> orientations;
  for (const auto oss : sets)
    for (auto [e, end] = out_edges(oss, graph_); e != end; ++e)
      if (graph_[*e].type() == edge_base::OSS_ELEMENT)
        orientations[target(*e, graph_)] =
            graph_[*e].template get_raw<ElemWiseOssInformation>()->element_orientation();
  std::vector<std::size_t>().swap(sets);

  struct Contributions {
    std::vector<Vector3> directions;
    std::vector<double> weights;
  };
  // Both maps hold every listed node before the loop, whose iterations only
  // read them and overwrite their own node's value: nothing is inserted there.
  boost::unordered_map<std::size_t, Vector3> result;
  boost::unordered_map<std::size_t, Contributions> contributions;
  result.reserve(nodes.size());
  contributions.reserve(nodes.size());
  for (const auto node : nodes) {
    result.emplace(node, Vector3::Zero());
    contributions.emplace(node, Contributions{});
  }
  std::vector<std::uint64_t> element_nodes;
  for (const auto el : elements) {
    const Vector3& orientation = orientations.at(el);
    element::all_nodes(graph_, el, element_nodes);
    for (const auto node : element_nodes) {
      auto& list = contributions[node];
      list.directions.push_back(orientation);
      list.weights.push_back(1.0);
    }
  }

  std::string error;
  const long n_nodes = static_cast<long>(nodes.size());
#ifdef _OPENMP
#pragma omp parallel for schedule(static)
#endif
  for (long i = 0; i < n_nodes; ++i) {
    const std::size_t node = nodes[static_cast<std::size_t>(i)];
    std::string failure;
    try {
      const Contributions& list = contributions.find(node)->second;
      const auto [v, length] = offset::calculate_offset_vector(list.directions, list.weights);
      Vector3& value = result.find(node)->second;
      value = v / v.norm() * length;
      if (!std::isfinite(value.sum()))
        failure = "Nodal orientation is not defined at " +
                  orvo::linalg::format_vector(graph_[node].template get_raw<Node>()->coordinates()) + ".";
    } catch (const std::exception& e) {
      // Nothing may leave a parallel region; the first text is raised after it.
      failure = e.what();
    }
    if (!failure.empty()) {
#ifdef _OPENMP
#pragma omp critical
#endif
      {
        if (error.empty()) error = failure;
      }
    }
  }
  if (!error.empty()) ORVO_RUNTIME_ERROR(error);
  return result;
}

}  // namespace tamrel::csm::oriented_selection_set
