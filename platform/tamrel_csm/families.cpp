/*
 * Gives each entity family the set of type ids that belong to it. Each `types()` goes through one
 * template, which hands the family's own `is` predicate to `collect_type_set`, so the set follows
 * from the predicate and there is no second list to keep in step.
 */
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/families.hpp"
#include "tamrel/csm/look_up_table.hpp"
#include "tamrel/csm/sequence_entity.hpp"

namespace tamrel::csm {
namespace {
/// The set is built once per family; callers get their own copy.
template <typename Family>
entity_type_set family_types() {
  // Each instantiation has its own static, filled on the first call; the language makes that
  // initialisation thread-safe. The set is not collected again afterwards, so `is` must give its
  // final answers by then.
  static const entity_type_set ids = collect_type_set(&Family::is);
  return ids;
}
}  // namespace

entity_type_set Element::types() { return family_types<Element>(); }
entity_type_set LayeredElement::types() { return family_types<LayeredElement>(); }
entity_type_set LayeredShell::types() { return family_types<LayeredShell>(); }
entity_type_set LayeredNumIntElement::types() { return family_types<LayeredNumIntElement>(); }
entity_type_set NumIntElement::types() { return family_types<NumIntElement>(); }
entity_type_set NumIntElement3D::types() { return family_types<NumIntElement3D>(); }
entity_type_set InterfaceElement::types() { return family_types<InterfaceElement>(); }
entity_type_set SequenceEntity::types() { return family_types<SequenceEntity>(); }
entity_type_set LookUpTableBase::types() { return family_types<LookUpTableBase>(); }
entity_type_set ElementSelectionRule::types() { return family_types<ElementSelectionRule>(); }
entity_type_set CADComponent::types() { return family_types<CADComponent>(); }
entity_type_set PlotData::types() { return family_types<PlotData>(); }
entity_type_set ContourData::types() { return family_types<ContourData>(); }
entity_type_set VectorData::types() { return family_types<VectorData>(); }

}  // namespace tamrel::csm
