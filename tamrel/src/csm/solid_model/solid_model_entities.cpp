/*
 * Holds the settings, the stage flags and the named result sets of a solid model. A setter stores
 * its value and then usually clears the flag of the stage that depends on it, through the stale_
 * helpers of the base class; a few options only mark the entity as changed. The four flags are
 * independent, so clearing one leaves the later stages' flags as they were, and status() combines
 * them on demand. The node, element and skin sets are filled by name, trimmed and validated, and
 * then emptied together before a new generation.
 */
#include "tamrel/src/csm/solid_model/solid_model_entities.hpp"

#include <algorithm>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"

namespace tamrel::csm::solid_model {
namespace {

/// Stores `value` when it differs; reports whether it did.
template <typename T>
bool changed(T& field, const T& value) {
  // Plain equality decides, with no tolerance for floating-point fields, and an equal value leaves
  // the caller's stage flags untouched.
  if (field == value) return false;
  field = value;
  return true;
}

}  // namespace

// Filled during static initialization, so is() and types() must not be called from static
// initializers of other translation units that may run earlier.
const entity_type_set SolidModelBase::id_types__ = SolidModelBase::initialize_id_types();

entity_type_set SolidModelBase::initialize_id_types() {
  // The set holds the derived type's id too, so a SolidModel also passes checks against
  // SolidModelBase; SolidModel::is accepts its own id alone.
  return entity_type_set{entity_base::SOLID_MODEL, entity_base::SOLID_MODEL_BASE_322};
}

SolidModelBase::SolidModelBase(const std::string& name)
    : tamrel::NamedEntity<entity_base, SolidModelBase>(name, "", true) {}

bool SolidModelBase::is(entity_base::id_type id) { return id_types__.count(id) != 0; }
entity_type_set SolidModelBase::types() { return id_types__; }

void SolidModelBase::active(bool v) {
  // Setting the current state again must not cost a full update, so it returns before any flag is
  // cleared.
  if (get_active() == v) return;
  set_active(v);
  elements_uptodate_ = solids_uptodate_ = numbering_uptodate_ = export_uptodate_ = false;
  status_changed(true);
}

// The stage flag setters mark the entity as changed even when the value stays the same.
// base::update_shell_elements returns at once while this flag is true, so clear it to have the
// sets read again.
void SolidModelBase::elements_uptodate(bool v) {
  elements_uptodate_ = v;
  status_changed(true);
}
void SolidModelBase::solids_uptodate(bool v) {
  solids_uptodate_ = v;
  status_changed(true);
}
void SolidModelBase::numbering_uptodate(bool v) {
  numbering_uptodate_ = v;
  status_changed(true);
}
void SolidModelBase::export_uptodate(bool v) {
  export_uptodate_ = v;
  status_changed(true);
}

// Makes the solids stale even when the offset is the same, unlike the setters that go through
// changed().
void SolidModelBase::offset(offset_type v) {
  offset_ = v;
  stale_solids();
}
std::int16_t SolidModelBase::offset_int() const { return low_16_bits(offset_); }
// The enum has a fixed 32-bit underlying type, so the cast is defined for every 16-bit value: 1
// becomes MIDDLE.
void SolidModelBase::offset_int(std::int16_t v) { offset(static_cast<offset_type>(std::int32_t(v))); }

void SolidModelBase::element_index(std::uint32_t v) {
  // On a new model the start value is 1, so passing 1 does nothing, while passing 1000 clears the
  // numbering flag and leaves the solids valid.
  if (changed(element_index_, v)) stale_numbering();
}
void SolidModelBase::node_index(std::uint32_t v) {
  if (changed(node_index_, v)) stale_numbering();
}
void SolidModelBase::section_index(std::uint32_t v) {
  if (changed(section_index_, v)) stale_numbering();
}
void SolidModelBase::material_index(std::uint32_t v) {
  if (changed(material_index_, v)) stale_numbering();
}
void SolidModelBase::coordinate_system_index(std::uint32_t v) {
  if (changed(coordinate_system_index_, v)) stale_numbering();
}
void SolidModelBase::use_default_element_index(bool v) {
  if (changed(use_default_element_index_, v)) stale_numbering();
}
void SolidModelBase::use_default_node_index(bool v) {
  if (changed(use_default_node_index_, v)) stale_numbering();
}
void SolidModelBase::use_default_section_index(bool v) {
  if (changed(use_default_section_index_, v)) stale_numbering();
}
void SolidModelBase::use_default_material_index(bool v) {
  if (changed(use_default_material_index_, v)) stale_numbering();
}
void SolidModelBase::use_default_coordinate_system_index(bool v) {
  if (changed(use_default_coordinate_system_index_, v)) stale_numbering();
}

void SolidModelBase::write_degenerated_elements(bool v) {
  // Clears no stage flag, so the result of status() stays as it was; the entity is only marked as
  // changed.
  if (changed(write_degenerated_elements_, v)) status_changed(true);
}
void SolidModelBase::use_solsh_elements(bool v) {
  if (changed(use_solsh_elements_, v)) status_changed(true);
}
void SolidModelBase::use_solid_model_prefix(bool v) {
  if (changed(use_solid_model_prefix_, v)) status_changed(true);
}
void SolidModelBase::disable_numbering_updates(bool v) {
  if (!changed(disable_numbering_updates_, v)) return;
  stale_numbering();
  // Switching in either direction makes the numbering stale, but only switching on makes the
  // solids stale as well.
  if (v) stale_solids();
}
void SolidModelBase::disable_skin_components(bool v) {
  if (changed(disable_skin_components_, v)) stale_solids();
}
void SolidModelBase::transfer_all_sets(bool v) {
  transfer_all_sets_ = v;
  stale_solids();
}

SolidModelBase::vertex_set SolidModelBase::element_set(std::string name) const {
  const auto it = element_sets_.find(name);
  return it == element_sets_.end() ? vertex_set() : it->second;
}

void SolidModelBase::add_element_to_element_set(std::string name,
                                                 const std::vector<std::uint64_t>& elements) {
  auto it = element_sets_.find(name);
  if (it == element_sets_.end()) {
    ORVO_LOG(debug) << "New element set " + name + " is created.";
    it = element_sets_.emplace(name, vertex_set()).first;
  }
  // The set drops repeated ids, and an empty list still leaves a newly created, empty set behind.
  it->second.insert(elements.begin(), elements.end());
}

void SolidModelBase::remove_elements_from_element_set(std::string name,
                                                      const std::vector<std::uint64_t>& elements) {
  const auto it = element_sets_.find(name);
  if (it == element_sets_.end()) return;
  // Ids that are not in the set are ignored, and a set that runs empty keeps its name in the map.
  for (const std::uint64_t e : elements) it->second.erase(e);
}

void SolidModelBase::remove_nodes_from_node_set(std::string name, const std::vector<std::uint64_t>& nodes) {
  const auto it = node_sets_.find(name);
  if (it == node_sets_.end()) return;
  // An emptied node set stays in the map; validate_node_set_groups then drops its name from the
  // groups.
  for (const std::uint64_t n : nodes) it->second.erase(n);
}

void SolidModelBase::add_node_set_group(std::string name,
                                        const std::vector<std::string>& node_set_names) {
  // The names need not exist as node sets yet, since validate_node_set_groups filters them later.
  node_set_groups_[name] = node_set_names;
}

void SolidModelBase::add_skin_set(const SkinComponent& skin) { add_skin_set(SkinComponent(skin)); }

void SolidModelBase::add_skin_set(SkinComponent&& skin) {
  // Checked before anything is moved, so the caller's component is still intact when this throws.
  if (skin_sets_.count(skin.name) != 0)
    ORVO_RUNTIME_ERROR("Skin set " + skin.name + " already exists and is not added");
  // The key is a copy because the component is moved as a whole and must keep its own name.
  std::string name = skin.name;
  skin_sets_.emplace(std::move(name), std::move(skin));
}

void SolidModelBase::validate_node_set_groups() {
  for (auto& [group, names] : node_set_groups_) {
    std::vector<std::string> kept;
    for (const std::string& set_name : names) {
      const auto it = node_sets_.find(set_name);
      if (it != node_sets_.end() && !it->second.empty()) kept.push_back(set_name);
    }
    // With A filled and B empty, the list A, B, A becomes A, A. A group that loses all its names
    // stays in the map with an empty list.
    names = std::move(kept);
  }
}

void SolidModelBase::clear_generated_data() {
  // Clears no stage flag; base::clear_generated_data does that itself with solids_uptodate(false)
  // once the vertices are removed.
  node_sets_.clear();
  node_set_groups_.clear();
  element_sets_.clear();
  skin_sets_.clear();
}

entity_base::status_type SolidModelBase::status() const {
  return elements_uptodate_ && solids_uptodate_ && numbering_uptodate_ && export_uptodate_
             ? entity_base::UPTODATE
             : entity_base::NOT_UPTODATE;
}

void SolidModel::extrusion(extrusion_type v) {
  // No comparison here, so storing the same extrusion type again also makes the solids stale;
  // drop_off and max_thickness work the same way.
  extrusion_ = v;
  stale_solids();
}
std::int16_t SolidModel::extrusion_int() const { return low_16_bits(extrusion_); }
void SolidModel::extrusion_int(std::int16_t v) {
  extrusion(static_cast<extrusion_type>(std::int32_t(v)));
}
void SolidModel::drop_off(drop_off_type v) {
  drop_off_ = v;
  stale_solids();
}
std::int16_t SolidModel::drop_off_int() const { return low_16_bits(drop_off_); }
void SolidModel::drop_off_int(std::int16_t v) { drop_off(static_cast<drop_off_type>(std::int32_t(v))); }
void SolidModel::max_thickness(double v) {
  max_thickness_ = v;
  stale_solids();
}
void SolidModel::connect_butt_joined_plies(bool v) {
  if (changed(connect_butt_joined_plies_, v)) stale_solids();
}
void SolidModel::delete_bad_elements(bool v) {
  if (changed(delete_bad_elements_, v)) stale_solids();
}
void SolidModel::drop_hanging_nodes(bool v) {
  if (changed(drop_hanging_nodes_, v)) stale_export();
}
void SolidModel::disable_dropoffs_on_top(bool v) {
  if (changed(disable_dropoffs_on_top_, v)) stale_solids();
}
void SolidModel::disable_dropoffs_on_bottom(bool v) {
  if (changed(disable_dropoffs_on_bottom_, v)) stale_solids();
}
void SolidModel::warping_limit(double v) {
  // A NaN equals nothing, itself included, so storing one always counts.
  if (changed(warping_limit_, v)) stale_solids();
}

}  // namespace tamrel::csm::solid_model

// The library exports the named-entity members of its classes.
template class tamrel::NamedEntity<tamrel::csm::entity_base, tamrel::csm::solid_model::SolidModelBase>;
template class tamrel::NamedEntity<tamrel::csm::entity_base, tamrel::csm::solid_model::ExtrusionGuide>;
template class tamrel::NamedEntity<tamrel::csm::entity_base, tamrel::csm::solid_model::SnapToGeometry>;
template class tamrel::NamedEntity<tamrel::csm::entity_base, tamrel::csm::solid_model::CutOffGeometry>;
