#include "tamrel/src/csm/solid_model/solid_model_entities.hpp"

namespace tamrel::csm::solid_model {

SolidModelBase::SolidModelBase(const std::string& name)
    : tamrel::NamedEntity<entity_base, SolidModelBase>(name, "", true) {}

entity_type_set SolidModelBase::types() {
  static const entity_type_set ids = collect_type_set(&SolidModelBase::is);
  return ids;
}

void SolidModelBase::elements_uptodate(bool value) {
  elements_uptodate_ = value;
  status_changed(true);
}
void SolidModelBase::solids_uptodate(bool value) {
  solids_uptodate_ = value;
  status_changed(true);
}
void SolidModelBase::numbering_uptodate(bool value) {
  numbering_uptodate_ = value;
  status_changed(true);
}
void SolidModelBase::export_uptodate(bool value) {
  export_uptodate_ = value;
  status_changed(true);
}
void SolidModelBase::transfer_all_sets(bool value) {
  transfer_all_sets_ = value;
  solids_uptodate(false);
}

entity_base::status_type SolidModelBase::status() const {
  return elements_uptodate_ && solids_uptodate_ && numbering_uptodate_ && export_uptodate_
             ? entity_base::UPTODATE
             : entity_base::NOT_UPTODATE;
}

}  // namespace tamrel::csm::solid_model
