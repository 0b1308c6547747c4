#pragma once
/// Element families. Concrete element classes derive from exactly one leaf
/// family, so a static cast from `entity_base` to any family they belong to
/// is valid.

#include "tamrel/csm/indexed_entity.hpp"
#include "tamrel/csm/type_set.hpp"

namespace tamrel::csm {

class Element : public tamrel::IndexedEntity<entity_base> {
public:
  using tamrel::IndexedEntity<entity_base>::IndexedEntity;
  static constexpr bool is(entity_base::id_type id) {
    return (id >= 123 && id <= 126) || id == 128 || (id >= 131 && id <= 134) ||
           (id >= 141 && id <= 144) || (id >= 161 && id <= 164) || (id >= 180 && id <= 183) ||
           id == 190;
  }
  static entity_type_set types();
};

class LayeredElement : public Element {
public:
  using Element::Element;
  static constexpr bool is(entity_base::id_type id) {
    return (id >= 123 && id <= 126) || id == 128 || (id >= 161 && id <= 164) || id == 190;
  }
  static entity_type_set types();
};

class LayeredShell : public LayeredElement {
public:
  using LayeredElement::LayeredElement;
  static constexpr bool is(entity_base::id_type id) {
    return (id >= 123 && id <= 126) || id == 128;
  }
  static entity_type_set types();
};

class LayeredNumIntElement : public LayeredElement {
public:
  using LayeredElement::LayeredElement;
  static constexpr bool is(entity_base::id_type id) {
    return (id >= 161 && id <= 164) || id == 190;
  }
  static entity_type_set types();
};

/// Homogeneous solid elements: one material, no laminate.
class NumIntElement : public Element {
public:
  using Element::Element;
  static constexpr bool is(entity_base::id_type id) {
    return (id >= 131 && id <= 134) || (id >= 141 && id <= 144);
  }
  static entity_type_set types();
};

class NumIntElement3D : public NumIntElement {
public:
  using NumIntElement::NumIntElement;
  static constexpr bool is(entity_base::id_type id) { return NumIntElement::is(id); }
  static entity_type_set types();
};

class InterfaceElement : public Element {
public:
  using Element::Element;
  static constexpr bool is(entity_base::id_type id) { return id >= 180 && id <= 183; }
  static entity_type_set types();
};

}  // namespace tamrel::csm
