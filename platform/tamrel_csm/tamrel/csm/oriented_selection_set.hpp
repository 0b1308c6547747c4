#pragma once

#include <string>

#include "tamrel/csm/element.hpp"
#include "tamrel/src/named_entity.hpp"

namespace tamrel::csm {

class OrientedSelectionSet : public tamrel::NamedEntity<entity_base, OrientedSelectionSet> {
public:
  explicit OrientedSelectionSet(const std::string& name = "OrientedSelectionSet")
      : tamrel::NamedEntity<entity_base, OrientedSelectionSet>(name, "", true) {}
  static constexpr entity_base::id_type type() { return entity_base::ORIENTED_SELECTION_SET; }
  static constexpr bool is(entity_base::id_type id) {
    return id == entity_base::ORIENTED_SELECTION_SET;
  }
  /// The element types a set may hold: the layered shells.
  static entity_type_set element_types() { return LayeredShell::types(); }
};

}  // namespace tamrel::csm
