#pragma once
/// What the sensor measures read of one layered shell, taken without
/// sharing ownership of plies, materials or element-ply properties: plies
/// and materials are shared by every element, and the atomic counts of
/// their shared pointers would make the threads of a measure wait on each
/// other. Ply densities are therefore read once, before a loop. The values
/// equal those of `element::center`, `element::normal`,
/// `layered_element::area`, `layered_element::ply_properties` and the
/// shell branch of `layered_element::cog_weight`.

#include <boost/unordered_map.hpp>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tamrel/csm/ply_thickness.hpp"
#include "orvo/linalg/vector.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/src/csm/element_nodes.hpp"
#include "tamrel/src/csm/laminate_measures.hpp"
#include "tamrel/src/csm/layered_element.hpp"

namespace tamrel::csm::sensor {

/// Density of every analysis ply's material (NaN where none is active).
using DensityMap = boost::unordered_map<std::uint64_t, double>;

namespace detail {

/// The densities of all analysis plies of the graph.
template <typename Graph>
DensityMap ply_densities(const Graph& graph_) {
  DensityMap out;
  const std::uint64_t n = num_vertices(graph_);
  for (std::uint64_t vd = 0; vd < n; ++vd)
    if (graph_[vd].type() == entity_base::ANALYSIS_PLY)
      out[vd] = measures_detail::density(graph_[vd].template get_raw<AnalysisPly>()->material().get());
  return out;
}

struct ShellReads {
  const LayeredShell* shell = nullptr;
  std::vector<std::uint64_t> node_vertices;
  NodePointers nodes;
  orvo::linalg::Vector3 centre;
  orvo::linalg::Vector3 normal;  ///< unit
  double area = 0.0;
  /// Analysis plies in stacking order and their thicknesses.
  std::vector<std::uint64_t> plies;
  std::vector<double> thicknesses;
};

/// Reads layered shell `el` into `r`, whose vectors keep their storage; a
/// ply edge that leads elsewhere than to an analysis ply raises the
/// assertion error of `ply_properties`.
template <typename Graph>
void read_shell(const Graph& graph_, std::uint64_t el, ShellReads& r) {
  ORVO_ASSERT_TEXT(graph_[el].template is<LayeredShell>(), "graph_[el].template is<LayeredShell>()",
                   "sensor measure: Vertex " + std::to_string(el) + " is not a layered shell.");
  r.shell = graph_[el].template get_raw<LayeredShell>();
  element::node_pointers(graph_, el, r.node_vertices, r.nodes);
  r.centre = r.shell->center(r.nodes);
  const orvo::linalg::Vector3 n = r.shell->normal(r.nodes);
  r.normal = n / n.norm();
  r.area = r.shell->area(r.nodes);
  layered_element::detail::Stack<Graph> stack;
  const std::size_t ply_edges = layered_element::detail::stacking(graph_, el, stack);
  ORVO_ASSERT_TEXT(ply_edges == stack.size(), "edges.size() == order.size()",
                   "ply_properties: element vertex " + std::to_string(el) + " has " + std::to_string(ply_edges) +
                       " ply edges for " + std::to_string(stack.size()) + " analysis plies.");
  r.plies.clear();
  r.thicknesses.clear();
  for (const auto& entry : stack) {
    const auto* property = entry.edge->template get_raw<ElemWisePlyProperty>();
    r.plies.push_back(entry.ply);
    r.thicknesses.push_back(thickness_at_element(*property));
  }
}

/// The thread's reads of one shell at a time for the element loops: the
/// loops measure hundreds of thousands of shells, and four vectors per shell
/// cost more than the measure. The node shares are given back when the
/// guard ends, so that no node outlives the loop in a thread's reads.
class ThreadShellReads {
public:
  template <typename Graph>
  ThreadShellReads(const Graph& graph_, std::uint64_t el) : reads_(reads()) {
    try {
      read_shell(graph_, el, reads_);
    } catch (...) {
      reads_.nodes.clear();
      throw;
    }
  }
  ~ThreadShellReads() { reads_.nodes.clear(); }
  ThreadShellReads(const ThreadShellReads&) = delete;
  ThreadShellReads& operator=(const ThreadShellReads&) = delete;
  const ShellReads& operator*() const { return reads_; }

private:
  static ShellReads& reads() {
    thread_local ShellReads r;
    return r;
  }
  ShellReads& reads_;
};

/// (centre of gravity, weight) of the shell's plies stacked upward from its
/// offset; the centre is the undivided sum when the weight is not positive.
inline std::pair<orvo::linalg::Vector3, double> shell_cog_weight(const ShellReads& r, const DensityMap& densities) {
  orvo::linalg::Vector3 sum = orvo::linalg::Vector3::Zero();
  double weight = 0.0;
  double g = r.shell->offset().second;
  for (unsigned i = 0; i < r.plies.size(); ++i) {
    const double w = densities.at(r.plies[i]) * r.shell->ply_volume(r.nodes, r.thicknesses, i);
    sum += w * (r.centre + (g + 0.5 * r.thicknesses[i]) * r.normal);
    weight += w;
    g += r.thicknesses[i];
  }
  if (weight > 0.0) sum /= weight;
  return {sum, weight};
}

}  // namespace detail

}  // namespace tamrel::csm::sensor
