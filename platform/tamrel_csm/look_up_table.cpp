/*
 * Keeps named scalar and vector columns beside a set of points and, for points placed along one
 * direction, interpolates the columns linearly. Coordinates come first, because they set the point
 * count that each added column is checked against. Changes report status_changed(true), and
 * update() checks the whole table again before marking it up to date. A read finds the column by
 * name, projects the query point onto the direction, brackets it between two rows and blends them.
 * Reads answer a missing column with an empty result or a false flag, while setting the dimension
 * of one is an error.
 */
#include "tamrel/csm/look_up_table.hpp"

#include <algorithm>
#include <numeric>
#include <utility>

#include "orvo_utils/src/assertion.hpp"

namespace tamrel::csm {

std::vector<std::string> LookUpTableBase::column_names() const {
  std::vector<std::string> names;
  for (const Column& c : columns_) names.push_back(c.name);
  return names;
}

std::vector<LookUpTableBase::column_type> LookUpTableBase::column_types() const {
  std::vector<column_type> types;
  for (const Column& c : columns_) types.push_back(c.type);
  return types;
}

// Linear scan that gives null for an unknown name. The pointer leads into columns_, so don't hold
// it across add_column or remove_column.
const LookUpTableBase::Column* LookUpTableBase::find(const std::string& name) const {
  for (const Column& c : columns_)
    if (c.name == name) return &c;
  return nullptr;
}

// An unknown name and a column of vectors both give an empty vector, so the caller can't tell the
// two apart from the result.
std::vector<double> LookUpTableBase::scalar_column(const std::string& name) const {
  const Column* c = find(name);
  return c && c->type == SCALAR ? c->scalars : std::vector<double>();
}

std::vector<orvo::linalg::Vector3> LookUpTableBase::vector_column(const std::string& name) const {
  const Column* c = find(name);
  return c && c->type == VECTOR ? c->vectors : std::vector<Vector3>();
}

// "Location" stands for the coordinates, which live outside columns_, and is tested first, so it
// hides a column of the same name. An unknown name reads as DIMENSIONLESS.
units::dimension_type LookUpTableBase::column_dimension(const std::string& name) const {
  if (name == "Location") return location_dimension_;
  const Column* c = find(name);
  return c ? c->dimension : units::DIMENSIONLESS;
}

void LookUpTableBase::column_dimension(const std::string& name, units::dimension_type dimension) {
  if (name == "Location") {
    detail::store(*this, location_dimension_, dimension);
    return;
  }
  // Casting away const is allowed because this method is non-const and so owns a modifiable
  // column; it lets both accessors share find().
  Column* c = const_cast<Column*>(find(name));
  if (!c)
    ORVO_RUNTIME_ERROR("LookUpTable " + id() + ": no column " + name + " to set the dimension of.");
  detail::store(*this, c->dimension, dimension);
}

void LookUpTableBase::check_length(const std::string& name, std::size_t n) const {
  if (n != n_points_)
    ORVO_RUNTIME_ERROR("LookUpTable " + id() + ": column " + name + " has " + std::to_string(n) +
                       " values for " + std::to_string(n_points_) + " points.");
}

// A column of the same name is replaced, which keeps names unique but moves the column to the end
// of the order. The length is checked before the removal, so a rejected call leaves the old column
// in place.
void LookUpTableBase::add_column(const std::string& name, const std::vector<double>& values,
                                 units::dimension_type dimension) {
  check_length(name, values.size());
  remove_column(name);
  columns_.push_back(Column{name, SCALAR, values, {}, dimension});
  status_changed(true);
}

void LookUpTableBase::add_column(const std::string& name, const std::vector<Vector3>& values) {
  check_length(name, values.size());
  remove_column(name);
  columns_.push_back(Column{name, VECTOR, {}, values, units::DIMENSIONLESS});
  status_changed(true);
}

// Takes over the caller's buffer instead of copying it. The move comes after the length check, so
// a rejected call leaves the caller's vector intact.
void LookUpTableBase::add_column(const std::string& name, std::vector<double>&& values,
                                 units::dimension_type dimension) {
  check_length(name, values.size());
  remove_column(name);
  columns_.push_back(Column{name, SCALAR, std::move(values), {}, dimension});
  status_changed(true);
}

void LookUpTableBase::add_column(const std::string& name, std::vector<Vector3>&& values) {
  check_length(name, values.size());
  remove_column(name);
  columns_.push_back(Column{name, VECTOR, {}, std::move(values), units::DIMENSIONLESS});
  status_changed(true);
}

void LookUpTableBase::remove_column(const std::string& name) {
  const auto it = std::find_if(columns_.begin(), columns_.end(),
                               [&](const Column& c) { return c.name == name; });
  // add_column counts on an unknown name being accepted quietly here, as it calls this for new
  // names too.
  if (it == columns_.end()) return;
  columns_.erase(it);
  status_changed(true);
}

// add_column has already checked lengths, but set_coordinates can change n_points_ afterwards
// without touching the columns. Five points with a five-value column, then four new coordinates,
// are caught here.
void LookUpTableBase::check_columns(const char* caller) const {
  if (n_points_ == 0) ORVO_RUNTIME_ERROR(std::string(caller) + ": LookUpTable " + id() + " has no points.");
  for (const Column& c : columns_) {
    const std::size_t n = c.type == SCALAR ? c.scalars.size() : c.vectors.size();
    if (n != n_points_)
      ORVO_RUNTIME_ERROR(std::string(caller) + ": LookUpTable " + id() + ": column " + c.name +
                         " has " + std::to_string(n) + " values for " + std::to_string(n_points_) +
                         " points.");
  }
}

void LookUpTable1D::set_coordinates(const std::vector<double>& values) {
  // Sorts row numbers instead of the values, so columns can stay in the caller's row order.
  // Coordinates {3, 1, 2} give the order {1, 2, 0}; equal coordinates keep their input order.
  std::vector<std::size_t> order(values.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });
  coordinates_ = values;
  order_ = std::move(order);
  n_points_ = values.size();
  status_changed(true);
}

