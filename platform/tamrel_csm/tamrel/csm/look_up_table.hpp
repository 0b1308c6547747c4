#pragma once
/// Look-up tables: named scalar and vector columns given at points, read at
/// any point. A 1-D table interpolates along a direction, a 3-D table
/// weights the points around the query point.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "tamrel/csm/entity_property.hpp"
#include "tamrel/csm/point_grid.hpp"
#include "tamrel/csm/type_set.hpp"
#include "tamrel/csm/units.hpp"
#include "tamrel/src/named_entity.hpp"

namespace tamrel::csm {

class LookUpTableBase : public tamrel::NamedEntity<entity_base, LookUpTableBase> {
public:
  using Vector3 = orvo::linalg::Vector3;
  enum column_type { SCALAR = 1, VECTOR = 2 };

  explicit LookUpTableBase(const std::string& name)
      : tamrel::NamedEntity<entity_base, LookUpTableBase>(name, "", true) {}
  static constexpr bool is(entity_base::id_type id) { return id == 911 || id == 913; }
  static entity_type_set types();

  bool active() const { return get_active(); }
  void active(bool v) {
    set_active(v);
    status_changed(true);
  }
  bool lookuptable_uptodate() const { return lookuptable_uptodate_; }
  void lookuptable_uptodate(bool v) { detail::store(*this, lookuptable_uptodate_, v); }

  /// Data columns in the order they were added; the coordinates ("Location")
  /// are not among them.
  std::vector<std::string> column_names() const;
  std::vector<column_type> column_types() const;
  bool has_column(const std::string& name) const { return find(name) != nullptr; }
  /// The column exists and holds values of type `type`.
  bool check_column_type(const std::string& name, column_type type) const {
    const Column* c = find(name);
    return c != nullptr && c->type == type;
  }
  /// Empty when there is no scalar column of that name.
  std::vector<double> scalar_column(const std::string& name) const;
  /// Empty when there is no vector column of that name.
  std::vector<Vector3> vector_column(const std::string& name) const;
  /// Dimension of a column or of "Location"; dimensionless for an unknown name.
  units::dimension_type column_dimension(const std::string& name) const;
  /// Throws `orvo::runtime_error` for a name that is neither a column nor "Location".
  void column_dimension(const std::string& name, units::dimension_type dimension);
  /// Adds or replaces a column of one value per point. Throws
  /// `orvo::runtime_error` naming the table and the column when the length
  /// differs from the number of points; the table is then unchanged.
  void add_column(const std::string& name, const std::vector<double>& values,
                  units::dimension_type dimension = units::DIMENSIONLESS);
  void add_column(const std::string& name, const std::vector<Vector3>& values);
  /// The same, taking the values over; refused values are left as they were.
  void add_column(const std::string& name, std::vector<double>&& values,
                  units::dimension_type dimension = units::DIMENSIONLESS);
  void add_column(const std::string& name, std::vector<Vector3>&& values);
  void remove_column(const std::string& name);

  /// No points.
  bool is_empty() const { return n_points_ == 0; }
  std::size_t n_points() const { return n_points_; }

protected:
  struct Column {
    std::string name;
    column_type type;
    std::vector<double> scalars;
    std::vector<Vector3> vectors;
    units::dimension_type dimension;
  };
  const Column* find(const std::string& name) const;
  void check_length(const std::string& name, std::size_t n) const;
  /// Checks that every column has one value per point (the update's test).
  void check_columns(const char* caller) const;
  std::size_t n_points_ = 0;
  units::dimension_type location_dimension_ = units::LENGTH;

private:
  std::vector<Column> columns_;
  bool lookuptable_uptodate_ = false;
};

/// Values at positions along a line: s = (p - origin) . d / |d|, piecewise
/// linear between the positions, constant beyond the first and the last.
class LookUpTable1D : public LookUpTableBase {
public:
  explicit LookUpTable1D(const std::string& name = "LookUpTable1D") : LookUpTableBase(name) {}
  static constexpr entity_base::id_type type() { return entity_base::LOOKUP_TABLE1D; }
  static constexpr bool is(entity_base::id_type id) { return id == entity_base::LOOKUP_TABLE1D; }

  Vector3 origin() const { return origin_; }
  void origin(const Vector3& v) { detail::store(*this, origin_, v); }
  Vector3 direction() const { return direction_; }
  void direction(const Vector3& v) { detail::store(*this, direction_, v); }

