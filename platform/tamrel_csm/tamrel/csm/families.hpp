#pragma once
/// Families of named entities that have no concrete class here yet.

#include <string>

#include "tamrel/csm/type_set.hpp"
#include "tamrel/src/named_entity.hpp"

namespace tamrel::csm {

class ElementSelectionRule : public tamrel::NamedEntity<entity_base, ElementSelectionRule> {
public:
  explicit ElementSelectionRule(const std::string& name)
      : tamrel::NamedEntity<entity_base, ElementSelectionRule>(name, "", true) {}
  static constexpr bool is(entity_base::id_type id) {
    return (id >= 501 && id <= 505) || id == 507 || id == 508;
  }
  static entity_type_set types();
};

class CADComponent : public tamrel::NamedEntity<entity_base, CADComponent> {
public:
  explicit CADComponent(const std::string& name)
      : tamrel::NamedEntity<entity_base, CADComponent>(name, "", true) {}
  static constexpr bool is(entity_base::id_type id) { return id >= 1201 && id <= 1207; }
  static entity_type_set types();
};

class PlotData : public tamrel::NamedEntity<entity_base, PlotData> {
public:
  explicit PlotData(const std::string& name)
      : tamrel::NamedEntity<entity_base, PlotData>(name, "", true) {}
  static constexpr bool is(entity_base::id_type id) {
    return (id >= 1010 && id <= 1014) || (id >= 1016 && id <= 1024) || id == 1026 ||
           id == 1027 || id == 1029 || id == 1031;
  }
  static entity_type_set types();
};

class ContourData : public PlotData {
public:
  using PlotData::PlotData;
  static constexpr bool is(entity_base::id_type id) {
    return (id >= 1010 && id <= 1014) || id == 1016 || id == 1017 || id == 1026 || id == 1027 ||
           id == 1029;
  }
  static entity_type_set types();
};

class VectorData : public PlotData {
public:
  using PlotData::PlotData;
  static constexpr bool is(entity_base::id_type id) { return id >= 1018 && id <= 1024; }
  static entity_type_set types();
};

}  // namespace tamrel::csm
