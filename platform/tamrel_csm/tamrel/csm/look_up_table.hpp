#pragma once
/// Look-up tables: named columns of values at locations.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tamrel/csm/type_set.hpp"
#include "tamrel/src/named_entity.hpp"

namespace tamrel::csm {

class LookUpTableBase : public tamrel::NamedEntity<entity_base, LookUpTableBase> {
public:
  explicit LookUpTableBase(const std::string& name)
      : tamrel::NamedEntity<entity_base, LookUpTableBase>(name, "", true) {}
  static constexpr bool is(entity_base::id_type id) { return id == 911 || id == 913; }
  static entity_type_set types();
};

/// One-dimensional table: column "Location" holds the abscissae, the other
/// columns one value per location.
class LookUpTable1D : public LookUpTableBase {
public:
  explicit LookUpTable1D(const std::string& name = "LookUpTable1D") : LookUpTableBase(name) {}
  static constexpr entity_base::id_type type() { return entity_base::LOOKUP_TABLE1D; }
  static constexpr bool is(entity_base::id_type id) { return id == entity_base::LOOKUP_TABLE1D; }

  void column(const std::string& name, const std::vector<double>& values);
  std::vector<double> column(const std::string& name) const;

  /// (location, value) pairs of `column_name`, ascending in location; empty
  /// when the column or the locations are missing or their lengths differ.
  std::vector<std::pair<double, double>> sorted_table_data(const std::string& column_name) const;

private:
  std::map<std::string, std::vector<double>> columns_;
};

class LookUpTable3D : public LookUpTableBase {
public:
  explicit LookUpTable3D(const std::string& name = "LookUpTable3D") : LookUpTableBase(name) {}
  static constexpr entity_base::id_type type() { return entity_base::LOOKUP_TABLE3D; }
  static constexpr bool is(entity_base::id_type id) { return id == entity_base::LOOKUP_TABLE3D; }
};

}  // namespace tamrel::csm
