#pragma once
/// A draping: the settings of one draping run and, once its result is
/// loaded, the draped fibre and transverse directions and the relative
/// thickness of every draped element, looked up at any point by the element
/// with the nearest centre.

#include <boost/unordered_set.hpp>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "tamrel/csm/entity_base.hpp"
#include "tamrel/csm/entity_property.hpp"
#include "tamrel/csm/point_grid.hpp"
#include "tamrel/src/named_entity.hpp"

namespace tamrel::csm {

class Draping : public tamrel::NamedEntity<entity_base, Draping> {
public:
  using Vector3 = orvo::linalg::Vector3;
  using Vector2 = orvo::linalg::Vector2;
  using node_map = std::map<std::uint32_t, Vector3>;
  using element_map = std::map<std::uint32_t, std::vector<std::uint32_t>>;
  using direction_map = std::map<std::uint32_t, std::pair<Vector3, Vector3>>;
  using value_map = std::map<std::uint32_t, double>;
  using flatwrap_node_map = std::map<std::uint32_t, Vector2>;
  using flatwrap_element_map = std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>>;

  explicit Draping(const std::string& name = "Draping")
      : tamrel::NamedEntity<entity_base, Draping>(name, "", true) {}
  static constexpr entity_base::id_type type() { return entity_base::DRAPING; }
  static constexpr bool is(entity_base::id_type id) { return id == type(); }

  bool active() const { return get_active(); }
  void active(bool v) {
    set_active(v);
    status_changed(true);
  }

  // The six run settings; changing one makes the draping out of date.
  Vector3 seed_point() const { return seed_point_; }
  void seed_point(const Vector3& v) { stale(seed_point_, v); }
  Vector3 draping_direction() const { return draping_direction_; }
  void draping_direction(const Vector3& v) { stale(draping_direction_, v); }
  Vector3 draping_normal() const { return draping_normal_; }
  void draping_normal(const Vector3& v) { stale(draping_normal_, v); }
  Vector3 fiber_direction() const { return fiber_direction_; }
  void fiber_direction(const Vector3& v) { stale(fiber_direction_, v); }
  double mesh_size() const { return mesh_size_; }
  void mesh_size(double v) { stale(mesh_size_, v); }
  /// Degrees.
  double rel_angle() const { return rel_angle_; }
  void rel_angle(double v) { stale(rel_angle_, v); }

  std::vector<double> draping_coefficients() const { return draping_coefficients_; }
  void draping_coefficients(const std::vector<double>& v) { detail::store(*this, draping_coefficients_, v); }
  boost::unordered_set<std::uint64_t> element_set() const { return element_set_; }
  void element_set(const boost::unordered_set<std::uint64_t>& v) { detail::store(*this, element_set_, v); }

  bool draping_uptodate() const { return draping_uptodate_; }
  void draping_uptodate(bool v) { detail::store(*this, draping_uptodate_, v); }

  /// The largest magnitude of a coordinate, direction component or relative
  /// thickness a result may hold: far beyond any model, it keeps the element
  /// centres and the distances to them finite.
  static constexpr double max_value_magnitude = 1e100;

  /// Takes a loaded result: nodes, element node lists, per element its
  /// (fibre, transverse) directions and relative thickness, and the flat
  /// wrap. Throws `orvo::runtime_error` naming the draping when an element
  /// refers to a node that is missing, a direction belongs to no element or
  /// a value is not finite or beyond `max_value_magnitude`; the draping then
  /// keeps its previous result.
  void initialize(node_map nodes, element_map elements, direction_map directions,
                  value_map rel_thicknesses, flatwrap_node_map flatwrap_nodes,
                  flatwrap_element_map flatwrap_elements);
  /// A result is held: `initialize` ran.
  bool has_draping_result() const { return has_result_; }
  std::size_t number_of_draping_elements() const { return result_labels_.size(); }

  /// {fibre, transverse} of the draped element whose centre is nearest to
  /// `point` (the lower label on a tie). `dimension` is the dimension of the
  /// points and must be 3. Throws `orvo::runtime_error` without a result.
  std::vector<Vector3> local_draping_directions(const Vector3& point, unsigned dimension) const;
  /// Relative thickness of that same element.
  double local_rel_thickness(const Vector3& point, unsigned dimension) const;

  const node_map& draping_nodes() const { return nodes_; }
  const element_map& draping_elements() const { return elements_; }
  const direction_map& element_directions() const { return directions_; }
  const value_map& element_rel_thicknesses() const { return rel_thicknesses_; }
  const flatwrap_node_map& flatwrap_nodes() const { return flatwrap_nodes_; }
  const flatwrap_element_map& flatwrap_elements() const { return flatwrap_elements_; }

private:
  template <typename F, typename V>
  void stale(F& field, const V& value) {
    field = value;
    draping_uptodate_ = false;
    status_changed(true);
  }
  std::uint32_t nearest_label(const Vector3& point, unsigned dimension, const char* caller) const;

  Vector3 seed_point_ = Vector3::Zero();
  Vector3 draping_direction_ = Vector3::UnitX();
  Vector3 draping_normal_ = Vector3::UnitZ();
  Vector3 fiber_direction_ = Vector3::UnitX();
  double mesh_size_ = 0.0;
  double rel_angle_ = 0.0;
  std::vector<double> draping_coefficients_ = {0.0, 0.0, 0.0};
  boost::unordered_set<std::uint64_t> element_set_;
  bool draping_uptodate_ = false;

  bool has_result_ = false;
  node_map nodes_;
  element_map elements_;
  direction_map directions_;
  value_map rel_thicknesses_;
  flatwrap_node_map flatwrap_nodes_;
  flatwrap_element_map flatwrap_elements_;
  std::vector<std::uint32_t> result_labels_;  // ascending, one per grid point
  PointGrid centres_;
};

}  // namespace tamrel::csm