  const std::vector<double>& coordinates() const { return coordinates_; }
  void set_coordinates(const std::vector<double>& values);

  /// Checks the columns and the direction and marks the table up to date.
  /// Throws `orvo::runtime_error` naming the table (and the column); the
  /// flag then stays as it was.
  void update();

  /// (value, found); found is false for a missing or non-scalar column, an
  /// empty table or a zero direction.
  std::pair<double, bool> get_scalar_value(const std::string& column, const Vector3& point) const;
  std::pair<Vector3, bool> get_vec_value(const std::string& column, const Vector3& point) const;
  /// (position, value) pairs of a scalar column, ascending in position; equal
  /// positions keep their order. Empty for a missing column.
  std::vector<std::pair<double, double>> sorted_table_data(const std::string& column) const;

private:
  /// The two points around s (sorted positions) and the weight of the second.
  bool bracket(const Vector3& point, std::size_t& lo, std::size_t& hi, double& t) const;

  Vector3 origin_ = Vector3::Zero();
  Vector3 direction_ = Vector3::UnitX();
  std::vector<double> coordinates_;
  std::vector<std::size_t> order_;  // positions sorted by coordinate, stable
};

/// Values at scattered points: inverse-distance weighting (power 2) of the
/// points within the search radius; an exact hit gives its own row.
class LookUpTable3D : public LookUpTableBase {
public:
  explicit LookUpTable3D(const std::string& name = "LookUpTable3D") : LookUpTableBase(name) {}
  static constexpr entity_base::id_type type() { return entity_base::LOOKUP_TABLE3D; }
  static constexpr bool is(entity_base::id_type id) { return id == entity_base::LOOKUP_TABLE3D; }

  /// Let the table choose its radius instead of `search_radius`: twice the
  /// point spacing when one is known, else the diagonal of the points'
  /// bounding box.
  bool use_default_search_radius() const { return use_default_search_radius_; }
  void use_default_search_radius(bool v) { detail::store(*this, use_default_search_radius_, v); }
  double search_radius() const { return search_radius_; }
  void search_radius(double v) { detail::store(*this, search_radius_, v); }
  /// Fewer points in range than this (at least 1) give no value.
  std::uint32_t num_min_neighbors() const { return num_min_neighbors_; }
  void num_min_neighbors(std::uint32_t v) { detail::store(*this, num_min_neighbors_, v); }

  /// Size of the cells the points were taken from, e.g. the largest element
  /// diameter of a mesh whose element centres and nodes are the points; 0
  /// (unknown) after `set_coordinates`. Only the default radius uses it.
  double point_spacing() const { return point_spacing_; }
  void point_spacing(double v) { detail::store(*this, point_spacing_, v); }
  /// The default radius in point spacings. Every point of a cell then has
  /// all of its cell's points in range, so a query near the points keeps
  /// a handful of neighbours while the cost of a query no longer grows
  /// with the size of the table.
  static constexpr double default_radius_factor = 2.0;

  const std::vector<Vector3>& coordinates() const { return grid_.points(); }
  /// Throws `orvo::runtime_error` naming the point when a coordinate is not
  /// finite; the table is then unchanged.
  void set_coordinates(const std::vector<Vector3>& values);
  /// The same, taking the values over; refused values are left as they were.
  void set_coordinates(std::vector<Vector3>&& values);
  /// The radius that queries use. With default settings a query that finds
  /// too few points within it doubles it until it reaches the diagonal of
  /// the bounding box, so such a query finds a value exactly when the
  /// diagonal would give one.
  double effective_search_radius() const;

  void update();

  std::pair<double, bool> get_scalar_value(const std::string& column, const Vector3& point) const;
  std::pair<Vector3, bool> get_vec_value(const std::string& column, const Vector3& point) const;

private:
  /// Weights of the points in range, summing to 1; false when too few.
  bool weights(const Vector3& point, std::vector<std::pair<std::size_t, double>>& out) const;

  bool use_default_search_radius_ = true;
  double search_radius_ = 0.0;
  /// Throws before anything changes when a point is not finite.
  static void check_finite(const std::vector<Vector3>& values);
  /// Makes the grid's points the table's points.
  void place(PointGrid&& grid);

  std::uint32_t num_min_neighbors_ = 1;
  double diagonal_ = 0.0;
  double point_spacing_ = 0.0;
  /// The points themselves, as the grid holds them: one copy per table.
  PointGrid grid_;
};

}  // namespace tamrel::csm
