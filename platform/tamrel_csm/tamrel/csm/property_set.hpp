#pragma once
/// One kind of material data (elasticity, strength limits ...): named values,
/// either one constant row or a table over field variables (temperature,
/// degradation ...) that is interpolated at an environment point.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tamrel/csm/unit_system.hpp"

namespace tamrel::csm {

/// Field-variable name -> value at which a property set is read.
using environment_point = std::map<std::string, double>;

/// The same as two parallel lists, names and values, as the failure criteria
/// build it per ply and point.
using environment_data = std::pair<std::vector<std::string>, std::vector<double>>;

class PropertySet {
public:
  /// Names and rows of the set's data; row 0 is the current row.
  struct gil_data {
    std::vector<std::string> variable_names;
    std::vector<std::string> value_names;
    std::vector<std::vector<double>> rows;
  };

  /// A set of the given value names, not yet set. `label` names the set in
  /// messages ("Engineering Constants of Material.1").
  PropertySet(const std::string& label, const std::vector<std::string>& value_names);

  /// Stores a table: per field variable its name, one value per row, its
  /// (lower, upper) bounds and its default; per value name one column of one
  /// value per row; the interpolation algorithm name ("Nearest Neighbor"
  /// picks the nearest row, anything else interpolates) and two flags that
  /// are kept but change nothing here. Throws `orvo::runtime_error` naming
  /// the set and the offending list when the lists do not fit; the set is then
  /// unchanged.
  void set(const std::vector<std::string>& variable_names,
           const std::vector<std::vector<double>>& variable_values,
           const std::vector<std::pair<double, double>>& bounds,
           const std::vector<double>& defaults, const std::vector<std::vector<double>>& columns,
           const std::string& algorithm, bool cached, bool normalized, bool extrapolate = true);
  /// Stores one constant row, one value per value name (same error rule).
  void set_const(const std::vector<double>& row);

  void field_units(const std::map<std::string, Unit>& units) {
    stamp_.renew();
    field_units_ = units;
  }
  const std::map<std::string, Unit>& field_units() const { return field_units_; }
  void set_string_property(const std::string& key, const std::string& value) {
    stamp_.renew();
    string_properties_[key] = value;
  }

  /// A number naming what the set holds now: no other set ever had it, and
  /// this one loses it at its next change (every call above that stores
  /// anything, and every copy or move into or out of it, takes a fresh
  /// one). A reader that kept what it worked out from the set knows, by
  /// comparing one number, that the set still holds what it read.
  std::uint64_t stamp() const { return stamp_.value; }
  /// Empty when the key was never set.
  std::string get_string_property(const std::string& key) const;

  gil_data get_gil() const;
  const std::vector<std::string>& value_names() const { return value_names_; }
  const std::vector<std::string>& variable_names() const { return variable_names_; }
  const std::string& algorithm() const { return algorithm_; }

  bool is_set() const { return !rows_.empty(); }
  /// No field variables: every query gives row 0.
  bool is_constant() const { return variable_names_.empty(); }
  bool is_set_and_ready() const;
  bool depends_on(const std::string& variable) const;

  /// `name` at the field variables' defaults.
  double query(const std::string& name) const;
  /// `name` at `point`: variables the set does not have are ignored, missing
  /// ones take their defaults, every value is clamped to its bounds. Throws
  /// `orvo::runtime_error` for an unknown name or a set that is not ready.
  double query(const environment_point& point, const std::string& name) const;
  /// Every value, in the order of the value names.
  void query(const environment_point& point, std::vector<double>& values) const;
  /// The same at an environment point given as lists. A constant set copies
  /// its row into `values` without allocating once `values` has the room, so
  /// the failure criteria can call it per point. A name without a value
  /// (lists of unequal length) raises `orvo::runtime_error`.
  void query(const environment_data& point, std::vector<double>& values) const;
  double query(const environment_data& point, const std::string& name) const;

private:
  /// Fresh on construction and on every copy or move, on both sides of a
  /// move, so that the set's defaulted copies and moves renew it too.
  struct change_stamp {
    std::uint64_t value = next();
    change_stamp() = default;
    change_stamp(const change_stamp&) : value(next()) {}
    change_stamp(change_stamp&& from) noexcept : value(next()) { from.renew(); }
    change_stamp& operator=(const change_stamp&) {
      renew();
      return *this;
    }
    change_stamp& operator=(change_stamp&& from) noexcept {
      renew();
      from.renew();
      return *this;
    }
    ~change_stamp() = default;
    void renew() { value = next(); }
    static std::uint64_t next() noexcept;
  };

  static environment_point to_map(const environment_data& point);
  std::vector<double> interpolate(const environment_point& point) const;
  std::size_t value_index(const std::string& name) const;

  std::string label_;
  std::vector<std::string> value_names_;
  std::vector<std::string> variable_names_;
  std::vector<std::vector<double>> variable_values_;  // per variable, one per row
  std::vector<std::pair<double, double>> bounds_;
  std::vector<double> defaults_;
  std::vector<std::vector<double>> rows_;  // per row, one per value name
  std::string algorithm_;
  bool cached_ = false;
  bool normalized_ = false;
  std::map<std::string, Unit> field_units_;
  std::map<std::string, std::string> string_properties_;
  change_stamp stamp_;
};

}  // namespace tamrel::csm