void LookUpTable1D::update() {
  check_columns("LookUpTable1D::update");
  if (direction_.norm() == 0.0)
    ORVO_RUNTIME_ERROR("LookUpTable1D::update: LookUpTable " + id() + " has a zero direction.");
  lookuptable_uptodate(true);
}

// Gives lo and hi as row numbers in the caller's order, not sorted positions. With coordinates {3,
// 1, 2} and a projection s = 1.5, lo is row 1, hi is row 2 and t is 0.5.
bool LookUpTable1D::bracket(const Vector3& point, std::size_t& lo, std::size_t& hi, double& t) const {
  const double length = direction_.norm();
  if (order_.empty() || !(length > 0.0)) return false;
  const double s = (point - origin_).dot(direction_) / length;
  const auto& x = coordinates_;
  // First sorted position whose coordinate exceeds s.
  const auto upper = std::upper_bound(order_.begin(), order_.end(), s,
                                      [&](double value, std::size_t i) { return value < x[i]; });
  // Queries before the first or past the last coordinate take the end row's value; nothing is
  // extrapolated.
  if (upper == order_.begin()) {
    lo = hi = order_.front();
    t = 0.0;
  } else if (upper == order_.end()) {
    lo = hi = order_.back();
    t = 0.0;
  } else {
    // Among equal coordinates lo is the last one in sorted order, so at a jump in the table the
    // later row supplies the value.
    lo = *(upper - 1);
    hi = *upper;
    const double span = x[hi] - x[lo];
    t = span > 0.0 ? (s - x[lo]) / span : 0.0;
  }
  return true;
}

std::pair<double, bool> LookUpTable1D::get_scalar_value(const std::string& column,
                                                        const Vector3& point) const {
  const Column* c = find(column);
  std::size_t lo = 0, hi = 0;
  double t = 0.0;
  // The size test keeps a column left over from an earlier point count from being indexed with the
  // new row numbers.
  if (!c || c->type != SCALAR || c->scalars.size() != n_points_ || !bracket(point, lo, hi, t))
    return {0.0, false};
  return {c->scalars[lo] + t * (c->scalars[hi] - c->scalars[lo]), true};
}

std::pair<orvo::linalg::Vector3, bool> LookUpTable1D::get_vec_value(const std::string& column,
                                                                    const Vector3& point) const {
  const Column* c = find(column);
  std::size_t lo = 0, hi = 0;
  double t = 0.0;
  if (!c || c->type != VECTOR || c->vectors.size() != n_points_ || !bracket(point, lo, hi, t))
    return {Vector3::Zero(), false};
  // Blends component by component without restoring length: halfway between two perpendicular unit
  // vectors the result is about 0.707 long.
  const Vector3 value = c->vectors[lo] + t * (c->vectors[hi] - c->vectors[lo]);
  return {value, true};
}

std::vector<std::pair<double, double>> LookUpTable1D::sorted_table_data(
    const std::string& column) const {
  std::vector<std::pair<double, double>> data;
  const Column* c = find(column);
  if (!c || c->type != SCALAR || c->scalars.size() != n_points_) return data;
  data.reserve(order_.size());
  for (const std::size_t i : order_) data.emplace_back(coordinates_[i], c->scalars[i]);
  return data;
}

}  // namespace tamrel::csm
