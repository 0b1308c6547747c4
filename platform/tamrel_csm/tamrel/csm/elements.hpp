#pragma once
/// The concrete element classes, one per element type id. Each is its
/// family with the kind of its id; constructed from the element's label.

#include <cstdint>

#include "tamrel/csm/element.hpp"
#include "tamrel/csm/layered_polyhedron.hpp"

namespace tamrel::csm {

template <typename Family, entity_base::id_type Id>
class ElementOfKind : public Family {
public:
  explicit ElementOfKind(std::uint32_t label = 0) : Family(label, kind()) {}
  static constexpr entity_base::id_type type() { return Id; }
  static constexpr bool is(entity_base::id_type id) { return id == Id; }

private:
  // A mesh makes its elements by the hundred thousand: the kind table's
  // search is made once per class.
  static const ElementKind& kind() {
    static const ElementKind& found = element_kind(Id);
    return found;
  }
};

// clang-format off
class LayeredShell4N : public ElementOfKind<LayeredShell, entity_base::LAYERED_SHELL4N> { public: using ElementOfKind::ElementOfKind; };
class LayeredShell8N : public ElementOfKind<LayeredShell, entity_base::LAYERED_SHELL8N> { public: using ElementOfKind::ElementOfKind; };
// clang-format on
class LayeredShell3N : public ElementOfKind<LayeredShell, entity_base::LAYERED_SHELL3N> {
public:
  using ElementOfKind::ElementOfKind;
  /// Area of the triangle's projection on the x-y plane of its nodes'
  /// coordinates: positive when the nodes turn counter-clockwise about +z,
  /// negative when clockwise. `area` stays unsigned.
  double signed_area(const NodePointers& nodes) const {
    const auto& p0 = nodes.at(0)->coordinates();
    const auto& p1 = nodes.at(1)->coordinates();
    const auto& p2 = nodes.at(2)->coordinates();
    return 0.5 * ((p1.x() - p0.x()) * (p2.y() - p0.y()) - (p1.y() - p0.y()) * (p2.x() - p0.x()));
  }
};
// clang-format off
/// Four-node shell whose results carry a fifth, centre point per position.
class LayeredShell4NQM6 : public ElementOfKind<LayeredShell, entity_base::LAYERED_SHELL4NQM6> { public: using ElementOfKind::ElementOfKind; };
class LayeredShell6N : public ElementOfKind<LayeredShell, entity_base::LAYERED_SHELL6N> { public: using ElementOfKind::ElementOfKind; };

class Tetra4N : public ElementOfKind<NumIntElement3D, entity_base::TETRA4N> { public: using ElementOfKind::ElementOfKind; };
class Tetra10N : public ElementOfKind<NumIntElement3D, entity_base::TETRA10N> { public: using ElementOfKind::ElementOfKind; };
/// Pyramids are collapsed hexahedra: the apex feeds the four top corners.
class Pyramid5N : public ElementOfKind<NumIntElement3D, entity_base::PYRAMID5N> { public: using ElementOfKind::ElementOfKind; };
/// Geometry from the five corners; the mid-side nodes do not bend it.
class Pyramid13N : public ElementOfKind<NumIntElement3D, entity_base::PYRAMID13N> { public: using ElementOfKind::ElementOfKind; };
class Hexa8N : public ElementOfKind<NumIntElement3D, entity_base::HEXA8N> { public: using ElementOfKind::ElementOfKind; };
class Hexa20N : public ElementOfKind<NumIntElement3D, entity_base::HEXA20N> { public: using ElementOfKind::ElementOfKind; };
class Prism6N : public ElementOfKind<NumIntElement3D, entity_base::PRISM6N> { public: using ElementOfKind::ElementOfKind; };
class Prism15N : public ElementOfKind<NumIntElement3D, entity_base::PRISM15N> { public: using ElementOfKind::ElementOfKind; };

class LayeredHexa8N : public ElementOfKind<LayeredNumIntElement, entity_base::LAYERED_HEXA8N> { public: using ElementOfKind::ElementOfKind; };
class LayeredHexa20N : public ElementOfKind<LayeredNumIntElement, entity_base::LAYERED_HEXA20N> { public: using ElementOfKind::ElementOfKind; };
class LayeredPrism6N : public ElementOfKind<LayeredNumIntElement, entity_base::LAYERED_PRISM6N> { public: using ElementOfKind::ElementOfKind; };
class LayeredPrism15N : public ElementOfKind<LayeredNumIntElement, entity_base::LAYERED_PRISM15N> { public: using ElementOfKind::ElementOfKind; };

class InterfaceElement6N : public ElementOfKind<InterfaceElement, entity_base::INTERFACE_ELEMENT6N> { public: using ElementOfKind::ElementOfKind; };
class InterfaceElement8N : public ElementOfKind<InterfaceElement, entity_base::INTERFACE_ELEMENT8N> { public: using ElementOfKind::ElementOfKind; };
class InterfaceElement12N : public ElementOfKind<InterfaceElement, entity_base::INTERFACE_ELEMENT12N> { public: using ElementOfKind::ElementOfKind; };
class InterfaceElement16N : public ElementOfKind<InterfaceElement, entity_base::INTERFACE_ELEMENT16N> { public: using ElementOfKind::ElementOfKind; };
// clang-format on

}  // namespace tamrel::csm
