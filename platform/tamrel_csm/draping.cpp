/*
 * Stores a draping result per element and answers point queries with the values of the nearest
 * element centre. The initializer checks its maps, averages node positions into centres and builds
 * a point grid; position i in the grid belongs to entry i of the label list. Both look-ups go
 * through nearest_label, which needs a successful initialization with at least one direction
 * entry.
 */
#include "tamrel/csm/draping.hpp"

#include <cmath>

#include "orvo_utils/src/assertion.hpp"

namespace tamrel::csm {

namespace {

bool acceptable(double value) {
  // The bound leaves room for squaring: coordinates of 1e100 differ by at most 2e100, whose
  // square, 4e200, still fits a double, while 1e160 squared would overflow.
  return std::isfinite(value) && std::fabs(value) <= Draping::max_value_magnitude;
}

template <typename Vector>
bool acceptable(const Vector& v) {
  for (Eigen::Index i = 0; i < v.size(); ++i)
    if (!acceptable(v[i])) return false;
  return true;
}

}  // namespace

void Draping::initialize(node_map nodes, element_map elements, direction_map directions,
                         value_map rel_thicknesses, flatwrap_node_map flatwrap_nodes,
                         flatwrap_element_map flatwrap_elements) {
  // Bounded values keep the centres below and every distance to them
  // finite; one infinite or overflowing centre would make the nearest-centre
  // look-up meaningless.
  const auto refuse = [&](const std::string& what, std::uint32_t label) {
    ORVO_RUNTIME_ERROR("Draping::initialize: draping " + id() + ": " + what + " " + std::to_string(label) +
                       " holds a value that is not finite or beyond 1e100 in magnitude.");
  };
  for (const auto& [label, xyz] : nodes)
    if (!acceptable(xyz)) refuse("node", label);
  for (const auto& [label, pair] : directions)
    if (!acceptable(pair.first) || !acceptable(pair.second)) refuse("the result of element", label);
  for (const auto& [label, value] : rel_thicknesses)
    if (!acceptable(value)) refuse("the result of element", label);
  for (const auto& [label, xy] : flatwrap_nodes)
    if (!acceptable(xy)) refuse("flat-wrap node", label);
  std::vector<std::uint32_t> labels;
  std::vector<Vector3> centres;
  labels.reserve(directions.size());
  centres.reserve(directions.size());
  // Only elements with directions get a centre, so an element that has just a thickness is never
  // the nearest one.
  for (const auto& [label, pair] : directions) {
    const auto element = elements.find(label);
    if (element == elements.end() || element->second.empty())
      ORVO_RUNTIME_ERROR("Draping::initialize: draping " + id() + " has a result for element " +
                         std::to_string(label) + ", which has no nodes.");
    Vector3 centre = Vector3::Zero();
    for (const std::uint32_t node : element->second) {
      const auto it = nodes.find(node);
      if (it == nodes.end())
        ORVO_RUNTIME_ERROR("Draping::initialize: draping " + id() + ": element " +
                           std::to_string(label) + " refers to the missing node " +
                           std::to_string(node) + ".");
      centre += it->second;
    }
    labels.push_back(label);
    // The centre is the plain mean of the listed nodes: corners (0,0,0), (2,0,0), (2,2,0), (0,2,0)
    // sum to (4,4,0) and give (1,1,0). The empty-list test above keeps the divisor from being
    // zero.
    centres.push_back(centre / static_cast<double>(element->second.size()));
  }
  // The members change only after every check has passed, so refused input leaves the earlier
  // result usable.
  nodes_ = std::move(nodes);
  elements_ = std::move(elements);
  directions_ = std::move(directions);
  rel_thicknesses_ = std::move(rel_thicknesses);
  flatwrap_nodes_ = std::move(flatwrap_nodes);
  flatwrap_elements_ = std::move(flatwrap_elements);
  result_labels_ = std::move(labels);
  centres_ = PointGrid(centres);
  has_result_ = true;
  status_changed(true);
}

std::uint32_t Draping::nearest_label(const Vector3& point, unsigned dimension,
                                     const char* caller) const {
  if (dimension != 3)
    ORVO_RUNTIME_ERROR(std::string(caller) + ": draping " + id() + " holds 3-D points, not " +
                       std::to_string(dimension) + "-D ones.");
  // Both tests are needed: an initialization with no directions succeeds and sets the flag, yet
  // leaves nothing to search.
  if (!has_result_ || result_labels_.empty())
    ORVO_RUNTIME_ERROR(std::string(caller) + ": draping " + id() + " holds no draping result.");
  // The grid holds the centres in ascending label order, so its tie rule
  // (lower position) is the lower label.
  return result_labels_[centres_.nearest(point)];
}

std::vector<Draping::Vector3> Draping::local_draping_directions(const Vector3& point,
                                                                unsigned dimension) const {
  // The label was taken from the keys of this same map, so at() finds it.
  const auto& pair = directions_.at(nearest_label(point, dimension, "Draping::local_draping_directions"));
  return {pair.first, pair.second};
}

double Draping::local_rel_thickness(const Vector3& point, unsigned dimension) const {
  const std::uint32_t label = nearest_label(point, dimension, "Draping::local_rel_thickness");
  const auto it = rel_thicknesses_.find(label);
  // An element without its own value keeps the nominal thickness.
  return it == rel_thicknesses_.end() ? 1.0 : it->second;
}

}  // namespace tamrel::csm
