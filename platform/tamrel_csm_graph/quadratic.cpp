/*
 * Adds the mid-side nodes that solids extruded from quadratic shells need. The columns over the
 * shells' mid-side nodes are built first, so that their directions can still be turned before any
 * node is added. The second step marks which edges and corner points each layer uses, then creates
 * edge nodes on those columns and finally the nodes halfway up the corner columns. Both steps sort
 * the mid-side nodes the same way, and that common order is what ties a column, a slot in the
 * result and a node together.
 */
#include "quadratic.hpp"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <string>
#include <utility>

#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/element.hpp"

namespace tamrel::csm::solid_model::detail {

using Vd = std::uint64_t;
using orvo::linalg::Vector3;

namespace {

// Neighbouring shells list the mid-side node of their common edge twice, so duplicates are
// dropped. The ascending order is what the binary search in `slot_of` depends on.
std::vector<Vd> sorted_midsides(const std::vector<std::vector<Vd>>& shell_midsides) {
  std::vector<Vd> out;
  for (const auto& m : shell_midsides) out.insert(out.end(), m.begin(), m.end());
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Position of a mid-side node in the sorted list; a node that is not in it raises the assertion
// instead of yielding a neighbour's slot.
std::size_t slot_of(const std::vector<Vd>& midsides, Vd m) {
  const auto it = std::lower_bound(midsides.begin(), midsides.end(), m);
  ORVO_ASSERT_TEXT(it != midsides.end() && *it == m, "found",
                   "QuadraticLevels: Node is no mid-side node of the shells.");
  return static_cast<std::size_t>(it - midsides.begin());
}

}  // namespace

// Null comes back for a layer whose elements do not use this edge. The layer must be below L,
// since only the node is checked.
Vd QuadraticLevels::bottom(Vd shell_midside, std::size_t layer) const {
  return edge_bottom[slot_of(midsides, shell_midside) * L + layer];
}

Vd QuadraticLevels::top(Vd shell_midside, std::size_t layer) const {
  return edge_top[slot_of(midsides, shell_midside) * L + layer];
}

std::vector<columns::Column> midside_columns(const ModelGraph& g, const std::vector<std::vector<Vd>>& shell_midsides,
                                             const std::vector<Vector3>& shell_normals) {
  const std::vector<Vd> midsides = sorted_midsides(shell_midsides);
  std::vector<columns::Column> out(midsides.size());
  for (std::size_t i = 0; i < midsides.size(); ++i) {
    out[i].node = midsides[i];
    out[i].base = g[midsides[i]].get_raw<Node>()->coordinates();
  }
  // A node on an edge between two shells collects both normals, one on a free edge a single
  // normal.
  for (std::size_t s = 0; s < shell_midsides.size(); ++s)
    for (const Vd m : shell_midsides[s]) out[slot_of(midsides, m)].normals.push_back(shell_normals[s]);
  for (auto& column : out)
    if (!columns::unit_mean(column.normals, column.direction))
      ORVO_RUNTIME_ERROR("active_extrusion_set: The normals of the shells at node " +
                         std::to_string(g[column.node].get_raw<Node>()->label()) + " cancel each other.");
  return out;
}

// `midside_columns` must be in ascending node order, as `midside_columns()` returns them, because
// entry i is paired with slot i here. `node_label` is the next label to hand out and rises by one
// per node added.
QuadraticLevels add_quadratic_levels(ModelGraph& g, const std::vector<std::vector<std::uint32_t>>& shell_points,
                                     const std::vector<std::vector<Vd>>& shell_midsides,
                                     const std::vector<columns::Column>& midside_columns, const CornerLayers& corners,
                                     const std::vector<char>& interface_layer, const std::vector<char>& used,
                                     std::uint32_t& node_label) {
  QuadraticLevels out;
  const std::size_t L = interface_layer.size();
  out.L = L;
  out.midsides = sorted_midsides(shell_midsides);
  // The corner arrays hold L entries per point, so 12 entries with 3 layers mean 4 points. The
  // maximum avoids dividing by zero when there are no layers.
  const std::size_t points = corners.bottom.size() / std::max<std::size_t>(L, 1);

  // Per mid-side node its edge's corner points, and which layers' elements
  // use its column; per corner point which layers' elements stand on it.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ends(out.midsides.size());
  std::vector<char> edge_used(out.midsides.size() * L, 0), point_used(points * L, 0);
  for (std::size_t s = 0; s < shell_midsides.size(); ++s) {
    const auto& shell_corners = shell_points[s];
    for (std::size_t li = 0; li < L; ++li) {
      if (!used[s * L + li]) continue;
      for (const auto p : shell_corners) point_used[p * L + li] = 1;
    }
    for (std::size_t k = 0; k < shell_midsides[s].size(); ++k) {
      const std::size_t i = slot_of(out.midsides, shell_midsides[s][k]);
      // The modulo closes the outline: edge 3 of a quadrilateral joins corners 3 and 0. A
      // neighbouring shell may store the same pair the other way round; the last one stays, and
      // one order per edge is enough for the comparisons below.
      ends[i] = {shell_corners[k], shell_corners[(k + 1) % shell_corners.size()]};
      for (std::size_t li = 0; li < L; ++li)
        if (used[s * L + li]) edge_used[i * L + li] = 1;
    }
  }

  // Solids whose edges join the same two corner nodes share the edge node:
  // neighbours in a stack, and the two sides of a joint column where their
  // levels meet.
  out.edge_bottom.assign(out.midsides.size() * L, null_vertex);
  out.edge_top.assign(out.midsides.size() * L, null_vertex);
  std::vector<std::pair<std::pair<Vd, Vd>, Vd>> made;
  for (std::size_t i = 0; i < out.midsides.size(); ++i) {
    const auto [a, b] = ends[i];
    const columns::Column& column = midside_columns[i];
    // Sharing is searched within one mid-side column only.
    made.clear();
    for (std::size_t li = 0; li < L; ++li) {
      if (!edge_used[i * L + li]) continue;
      for (const bool upper : {false, true}) {
        const std::size_t ia = a * L + li, ib = b * L + li;
        const Vd na = upper ? corners.top[ia] : corners.bottom[ia];
        const Vd nb = upper ? corners.top[ib] : corners.bottom[ib];
        // Within a stack the match is the latest node, so search from there.
        Vd node = null_vertex;
        // Two stacked layers with corner pairs (10,20), (11,21) and (12,22) get three edge nodes,
        // because the top of the first finds its match when the second asks for its bottom. A
        // layer without height at both corners gets one node for bottom and top.
        for (auto it = made.rbegin(); it != made.rend() && node == null_vertex; ++it)
          if (it->first.first == na && it->first.second == nb) node = it->second;
        if (node == null_vertex) {
          const double h = upper ? 0.5 * (corners.top_height[ia] + corners.top_height[ib])
                                 : 0.5 * (corners.bottom_height[ia] + corners.bottom_height[ib]);
          // Corner heights of 1 and 2 put the node at 1.5, measured along the mid-side column's
          // own direction from its own base, not halfway between the corner nodes in space.
          const Vector3 point = column.base + h * column.direction;
          node = orvo::graph::add_vertex(g, boost::make_shared<Node>(node_label++, point), true);
          made.push_back({{na, nb}, node});
        }
        (upper ? out.edge_top : out.edge_bottom)[i * L + li] = node;
      }
    }
  }

  // A vertical edge shared by solids on both sides of a joint column (the
  // same two corner nodes) has one mid-side node.
  out.vertical.assign(points * L, null_vertex);
  for (std::size_t p = 0; p < points; ++p)
    for (std::size_t li = 0; li < L; ++li) {
      const Vd below = corners.bottom[p * L + li], above = corners.top[p * L + li];
      // Equal nodes below and above mean the layer has no height at this point, so there is no
      // vertical edge to halve.
      if (!point_used[p * L + li] || interface_layer[li] || below == above) continue;
      Vd node = null_vertex;
      // Looks down through the layers already handled at this point. A match without a node of its
      // own, such as an interface layer, leaves `node` null and the search goes on.
      for (std::size_t k = li; k-- > 0 && node == null_vertex;)
        if (corners.bottom[p * L + k] == below && corners.top[p * L + k] == above) node = out.vertical[p * L + k];
      if (node == null_vertex) {
        const Vector3 mid =
            0.5 * (g[below].get_raw<Node>()->coordinates() + g[above].get_raw<Node>()->coordinates());
        node = orvo::graph::add_vertex(g, boost::make_shared<Node>(node_label++, mid), true);
      }
      out.vertical[p * L + li] = node;
    }
  return out;
}

}  // namespace tamrel::csm::solid_model::detail
