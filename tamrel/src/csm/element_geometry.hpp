#pragma once
/// Geometry of single elements, computed by the element classes from the
/// node entities in node order, and the bounding box of a set of nodes.

#include <boost/unordered_set.hpp>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "orvo/linalg/box.hpp"
#include "orvo/linalg/vector.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/graph_property_traits.hpp"
#include "tamrel/csm/element_shape.hpp"
#include "tamrel/src/csm/element_nodes.hpp"
#include "tamrel/src/csm/parallel_verdicts.hpp"

namespace tamrel::csm {

namespace element {

/// Mean of the corner nodes.
template <typename Graph>
orvo::linalg::Vector3 center(const Graph& graph, std::uint64_t el) {
  detail::check_element(graph, el, "element::center");
  return graph[el].template get<Element>()->center(node_pointers(graph, el));
}

/// Reads the node neighbours of `el` in node order without taking a share
/// of any entity: counts up to `count` of them and writes the coordinates of
/// the first `keep` (`keep` <= `count`) into `x`. Returns how many were
/// counted, so a caller can tell an element short of nodes and leave it to
/// the checked path, which raises. `lookup(vd)` points to the coordinates of
/// a neighbour, or is null for one that is no node: the node entity itself,
/// or a node table built for one query.
template <typename Graph, typename Lookup>
unsigned read_node_coordinates(const Graph& graph, std::uint64_t el, unsigned count, unsigned keep,
                               orvo::linalg::Vector3* x, Lookup&& lookup) {
  unsigned n = 0;
  for (auto [it, end] = adjacent_vertices(el, graph); it != end && n < count; ++it) {
    const orvo::linalg::Vector3* coordinates = lookup(*it);
    if (!coordinates) continue;
    if (n < keep) x[n] = *coordinates;
    ++n;
  }
  return n;
}

/// The look-up of `read_node_coordinates` that reads the node entities.
template <typename Graph>
auto entity_coordinates(const Graph& graph) {
  return [&graph](std::uint64_t vd) -> const orvo::linalg::Vector3* {
    return graph[vd].type() == entity_base::NODE ? &graph[vd].template get_raw<Node>()->coordinates() : nullptr;
  };
}

/// The same from the node entities.
template <typename Graph>
unsigned read_node_coordinates(const Graph& graph, std::uint64_t el, unsigned count, unsigned keep,
                               orvo::linalg::Vector3* x) {
  return read_node_coordinates(graph, el, count, keep, x, entity_coordinates(graph));
}

/// The most corners a class without its own centre has.
inline constexpr unsigned max_raw_corners = 8;

/// `center` without taking a share of any entity or allocating: the form
/// for loops over many elements on several threads, where copying node
/// pointers makes the threads contend for the shared counts. Equal to
/// `center`; kinds with their own centre, and elements short of nodes
/// (for the error), go through `center`.
template <typename Graph>
orvo::linalg::Vector3 center_raw(const Graph& graph, std::uint64_t el) {
  detail::check_element(graph, el, "element::center");
  if (graph[el].type() == entity_base::LAYERED_POLYHEDRON) return center(graph, el);
  const auto* element = graph[el].template get_raw<Element>();
  const unsigned corners = element->num_corner_nodes();
  const unsigned all = element->num_nodes();
  orvo::linalg::Vector3 x[max_raw_corners];
  if (corners > max_raw_corners || all < corners) return center(graph, el);
  if (read_node_coordinates(graph, el, all, corners, x) < all) return center(graph, el);
  orvo::linalg::Vector3 sum = orvo::linalg::Vector3::Zero();
  for (unsigned i = 0; i < corners; ++i) sum += x[i];
  return sum / static_cast<double>(corners);
}

/// Unit normal. A degenerate element (zero normal) gives NaNs.
template <typename Graph>
orvo::linalg::Vector3 normal(const Graph& graph, std::uint64_t el) {
  detail::check_layered_element(graph, el, "element::normal");
  const orvo::linalg::Vector3 n =
      graph[el].template get<LayeredElement>()->normal(node_pointers(graph, el));
  return n / n.norm();
}

/// `normal` without taking a share of any entity, for loops over many
/// elements: equal to it. Other kinds than the layered shells, and shells
/// short of nodes (for the error), go through `normal`.
template <typename Graph>
orvo::linalg::Vector3 normal_raw(const Graph& graph, std::uint64_t el) {
  if (!LayeredShell::is(graph[el].type())) return normal(graph, el);
  const auto* shell = graph[el].template get_raw<LayeredShell>();
  const unsigned corners = shell->num_corner_nodes();
  const unsigned all = shell->num_nodes();
  orvo::linalg::Vector3 x[max_raw_corners];
  if (corners > max_raw_corners || all < corners) return normal(graph, el);
  if (read_node_coordinates(graph, el, all, corners, x) < all) return normal(graph, el);
  const orvo::linalg::Vector3 n = shell->normal(NodeCoordinates(x, corners));
  return n / n.norm();
}

/// Rows: first axis, second axis, unit normal.
template <typename Graph>
orvo::linalg::Matrix3 coordinate_system(const Graph& graph, std::uint64_t el) {
  detail::check_layered_element(graph, el, "element::coordinate_system");
  return graph[el].template get<LayeredElement>()->coordinate_system(node_pointers(graph, el));
}

/// The element's first axis: row 0 of its coordinate system.
template <typename Graph>
orvo::linalg::Vector3 fiber_direction(const Graph& graph, std::uint64_t el) {
  return coordinate_system(graph, el).row(0).transpose();
}

}  // namespace element

namespace layered_element {

/// The area `LayeredShell::area` gives, from the coordinates of the
/// shell's nodes in node order (at least its node count of them).
inline double shell_area(const LayeredShell& shell, const orvo::linalg::Vector3* nodes) {
  std::array<orvo::linalg::Vector3, shape::max_shape_nodes> x;
  const auto& map = shell.kind().geometry_nodes;
  for (std::size_t i = 0; i < map.size(); ++i) x[i] = nodes[map[i]];
  return shape::surface_area(shell.kind().geometry, x.data());
}

template <typename Graph>
double area(const Graph& graph, std::uint64_t el) {
  element::detail::check_layered_element(graph, el, "layered_element::area");
  return graph[el].template get<LayeredElement>()->area(element::node_pointers(graph, el));
}
}  // namespace layered_element

namespace graph {

template <typename Graph>
double average_edge_length(const Graph& graph_, std::uint64_t element_vd_) {
  ORVO_ASSERT(graph_[element_vd_].template is<Element>(),
              "average_edge_length cannot be computed because given vertex is not an element.");
  return graph_[element_vd_].template get<Element>()->average_edge_length(
      element::node_pointers(graph_, element_vd_));
}

/// Box of the node members of `vertices`; other members are skipped. An
/// empty set gives the default box; a set without nodes the inverted box
/// from +max to -max double.
template <typename Graph>
orvo::Box nodes_bounding_box(const Graph& graph, const boost::unordered_set<std::uint64_t>& vertices) {
  if (vertices.empty()) return orvo::Box();
  const double big = std::numeric_limits<double>::max();
  orvo::linalg::Vector3 lo(big, big, big);
  orvo::linalg::Vector3 hi(-big, -big, -big);
  for (const auto vd : vertices) {
    if (graph[vd].type() != entity_base::NODE) continue;
    const auto& x = graph[vd].template get<Node>()->coordinates();
    lo = lo.cwiseMin(x);
    hi = hi.cwiseMax(x);
  }
  return orvo::Box(lo, hi);
}

/// Stores and returns the square root of the mean area of the layered
/// shells, areas that are not finite left out; a model without a counted
/// shell keeps (and returns) the stored value.
template <typename Graph>
double update_average_element_size(Graph& graph) {
  auto& record = orvo::graph::graph_property_traits<Graph>::get(graph);
  double sum = 0.0;
  std::size_t counted = 0;
  const std::size_t n = num_vertices(graph);
  // One pass over the vertices finds every node's coordinates and the
  // shells; a shell's neighbours are then told apart by this table, not by
  // reading each neighbour's vertex again (each node is shared by several
  // shells). Coordinates are read in place: no share of a node is taken.
  // The pass writes every entry, so the table is not cleared before it.
  const std::unique_ptr<const orvo::linalg::Vector3*[]> node_coordinates(new const orvo::linalg::Vector3*[n]);
  // At most every vertex is a shell: room for all of them is taken once
  // (only what is written is touched), not grown and copied step by step
  // over a few hundred thousand shells.
  std::vector<std::uint64_t> shells;
  shells.reserve(n);
  // A node vertex without its entity raises when a shell reads it, as on
  // the entity path, which is then taken for every shell.
  bool all_nodes_held = true;
  for (std::size_t vd = 0; vd < n; ++vd) {
    const auto& vertex = graph[vd];
    const auto type = vertex.type();
    const orvo::linalg::Vector3* coordinates = nullptr;
    if (type == entity_base::NODE) {
      if (vertex.has_object())
        coordinates = &vertex.template get_raw<Node>()->coordinates();
      else
        all_nodes_held = false;
    } else if (LayeredShell::is(type)) {
      shells.push_back(vd);
    }
    node_coordinates[vd] = coordinates;
  }
  const auto entity_lookup = element::entity_coordinates(graph);
  const auto lookup = [&](std::uint64_t vd) {
    return all_nodes_held ? node_coordinates[vd] : entity_lookup(vd);
  };
  // Each area is the shell's own; the sum takes them in shell order, so
  // the mean is the one a single loop gives, and so is the error raised.
  struct NoScratch {};
  const auto area = [&](std::uint64_t vd, NoScratch&) {
    const auto* shell = graph[vd].template get_raw<LayeredShell>();
    const unsigned count = shell->num_nodes();
    orvo::linalg::Vector3 x[shape::max_shape_nodes];
    // A shell short of nodes goes the checked way, which raises.
    const bool read = count <= static_cast<unsigned>(shape::max_shape_nodes) &&
                      element::read_node_coordinates(graph, vd, count, count, x, lookup) == count;
    return read ? layered_element::shell_area(*shell, x) : layered_element::area(graph, vd);
  };
  judge_in_parallel<double, NoScratch>(shells, area, [&](std::uint64_t, double a) {
    if (!std::isfinite(a)) return;
    sum += a;
    ++counted;
  });
  if (counted > 0) record.average_element_size = std::sqrt(sum / static_cast<double>(counted));
  return record.average_element_size;
}

}  // namespace graph
}  // namespace tamrel::csm
