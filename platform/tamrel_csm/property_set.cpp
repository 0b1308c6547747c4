/*
 * Holds a table of material values over field variables and answers queries at an environment
 * point. Filling the table replaces variables, bounds, defaults and rows together and renews the
 * change stamp. A query by name first finds the column, then either reads the only row directly or
 * goes through interpolate, which clamps the point and picks one of three schemes: nearest row,
 * piecewise linear or inverse distance. The position of a name in value_names_ is also its
 * position in each row, and the queries rely on that.
 */
#include "tamrel/csm/property_set.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numeric>

#include "orvo_utils/src/assertion.hpp"

namespace tamrel::csm {

std::uint64_t PropertySet::change_stamp::next() noexcept {
  // Shared by every set on every thread: a number is handed out once.
  static std::atomic<std::uint64_t> last{0};
  // fetch_add returns the previous count, so the first number handed out is 1. Relaxed order is
  // enough, since the atomic increment alone keeps the numbers distinct.
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

PropertySet::PropertySet(const std::string& label, const std::vector<std::string>& value_names)
    : label_(label), value_names_(value_names) {}

// Takes the table by columns and stores it by rows. All size checks come before the first member
// is changed, so a rejected table does not mix with the one already held.
void PropertySet::set(const std::vector<std::string>& variable_names,
                      const std::vector<std::vector<double>>& variable_values,
                      const std::vector<std::pair<double, double>>& bounds,
                      const std::vector<double>& defaults,
                      const std::vector<std::vector<double>>& columns,
                      const std::string& algorithm, bool cached, bool normalized, bool) {
  const std::size_t n_vars = variable_names.size();
  auto fail = [&](const std::string& what) {
    ORVO_RUNTIME_ERROR("PropertySet::set: " + label_ + ": " + what);
  };
  if (variable_values.size() != n_vars || bounds.size() != n_vars || defaults.size() != n_vars)
    fail("the field variables need one value list, one bound pair and one default each (" +
         std::to_string(n_vars) + " names, " + std::to_string(variable_values.size()) +
         " value lists, " + std::to_string(bounds.size()) + " bounds, " +
         std::to_string(defaults.size()) + " defaults).");
  if (columns.size() != value_names_.size())
    fail(std::to_string(columns.size()) + " columns given for " +
         std::to_string(value_names_.size()) + " values.");
  const std::size_t n_rows = columns.empty() ? 0 : columns.front().size();
  // This also turns down a set without value names, since it has no column to count rows in.
  if (n_rows == 0) fail("the table has no rows.");
  for (std::size_t c = 0; c < columns.size(); ++c)
    if (columns[c].size() != n_rows)
      fail("column " + value_names_[c] + " has " + std::to_string(columns[c].size()) +
           " values, expected " + std::to_string(n_rows) + ".");
  for (std::size_t v = 0; v < n_vars; ++v)
    if (variable_values[v].size() != n_rows)
      fail("field variable " + variable_names[v] + " has " +
           std::to_string(variable_values[v].size()) + " values, expected " +
           std::to_string(n_rows) + ".");

  // The table is transposed into a local first: the value at columns[2][5] ends up at rows[5][2].
  // A query can then return or blend whole rows.
  std::vector<std::vector<double>> rows(n_rows, std::vector<double>(columns.size()));
  for (std::size_t c = 0; c < columns.size(); ++c)
    for (std::size_t r = 0; r < n_rows; ++r) rows[r][c] = columns[c][r];
  stamp_.renew();
  variable_names_ = variable_names;
  variable_values_ = variable_values;
  bounds_ = bounds;
  defaults_ = defaults;
  rows_ = std::move(rows);
  algorithm_ = algorithm;
  cached_ = cached;
  normalized_ = normalized;
}

// Leaves one row and no field variables, so a query gives this row whatever the environment point.
// Algorithm and flags keep their former values.
void PropertySet::set_const(const std::vector<double>& row) {
  if (row.size() != value_names_.size())
    ORVO_RUNTIME_ERROR("PropertySet::set_const: " + label_ + ": " + std::to_string(row.size()) +
                       " values given for " + std::to_string(value_names_.size()) + " names.");
  stamp_.renew();
  variable_names_.clear();
  variable_values_.clear();
  bounds_.clear();
  defaults_.clear();
  rows_.assign(1, row);
}

// A key that is absent and a key stored with an empty text give the same result.
std::string PropertySet::get_string_property(const std::string& key) const {
  const auto it = string_properties_.find(key);
  return it == string_properties_.end() ? std::string() : it->second;
}

PropertySet::gil_data PropertySet::get_gil() const {
  return gil_data{variable_names_, value_names_, rows_};
}

// Each row must have one value per name, otherwise an index from value_index could run past the
// end of a row.
bool PropertySet::is_set_and_ready() const {
  if (rows_.empty()) return false;
  return std::all_of(rows_.begin(), rows_.end(),
                     [&](const std::vector<double>& r) { return r.size() == value_names_.size(); });
}

bool PropertySet::depends_on(const std::string& variable) const {
  return std::find(variable_names_.begin(), variable_names_.end(), variable) !=
         variable_names_.end();
}

std::size_t PropertySet::value_index(const std::string& name) const {
  const auto it = std::find(value_names_.begin(), value_names_.end(), name);
  if (it == value_names_.end())
    ORVO_RUNTIME_ERROR("PropertySet::query: " + label_ + " has no value named " + name + ".");
  return static_cast<std::size_t>(it - value_names_.begin());
}

// With an empty point each field variable takes its default.
double PropertySet::query(const std::string& name) const { return query(environment_point(), name); }

double PropertySet::query(const environment_point& point, const std::string& name) const {
  // The name is resolved before the table is looked at, so an unknown name is reported even when
  // no rows are set.
  const std::size_t index = value_index(name);
  // Reading the one value here spares the copy of the whole row that interpolate would return. An
  // unset table skips this line and is reported there.
  if (is_set_and_ready() && (is_constant() || rows_.size() == 1)) return rows_.front()[index];
  return interpolate(point)[index];
}

void PropertySet::query(const environment_point& point, std::vector<double>& values) const {
  values = interpolate(point);
}

environment_point PropertySet::to_map(const environment_data& point) {
  // Names and values are paired by position, so lists of different length cannot be matched.
  if (point.first.size() != point.second.size())
    ORVO_RUNTIME_ERROR("PropertySet::query: environment point of " +
                       std::to_string(point.first.size()) + " names and " +
                       std::to_string(point.second.size()) + " values.");
  environment_point map;
  for (std::size_t k = 0; k < point.first.size(); ++k) map.emplace(point.first[k], point.second[k]);
  return map;
}

void PropertySet::query(const environment_data& point, std::vector<double>& values) const {
  if (is_set_and_ready() && (is_constant() || rows_.size() == 1)) {
    // The failure criteria query constant limits once per point: no map, no
    // fresh vector.
    values.assign(rows_.front().begin(), rows_.front().end());
    return;
  }
  values = interpolate(to_map(point));
}

double PropertySet::query(const environment_data& point, const std::string& name) const {
  const std::size_t index = value_index(name);
  if (is_set_and_ready() && (is_constant() || rows_.size() == 1)) return rows_.front()[index];
  return interpolate(to_map(point))[index];
}

// Returns a whole row of values in the order of value_names_. The point may lack variables or
// carry extra ones: missing ones take their default and extra ones are ignored.
std::vector<double> PropertySet::interpolate(const environment_point& point) const {
  if (!is_set_and_ready())
    ORVO_RUNTIME_ERROR("PropertySet::query: " + label_ + " is not set.");
  if (is_constant() || rows_.size() == 1) return rows_.front();

  const std::size_t n_vars = variable_names_.size();
  std::vector<double> at(n_vars);
  for (std::size_t v = 0; v < n_vars; ++v) {
    const auto it = point.find(variable_names_[v]);
    const double raw = it == point.end() ? defaults_[v] : it->second;
    // The bounds may come in either order, while clamp needs the lower one first. Bounds {100, 20}
    // with a value of 150 give 100. Defaults are clamped too, so nothing is extrapolated beyond
    // the bounds.
    at[v] = std::clamp(raw, std::min(bounds_[v].first, bounds_[v].second),
                       std::max(bounds_[v].first, bounds_[v].second));
  }

  // Any other algorithm name leads to the linear scheme for one variable and to the weighted one
  // for several.
  const bool nearest = algorithm_ == "Nearest Neighbor";
  // Coordinates are compared relative to each variable's range, so that a
  // temperature in kelvin does not outweigh a degradation factor.
  auto scale = [&](std::size_t v) {
    // A variable whose bounds coincide has no range to divide by, so its differences count
    // unscaled. With bounds 0 and 200, a difference of 50 counts as 0.25.
    const double width = std::abs(bounds_[v].second - bounds_[v].first);
    return width > 0.0 ? width : 1.0;
  };
  auto distance2 = [&](std::size_t r) {
    double d2 = 0.0;
    for (std::size_t v = 0; v < n_vars; ++v) {
      const double d = (variable_values_[v][r] - at[v]) / scale(v);
      d2 += d * d;
    }
    return d2;
  };

  if (nearest) {
    std::size_t best = 0;
    double best_d2 = std::numeric_limits<double>::infinity();
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      const double d2 = distance2(r);
      // The strict comparison keeps the earlier row when two are equally near.
      if (d2 < best_d2) {
        best_d2 = d2;
        best = r;
      }
    }
    return rows_[best];
  }

  if (n_vars == 1) {
    // Piecewise linear over the rows sorted by the variable; constant beyond.
    std::vector<std::size_t> order(rows_.size());
    std::iota(order.begin(), order.end(), 0);
    const auto& x = variable_values_[0];
    // Only indices are sorted, so rows and variable values stay matched. The stable sort keeps
    // rows with equal x in table order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return x[a] < x[b]; });
    if (at[0] <= x[order.front()]) return rows_[order.front()];
    if (at[0] >= x[order.back()]) return rows_[order.back()];
    // The first row at or above the point closes the interval. With x of 20 and 100 and a point at
    // 40, t is 0.25, so values 200 and 160 give 190. If x repeats inside the table, a point
    // exactly on it gets the first of those rows.
    for (std::size_t k = 1; k < order.size(); ++k) {
      const std::size_t lo = order[k - 1], hi = order[k];
      if (at[0] > x[hi]) continue;
      const double span = x[hi] - x[lo];
      const double t = span > 0.0 ? (at[0] - x[lo]) / span : 0.0;
      std::vector<double> result(value_names_.size());
      for (std::size_t c = 0; c < result.size(); ++c)
        result[c] = rows_[lo][c] + t * (rows_[hi][c] - rows_[lo][c]);
      return result;
    }
    return rows_[order.back()];
  }

  // Several variables: inverse-distance weighting (power 2), exact at rows.
  std::vector<double> result(value_names_.size(), 0.0);
  double weight_sum = 0.0;
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    const double d2 = distance2(r);
    // Returning here avoids a division by zero; with repeated coordinates the first such row wins.
    if (d2 == 0.0) return rows_[r];
    const double w = 1.0 / d2;
    weight_sum += w;
    for (std::size_t c = 0; c < result.size(); ++c) result[c] += w * rows_[r][c];
  }
  // Dividing by the weight sum makes it a true average: squared distances 0.25 and 1 give weights
  // 4 and 1, so values 10 and 20 become 60 / 5 = 12.
  for (double& value : result) value /= weight_sum;
  return result;
}

}  // namespace tamrel::csm
