#pragma once
/// Drapings of modeling plies and oriented selection sets: linking them,
/// setting them up from the ply or set, running the draping solver on them
/// and reading the draped directions back per element.
///
/// Setting up a draping is two steps: `draping::assign_name` (the name and
/// an id unique among all drapings: it reads every draping, so it runs
/// serially) and the `setup_draping` of the ply or set, which writes only
/// the draping and may run in a parallel loop, one draping per iteration.
/// `initialize_draping` does both.

#include <boost/container/small_vector.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/unordered_set.hpp>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/application.hpp"
#include "tamrel/csm/draping.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/ply_material.hpp"
#include "tamrel/csm/sequence_entity.hpp"
#include "tamrel/draping/drape.hpp"
#include "tamrel/io/draping_input.hpp"
#include "tamrel/src/csm/element_geometry.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/oriented_selection_set.hpp"
#include "tamrel/src/csm/ply_directions.hpp"
#include "tamrel/src/csm/ply_materials.hpp"
#include "tamrel/src/io/load_draping_results.hpp"

namespace tamrel::csm {

/// Per element: (draped fibre direction, its angle), (draped transverse
/// direction, its angle); angles in degrees from the design fibre direction.
/// The two entries live inside the value: maps of it hold one per element,
/// and a heap block for each would cost more than the directions.
using DrapedData = boost::container::small_vector<std::pair<orvo::linalg::Vector3, double>, 2>;

namespace draping::detail {

/// The angle between two directions in degrees, 0 to 180. For unit
/// directions this is acos(a . b), but taken through atan2: acos loses half
/// the digits near 0 and 180 degrees (1e-8 radians from rounding alone),
/// exactly where draped fibres lie on their design directions.
inline double angle_degrees(const orvo::linalg::Vector3& a, const orvo::linalg::Vector3& b) {
  return std::atan2(a.cross(b).norm(), a.dot(b)) * 180.0 / M_PI;
}

/// The element end of a set-element edge, whichever side it was found from.
template <typename Graph>
std::uint64_t element_of(const Graph& graph_, const typename boost::graph_traits<Graph>::edge_descriptor& edge) {
  const auto t = target(edge, graph_);
  return graph_[t].type() == entity_base::ORIENTED_SELECTION_SET ? source(edge, graph_) : t;
}

}  // namespace draping::detail

namespace production_ply {

/// Links the draping to the production ply (edge 42; an existing edge
/// between the two is reused, other drapings stay linked).
template <typename Graph>
typename boost::graph_traits<Graph>::edge_descriptor add_draping(Graph& graph_, std::uint64_t pp_vd,
                                                                 std::uint64_t draping_vd) {
  if (graph_[pp_vd].type() != entity_base::PRODUCTION_PLY) ORVO_RUNTIME_ERROR("Vertex provided is not a production-ply!");
  if (graph_[draping_vd].type() != entity_base::DRAPING) ORVO_RUNTIME_ERROR("Vertex provided is not a draping!");
  return orvo::graph::add_edge(graph_, pp_vd, draping_vd, edge_base::PRODUCTION_PLY_DRAPING, true, false);
}

}  // namespace production_ply

namespace draping {

/// Links the draping's one material (edge 60, replacing any other); the
/// edge is part of the user's definition.
template <typename Graph>
typename boost::graph_traits<Graph>::edge_descriptor add_draping_material(Graph& graph_, std::uint64_t draping_vd_,
                                                                          std::uint64_t material_vd) {
  ORVO_ASSERT(graph_[draping_vd_].template is<Draping>(), "Vertex provided is not a draping!");
  const auto edge = orvo::graph::add_edge(graph_, draping_vd_, material_vd, edge_base::DRAPING_MATERIAL, true, true);
  graph_[edge].defining = true;
  return edge;
}

/// Names the draping and, when its id follows the name, makes the id
/// unique among the drapings. Reads every draping: call it serially.
template <typename Graph>
void assign_name(Graph& graph_, std::uint64_t draping_vd, const std::string& name) {
  graph_[draping_vd].template get_raw<Draping>()->update_name(name, graph_);
}

/// Node label -> coordinates and element label -> node labels of the
/// elements, nodes in each element's edge order.
template <typename Graph, typename ElementSet>
void collect_draping_mesh(const Graph& graph_, const ElementSet& elements, tamrel::io::DrapingNodeMap& nodes,
                          tamrel::io::DrapingElementMap& element_nodes) {
  for (const auto el : elements) {
    std::vector<unsigned int> labels;
    for (auto [it, end] = out_edges(el, graph_); it != end; ++it) {
      const auto n = target(*it, graph_);
      if (graph_[n].type() != entity_base::NODE) continue;
      const auto* node = graph_[n].template get_raw<Node>();
      labels.push_back(node->label());
      nodes[node->label()] = node->coordinates();
    }
    element_nodes[graph_[el].template get_raw<Element>()->label()] = std::move(labels);
  }
}

/// The draping solver's input for the draping: returned, or written to
/// `file_name` (an empty text is returned then).
template <typename Graph>
std::string create_draping_input_data(const Graph& graph_, std::uint64_t draping_vd, std::string file_name,
                                      const std::string further) {
  const auto* d = graph_[draping_vd].template get_raw<Draping>();
  const std::uint64_t material = get_draping_material(graph_, draping_vd);
  tamrel::io::DrapingNodeMap nodes;
  tamrel::io::DrapingElementMap elements;
  collect_draping_mesh(graph_, d->element_set(), nodes, elements);

  // A direction along the normal, on either side, has nothing to lay into
  // the surface; a cosine that is not a number fails as well.
  const orvo::linalg::Vector3 g = d->draping_direction();
  const double cosine = (g / g.norm()).dot(d->draping_normal());
  if (!(std::abs(cosine) < 0.9)) ORVO_RUNTIME_ERROR("Draping-direction orthogonal to the surface not possible!");

  const std::vector<double> k = d->draping_coefficients();
  const bool differs = k.size() != 3 || std::abs(k[0] - 1.0) > 1e-8 || std::abs(k[1]) > 1e-8 || std::abs(k[2]) > 1e-8;
  std::string material_name, material_id;
  const auto type = graph_[material].type();
  if (type == entity_base::FABRIC || type == entity_base::STACKUP) {
    if (type == entity_base::FABRIC) {
      material_name = graph_[material].template get_raw<Fabric>()->name();
      material_id = graph_[material].template get_raw<Fabric>()->id();
    } else {
      material_name = graph_[material].template get_raw<Stackup>()->name();
      material_id = graph_[material].template get_raw<Stackup>()->id();
    }
    if (differs)
      ORVO_LOG(warning) << "Draping: The draping coefficients of the " << (type == entity_base::FABRIC ? "Fabric " : "Stackup ")
                        << material_id << " differ from the recommended setting (1., 0., 0.).";
  } else {
    ORVO_RUNTIME_ERROR("No valid ply material provided.");
  }
  if (!file_name.empty()) {
    tamrel::io::write_draping_input_data(d->name(), d->id(), material_name, material_id, k, d->seed_point(),
                                         d->draping_direction(), d->draping_normal(), d->fiber_direction(),
                                         d->mesh_size(), nodes, elements, file_name, further);
    return std::string();
  }
  return tamrel::io::get_draping_input_data(d->name(), d->id(), material_name, material_id, k, d->seed_point(),
                                            d->draping_direction(), d->draping_normal(), d->fiber_direction(),
                                            d->mesh_size(), nodes, elements, further);
}

/// Runs the draping solver unless the draping is up to date; loads any
/// result text it returns. The draping is up to date afterwards when the
/// solver succeeded and the application was not cancelled meanwhile.
/// Returns the solver's success.
template <typename Graph>
bool calculate_draping(Graph& graph_, std::uint64_t draping_vd) {
  auto* d = graph_[draping_vd].template get_raw<Draping>();
  if (d->draping_uptodate()) return true;
  std::string text = create_draping_input_data(graph_, draping_vd, std::string(), std::string());
  auto [success, result] = tamrel::draping::drape(text);
  if (!result.empty()) tamrel::io::load_draping_result(graph_, draping_vd, boost::filesystem::path(), result);
  const bool cancelled = orvo::Application<tamrel::Application>::instance().cancel();
  d->draping_uptodate(success && !cancelled);
  return success;
}

}  // namespace draping

namespace modeling_ply {

/// The ply's seed element: over its sets (adjacency order) the element
/// nearest to the ply's seed point, and its centre's distance from it; the
/// first set wins on equal distance.
template <typename Graph>
std::pair<std::size_t, double> seed_element(const Graph& graph_, std::uint64_t mp_vd) {
  // Any other entity has no seed point to read, and no sets of a ply.
  if (!graph_[mp_vd].template is<ModelingPly>())
    ORVO_RUNTIME_ERROR("No oriented-selection-sets linked to the given modeling-ply!");
  const orvo::linalg::Vector3 p = graph_[mp_vd].template get_raw<ModelingPly>()->seed_point();
  std::pair<std::size_t, double> best{null_vertex, 0.0};
  for (auto [it, end] = adjacent_vertices(mp_vd, graph_); it != end; ++it) {
    if (graph_[*it].type() != entity_base::ORIENTED_SELECTION_SET) continue;
    const auto el = oriented_selection_set::reference_element(graph_, *it, p);
    const double d = (element::center(graph_, el) - p).norm();
    if (best.first == null_vertex || d < best.second) best = {el, d};
  }
  if (best.first == null_vertex) ORVO_RUNTIME_ERROR("No oriented-selection-sets linked to the given modeling-ply!");
  return best;
}

/// The direction the ply's draping starts from: with the automatic
/// direction the fibre at the seed turned by `rel_angle` degrees about the
/// orientation, otherwise the ply's draping direction.
template <typename Graph>
orvo::linalg::Vector3 draping_direction_at_seed(const Graph& graph_, std::uint64_t mp_vd, std::uint64_t el,
                                                double rel_angle) {
  const auto* mp = graph_[mp_vd].template get_raw<ModelingPly>();
  if (!mp->auto_draping_direction()) return mp->draping_direction();
  const orvo::linalg::Vector3 f = element_fiber_direction(graph_, mp_vd, el);
  const orvo::linalg::Vector3 n = element_orientation(graph_, mp_vd, el);
  const orvo::linalg::Vector3 t = n.cross(f).normalized();
  const double theta = rel_angle * M_PI / 180.0;
  return std::sin(theta) * t + std::cos(theta) * f;
}

/// Sets the draping up from the ply: seed, direction, normal, fibre, mesh
/// size, coefficients and elements. Writes only the draping.
template <typename Graph>
void setup_draping(Graph& graph_, std::uint64_t mp_vd, std::uint64_t draping_vd) {
  const auto* mp = graph_[mp_vd].template get_raw<ModelingPly>();
  auto* d = graph_[draping_vd].template get_raw<Draping>();
  const auto [el, distance] = seed_element(graph_, mp_vd);
  d->draping_coefficients(draping::draping_coefficients(graph_, draping_vd));
  // A seed exactly one average edge length away still lies on the mesh.
  if (distance > graph::average_edge_length(graph_, el)) {
    d->seed_point(element::center(graph_, el));
    ORVO_LOG(warning) << "Draping seed point specified is outside of the draping area and therefore the closest "
                         "element-center within the draping area was selected instead.";
  } else {
    d->seed_point(mp->seed_point());
  }
  const orvo::linalg::Vector3 g = draping_direction_at_seed(graph_, mp_vd, el, d->rel_angle()).normalized();
  const orvo::linalg::Vector3 n = element_orientation(graph_, mp_vd, el).normalized();
  const orvo::linalg::Vector3 draping_direction = n.cross(g).cross(n).normalized();
  ORVO_ASSERT_TEXT(std::isfinite(draping_direction.sum()), "orvo::isfinite(draping_direction)",
                   "initialize_draping: draping direction can not be evaluated");
  d->draping_direction(draping_direction);
  d->draping_normal(n);
  d->fiber_direction(element_fiber_direction(graph_, mp_vd, el));
  d->mesh_size(mp->draping_mesh_size());
  boost::unordered_set<std::size_t> elements;
  oriented_selection_set::elements_attached_to_sequence_entity_uset(graph_, mp_vd, elements);
  d->element_set(boost::unordered_set<std::uint64_t>(elements.begin(), elements.end()));
}

/// Names the draping after the ply and sets it up.
template <typename Graph>
void initialize_draping(Graph& graph_, std::uint64_t mp_vd, std::uint64_t draping_vd) {
  draping::assign_name(graph_, draping_vd, graph_[mp_vd].template get_raw<ModelingPly>()->name());
  setup_draping(graph_, mp_vd, draping_vd);
}

/// The first of the ply's sets (type-30 edges) that holds the element, or
/// the null vertex.
template <typename Graph>
std::uint64_t oriented_selection_set_of_element(const Graph& graph_, std::uint64_t mp_vd, std::uint64_t el) {
  for (auto [it, end] = out_edges(mp_vd, graph_); it != end; ++it)
    if (graph_[*it].type() == edge_base::MODELING_PLY_OSS &&
        oriented_selection_set::is_element_in_set(graph_, target(*it, graph_), el))
      return target(*it, graph_);
  return null_vertex;
}

/// The draped directions at the element, turned by `angle` degrees about
/// its orientation, with their angles from the ply's design fibre, by the
/// set-element edge.
template <typename Graph>
DrapedData draped_element_fiber_data(const Graph& graph_, std::uint64_t mp_vd, std::uint64_t draping_vd,
                                     const typename boost::graph_traits<Graph>::edge_descriptor& edge, double angle) {
  using orvo::linalg::Vector3;
  const std::uint64_t el = draping::detail::element_of(graph_, edge);
  const Vector3 n = oriented_selection_set::element_orientation(graph_, edge);
  const Vector3 f = oriented_selection_set::element_fiber_direction(
      graph_, edge, graph_[mp_vd].template get_raw<ModelingPly>()->ply_angle());
  const Vector3 t = n.cross(f).normalized();
  const auto local =
      graph_[draping_vd].template get_raw<Draping>()->local_draping_directions(element::center(graph_, el), 3);
  const double phi = angle * M_PI / 180.0;
  DrapedData data;
  data.reserve(2);
  for (int i = 0; i < 2; ++i) {
    const Vector3 w = n.cross(local[i]).normalized();
    const Vector3 u = w.cross(n).normalized();
    const Vector3 p = std::sin(phi) * w + std::cos(phi) * u;
    const double a = draping::detail::angle_degrees(p, f);
    data.emplace_back(p / p.norm(), p.dot(t) < 0.0 ? -a : a);
  }
  return data;
}

/// The same for an element, through the first of the ply's sets that holds it.
template <typename Graph>
DrapedData draped_element_fiber_data(const Graph& graph_, std::uint64_t mp_vd, std::uint64_t draping_vd,
                                     std::uint64_t el, double angle) {
  const std::uint64_t oss = oriented_selection_set_of_element(graph_, mp_vd, el);
  if (oss == null_vertex) ORVO_RUNTIME_ERROR("Element is not attached to the element-set provided!");
  const auto [edge, found] = oriented_selection_set::element_edge(graph_, oss, el);
  if (!found) ORVO_RUNTIME_ERROR("Element is not attached to the element-set provided!");
  return draped_element_fiber_data(graph_, mp_vd, draping_vd, edge, angle);
}

/// The angle (degrees) that turns the draped fibre at the seed element onto
/// the design fibre; 0 while the draping holds no result.
template <typename Graph>
double seed_draping_angle(const Graph& graph_, std::uint64_t mp_vd, std::uint64_t draping_vd, double angle) {
  using orvo::linalg::Vector3;
  const auto* d = graph_[draping_vd].template get_raw<Draping>();
  if (!d->has_draping_result() || d->number_of_draping_elements() == 0) return 0.0;
  const std::uint64_t el = seed_element(graph_, mp_vd).first;
  const std::uint64_t oss = oriented_selection_set_of_element(graph_, mp_vd, el);
  const Vector3 f = element_fiber_direction(graph_, mp_vd, el);
  const Vector3 r = oriented_selection_set::element_ref_direction(graph_, oss, el, false);
  const Vector3 n = oriented_selection_set::element_orientation(graph_, oss, el);
  const Vector3 t = n.cross(r);
  const Vector3 v = draped_element_fiber_data(graph_, mp_vd, draping_vd, el, angle)[0].first;
  auto sigma = [&](const Vector3& x) {
    const double a = draping::detail::angle_degrees(r, x);
    return t.dot(x) < 0.0 ? -a : a;
  };
  return sigma(f) - sigma(v);
}

}  // namespace modeling_ply

namespace oriented_selection_set {

/// Sets the draping up from the set: seed at the reference element's
/// centre, the set's orientation, reference direction and draping
/// direction there, mesh size, coefficients and the set's elements. Writes
/// only the draping. A degenerate direction is caught by the input builder.
template <typename Graph>
void setup_draping(Graph& graph_, std::uint64_t oss_vd, std::uint64_t draping_vd) {
  using orvo::linalg::Vector3;
  const auto* oss = graph_[oss_vd].template get_raw<OrientedSelectionSet>();
  auto* d = graph_[draping_vd].template get_raw<Draping>();
  const std::uint64_t el = reference_element(graph_, oss_vd, oss->seed_point());
  d->draping_coefficients(draping::draping_coefficients(graph_, draping_vd));
  d->rel_angle(0.0);
  d->seed_point(element::center(graph_, el));
  d->draping_normal(element_orientation(graph_, oss_vd, el));
  const Vector3 reference = element_ref_direction(graph_, oss_vd, el, true);
  d->fiber_direction(reference);
  if (oss->auto_draping_direction()) {
    d->draping_direction(reference);
  } else {
    const Vector3 n = d->draping_normal();
    const Vector3 g = oss->draping_direction().normalized();
    d->draping_direction(n.cross(g).normalized().cross(n));
  }
  d->mesh_size(oss->draping_mesh_size());
  boost::unordered_set<std::uint64_t> elements;
  graph::adjacent_layered_elements(graph_, oss_vd, elements);
  d->element_set(elements);
}

/// Names the draping after the set and sets it up.
template <typename Graph>
void initialize_draping(Graph& graph_, std::uint64_t oss_vd, std::uint64_t draping_vd) {
  draping::assign_name(graph_, draping_vd, graph_[oss_vd].template get_raw<OrientedSelectionSet>()->name());
  setup_draping(graph_, oss_vd, draping_vd);
}

/// `angle` less the angle (degrees) from the reference direction to the
/// set's draping direction at its reference element, signed about the
/// orientation; `angle` itself with the automatic draping direction.
template <typename Graph>
double draping_direction_angle(const Graph& graph_, std::uint64_t oss_vd, double angle) {
  using orvo::linalg::Vector3;
  const auto* oss = graph_[oss_vd].template get_raw<OrientedSelectionSet>();
  if (oss->auto_draping_direction()) return angle;
  const std::uint64_t el = reference_element(graph_, oss_vd, oss->seed_point());
  const Vector3 r = element_ref_direction(graph_, oss_vd, el, true);
  const Vector3 n = element_orientation(graph_, oss_vd, el);
  const Vector3 t = n.cross(r).normalized();
  const Vector3 g = oss->draping_direction().normalized();
  const Vector3 w = n.cross(g).normalized();
  const Vector3 q = w.cross(n).normalized();
  const double k = draping::detail::angle_degrees(r, q);
  return q.dot(t) > 0.0 ? angle - k : angle + k;
}

}  // namespace oriented_selection_set

namespace ply {

/// The draping's local directions at the element, the first two laid into
/// the element's plane of the set and turned by `angle` degrees, normalised.
template <typename Graph>
std::vector<orvo::linalg::Vector3> draped_fiber_directions(const Graph& graph_, std::uint64_t oss_vd,
                                                           std::uint64_t draping_vd, std::uint64_t el, double angle) {
  using orvo::linalg::Vector3;
  const Vector3 n = oriented_selection_set::element_orientation(graph_, oss_vd, el);
  auto local = graph_[draping_vd].template get_raw<Draping>()->local_draping_directions(element::center(graph_, el), 3);
  const double theta = angle * M_PI / 180.0;
  for (std::size_t i = 0; i < 2 && i < local.size(); ++i) {
    const Vector3 w = n.cross(local[i]);
    const Vector3 u = w.cross(n);
    const Vector3 p = std::cos(theta) * u + std::sin(theta) * w;
    local[i] = p / p.norm();
  }
  return local;
}

}  // namespace ply

}  // namespace tamrel::csm
