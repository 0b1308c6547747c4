#include "tamrel/csm/solid_model_graph.hpp"

#include <limits>
#include <string>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/layered_polyhedron.hpp"
#include "tamrel/src/csm/element_factory.hpp"
#include "tamrel/src/csm/element_nodes.hpp"
#include "tamrel/src/csm/graph_property.hpp"
#include "tamrel/src/csm/solid_model/solid_model_base.hpp"
#include "tamrel/src/csm/solid_model/solid_model_entities.hpp"
#include "tamrel/csm/solid_model_graph_shapes.hpp"

namespace tamrel::csm::solid_model {

namespace {

using orvo::linalg::Vector3;

/// The polyhedron as the solid it was cut from: its bottom corners, then
/// the top corners (a collapsed one repeats the corner below), and which
/// top corners collapsed. The extrusion lists the distinct nodes bottom
/// corners first, then the remaining top corners in corner order; each of
/// those sits above the bottom corner it is closest to across the normal.
struct CornerLayout {
  std::size_t n = 0;
  std::vector<std::uint64_t> corners;
  std::vector<Vector3> points;
  std::vector<bool> collapsed;
};

CornerLayout corner_layout(const ModelGraph& g, std::uint64_t el) {
  const auto* polyhedron = g[el].get_raw<LayeredPolyhedron>();
  std::vector<std::uint64_t> nodes;
  element::all_nodes(g, el, nodes);
  CornerLayout out;
  for (const auto& face : polyhedron->polyhedron_faces())
    if (face.orientation == FaceOrientationEnum::BOTTOM) out.n = face.nodes.size();
  const std::size_t n = out.n;
  if ((n != 3 && n != 4) || nodes.size() < n || nodes.size() > 2 * n)
    ORVO_RUNTIME_ERROR("decompose_solver_elements: Layered polyhedron " + std::to_string(polyhedron->label()) +
                       " is not a collapsed solid of three or four corners.");
  std::vector<Vector3> x;
  for (const auto node : nodes) x.push_back(g[node].get_raw<Node>()->coordinates());
  Vector3 normal = polyhedron->normal();
  if (normal.norm() == 0.0) {
    normal = (x[1] - x[0]).cross(x[n - 1] - x[0]);
  }
  normal.normalize();
  std::vector<long> top(n, -1);
  for (std::size_t e = n; e < nodes.size(); ++e) {
    std::size_t best = 0;
    double best_distance = std::numeric_limits<double>::infinity();
    for (std::size_t c = 0; c < n; ++c) {
      const Vector3 d = x[e] - x[c];
      const double lateral = (d - d.dot(normal) * normal).norm();
      if (top[c] < 0 && lateral < best_distance) {
        best_distance = lateral;
        best = c;
      }
    }
    top[best] = static_cast<long>(e);
  }
  out.corners.assign(nodes.begin(), nodes.begin() + static_cast<std::ptrdiff_t>(n));
  out.points.assign(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n));
  for (std::size_t c = 0; c < n; ++c) {
    const std::size_t p = top[c] < 0 ? c : static_cast<std::size_t>(top[c]);
    out.corners.push_back(nodes[p]);
    out.points.push_back(x[p]);
    out.collapsed.push_back(top[c] < 0);
  }
  return out;
}

}  // namespace

void decompose_solver_elements(ModelGraph& g, std::uint64_t sm_vd) {
  ORVO_ASSERT_TEXT(orvo::graph::vertex_is<SolidModelBase>(g, sm_vd), "graph_[sm_vd_].template is<SolidModelBase>()",
                   "decompose_solver_elements: Vertex is not of type SolidModelBase.");
  const auto sm = g[sm_vd].get<SolidModelBase>();
  std::vector<std::uint64_t> polyhedra;
  for (auto [it, end] = adjacent_vertices(sm_vd, g); it != end; ++it)
    if (g[*it].type() == entity_base::LAYERED_POLYHEDRON) polyhedra.push_back(*it);
  if (polyhedra.empty()) return;
  // Every layout is read before the first element is added.
  std::vector<CornerLayout> layouts;
  for (const auto el : polyhedra) layouts.push_back(corner_layout(g, el));

  GraphPropertyFunc<ModelGraph> properties(g);
  std::uint32_t label = properties.update_max_global_element_index() + 1;
  std::vector<std::uint64_t> solver;
  for (std::size_t i = 0; i < polyhedra.size(); ++i) {
    const CornerLayout& layout = layouts[i];
    for (const auto& piece : detail::solver_pieces(layout.n, layout.collapsed, layout.points)) {
      const auto el = create_element(g, piece.type, label++);
      for (const unsigned c : piece.corners) boost::add_edge(el, layout.corners[c], g);
      orvo::graph::add_edge(g, polyhedra[i], el, edge_base::SOLVER_ELEMENT, false, false);
      solver.push_back(el);
    }
  }
  sm->add_to_element_set("SolverElementSet", solver.begin(), solver.end());
  properties.update_max_global_element_index();
}

}  // namespace tamrel::csm::solid_model
