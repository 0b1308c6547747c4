#include "quadratic.hpp"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <string>

#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/element.hpp"

namespace tamrel::csm::solid_model::detail {

using Vd = std::uint64_t;
using orvo::linalg::Vector3;

Vd QuadraticLevels::edge(Vd shell_midside, std::size_t level) const {
  const auto it = std::lower_bound(midsides.begin(), midsides.end(), shell_midside);
  ORVO_ASSERT_TEXT(it != midsides.end() && *it == shell_midside, "found",
                   "QuadraticLevels::edge: Node is no mid-side node of the shells.");
  return edge_levels[static_cast<std::size_t>(it - midsides.begin()) * (L + 1) + level];
}

std::vector<Vector3> midside_directions(const ModelGraph& g, const std::vector<std::vector<Vd>>& shell_midsides,
                                       const std::vector<Vector3>& shell_normals) {
  std::vector<Vd> midsides;
  for (const auto& m : shell_midsides) midsides.insert(midsides.end(), m.begin(), m.end());
  std::sort(midsides.begin(), midsides.end());
  midsides.erase(std::unique(midsides.begin(), midsides.end()), midsides.end());
  std::vector<Vector3> sum(midsides.size(), Vector3::Zero());
  std::vector<std::uint32_t> count(midsides.size(), 0);
  for (std::size_t s = 0; s < shell_midsides.size(); ++s)
    for (const Vd m : shell_midsides[s]) {
      const auto i = static_cast<std::size_t>(std::lower_bound(midsides.begin(), midsides.end(), m) - midsides.begin());
      sum[i] += shell_normals[s];
      ++count[i];
    }
  for (std::size_t i = 0; i < midsides.size(); ++i) {
    const double norm = sum[i].norm();
    if (!(norm > 1e-6 * count[i]))
      ORVO_RUNTIME_ERROR("active_extrusion_set: The normals of the shells at node " +
                         std::to_string(g[midsides[i]].get_raw<Node>()->label()) + " cancel each other.");
    sum[i] /= norm;
  }
  return sum;
}

QuadraticLevels add_quadratic_levels(ModelGraph& g, const std::vector<std::vector<std::uint32_t>>& shell_points,
                                     const std::vector<std::vector<Vd>>& shell_midsides,
                                     const std::vector<Vector3>& direction, const std::vector<Vd>& levels,
                                     const std::vector<double>& heights, const std::vector<char>& interface_layer,
                                     std::uint32_t& node_label) {
  QuadraticLevels out;
  const std::size_t L = interface_layer.size();
  out.L = L;
  for (const auto& m : shell_midsides) out.midsides.insert(out.midsides.end(), m.begin(), m.end());
  std::sort(out.midsides.begin(), out.midsides.end());
  out.midsides.erase(std::unique(out.midsides.begin(), out.midsides.end()), out.midsides.end());
  auto slot = [&out](Vd m) {
    return static_cast<std::size_t>(std::lower_bound(out.midsides.begin(), out.midsides.end(), m) -
                                    out.midsides.begin());
  };

  std::vector<std::pair<std::uint32_t, std::uint32_t>> ends(out.midsides.size());
  for (std::size_t s = 0; s < shell_midsides.size(); ++s) {
    const auto& points = shell_points[s];
    for (std::size_t k = 0; k < shell_midsides[s].size(); ++k)
      ends[slot(shell_midsides[s][k])] = {points[k], points[(k + 1) % points.size()]};
  }

  out.edge_levels.assign(out.midsides.size() * (L + 1), null_vertex);
  for (std::size_t i = 0; i < out.midsides.size(); ++i) {
    const auto [a, b] = ends[i];
    const Vd* at_a = &levels[a * (L + 1)];
    const Vd* at_b = &levels[b * (L + 1)];
    if (at_a[0] == null_vertex || at_b[0] == null_vertex) continue;
    const Vector3& d = direction[i];
    const Vector3 p = g[out.midsides[i]].get_raw<Node>()->coordinates();
    Vd* column = &out.edge_levels[i * (L + 1)];
    for (std::size_t l = 0; l <= L; ++l) {
      if (l > 0 && at_a[l] == at_a[l - 1] && at_b[l] == at_b[l - 1]) {
        column[l] = column[l - 1];
        continue;
      }
      const double h = 0.5 * (heights[a * (L + 1) + l] + heights[b * (L + 1) + l]);
      column[l] = orvo::graph::add_vertex(g, boost::make_shared<Node>(node_label++, Vector3(p + h * d)), true);
    }
  }

  const std::size_t points = levels.size() / (L + 1);
  out.vertical.assign(points * L, null_vertex);
  for (std::size_t p = 0; p < points; ++p)
    for (std::size_t l = 0; l < L; ++l) {
      const Vd below = levels[p * (L + 1) + l], above = levels[p * (L + 1) + l + 1];
      if (interface_layer[l] || below == above) continue;
      const Vector3 mid =
          0.5 * (g[below].get_raw<Node>()->coordinates() + g[above].get_raw<Node>()->coordinates());
      out.vertical[p * L + l] = orvo::graph::add_vertex(g, boost::make_shared<Node>(node_label++, mid), true);
    }
  return out;
}

}  // namespace tamrel::csm::solid_model::detail
