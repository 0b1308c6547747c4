#pragma once
/// Solid-model entity classes: the solid model with its extrusion settings,
/// the four stages of its update, its numbering start values and the named
/// sets the extrusion produces. Exported by the solid-model entity library;
/// the guide geometries live in guide_geometries.hpp.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tamrel/csm/type_set.hpp"
#include "tamrel/src/csm/solid_model/guide_geometries.hpp"
#include "tamrel/src/named_entity.hpp"

namespace tamrel::csm::solid_model {

/// One skin of the solid mesh, as the skin-component algorithm finds it.
struct SkinComponent {
  std::string name;
  std::int32_t component_id = 0;
  std::int32_t surface_type = 0;
  std::set<std::uint64_t> elements;
  std::set<std::uint64_t> nodes;
  /// (element, face index) pairs of the skin.
  std::set<std::pair<std::uint64_t, std::uint64_t>> element_faces;
};

class SolidModelBase : public tamrel::NamedEntity<entity_base, SolidModelBase> {
public:
  /// Where the solid starts relative to the shell mesh.
  enum offset_type : std::int32_t { BOTTOM = 0, MIDDLE = 1, TOP = 2 };
  using vertex_set = std::set<std::uint64_t>;

  explicit SolidModelBase(const std::string& name = "SolidModelBase");

  /// True for 321 and 322.
  static bool is(entity_base::id_type id);
  static entity_type_set types();

  bool active() const { return get_active(); }
  /// A change makes all four stages stale.
  void active(bool v);

  bool elements_uptodate() const { return elements_uptodate_; }
  void elements_uptodate(bool v);
  bool solids_uptodate() const { return solids_uptodate_; }
  void solids_uptodate(bool v);
  bool numbering_uptodate() const { return numbering_uptodate_; }
  void numbering_uptodate(bool v);
  bool export_uptodate() const { return export_uptodate_; }
  void export_uptodate(bool v);

  offset_type offset() const { return offset_; }
  void offset(offset_type v);
  /// The offset as a 16-bit value (low 16 bits, sign-extended back).
  std::int16_t offset_int() const;
  void offset_int(std::int16_t v);

  std::uint32_t element_index() const { return element_index_; }
  void element_index(std::uint32_t v);
  std::uint32_t node_index() const { return node_index_; }
  void node_index(std::uint32_t v);
  std::uint32_t section_index() const { return section_index_; }
  void section_index(std::uint32_t v);
  std::uint32_t material_index() const { return material_index_; }
  void material_index(std::uint32_t v);
  std::uint32_t coordinate_system_index() const { return coordinate_system_index_; }
  void coordinate_system_index(std::uint32_t v);
  bool use_default_element_index() const { return use_default_element_index_; }
  void use_default_element_index(bool v);
  bool use_default_node_index() const { return use_default_node_index_; }
  void use_default_node_index(bool v);
  bool use_default_section_index() const { return use_default_section_index_; }
  void use_default_section_index(bool v);
  bool use_default_material_index() const { return use_default_material_index_; }
  void use_default_material_index(bool v);
  bool use_default_coordinate_system_index() const { return use_default_coordinate_system_index_; }
  void use_default_coordinate_system_index(bool v);

  /// Only stored; changes nothing else, not even the changed mark.
  bool locked() const { return locked_; }
  void locked(bool v) { locked_ = v; }
  bool write_degenerated_elements() const { return write_degenerated_elements_; }
  void write_degenerated_elements(bool v);
  bool use_solsh_elements() const { return use_solsh_elements_; }
  void use_solsh_elements(bool v);
  bool use_solid_model_prefix() const { return use_solid_model_prefix_; }
  void use_solid_model_prefix(bool v);
  bool disable_numbering_updates() const { return disable_numbering_updates_; }
  void disable_numbering_updates(bool v);
  bool disable_skin_components() const { return disable_skin_components_; }
  void disable_skin_components(bool v);
  bool transfer_all_sets() const { return transfer_all_sets_; }
  void transfer_all_sets(bool v);

  const std::map<std::string, vertex_set>& node_sets() const { return node_sets_; }
  const std::map<std::string, std::vector<std::string>>& node_set_groups() const {
    return node_set_groups_;
  }
  const std::map<std::string, vertex_set>& element_sets() const { return element_sets_; }
  std::map<std::string, SkinComponent>& skin_sets() { return skin_sets_; }
  const std::map<std::string, SkinComponent>& skin_sets() const { return skin_sets_; }

  /// A copy of the named element set; empty (and nothing created) for an
  /// unknown name.
  vertex_set element_set(std::string name) const;
  /// Creates the set when missing, logging "New element set <name> is created.".
  void add_element_to_element_set(std::string name, const std::vector<std::uint64_t>& elements);
  /// A name without a set changes nothing.
  void remove_elements_from_element_set(std::string name, const std::vector<std::uint64_t>& elements);
  /// The same for node sets; the validation of the sets uses it.
  void remove_nodes_from_node_set(std::string name, const std::vector<std::uint64_t>& nodes);
  template <typename Iterator>
  void add_to_element_set(const std::string& name, Iterator first, Iterator last) {
    element_sets_[name].insert(first, last);
  }
  template <typename Iterator>
  void add_to_node_set(const std::string& name, Iterator first, Iterator last) {
    node_sets_[name].insert(first, last);
  }
  /// Stores the list under `name`, replacing an existing group.
  void add_node_set_group(std::string name, const std::vector<std::string>& node_set_names);
  /// Throws `orvo::runtime_error` "Skin set <name> already exists and is not
  /// added" for a name that is taken; the map is then unchanged.
  void add_skin_set(const SkinComponent& skin);
  void add_skin_set(SkinComponent&& skin);
  /// Keeps in every group only the names of node sets that exist and are not
  /// empty, in their order, duplicates included.
  void validate_node_set_groups();
  /// Empties the four maps; the flags stay.
  void clear_generated_data();

  /// 1 when all four stages are up to date, otherwise 2.
  entity_base::status_type status() const;
  entity_base::status_type is_uptodate() const { return status(); }

protected:
  void stale_solids() {
    solids_uptodate_ = false;
    status_changed(true);
  }
  void stale_numbering() {
    numbering_uptodate_ = false;
    status_changed(true);
  }
  void stale_export() {
    export_uptodate_ = false;
    status_changed(true);
  }

private:
  static entity_type_set initialize_id_types();
  static const entity_type_set id_types__;

  bool elements_uptodate_ = false;
  bool solids_uptodate_ = false;
  bool numbering_uptodate_ = false;
  bool export_uptodate_ = false;
  offset_type offset_ = BOTTOM;
  std::uint32_t element_index_ = 1;
  std::uint32_t node_index_ = 1;
  std::uint32_t section_index_ = 1;
  std::uint32_t material_index_ = 1;
  std::uint32_t coordinate_system_index_ = 1;
  bool use_default_element_index_ = true;
  bool use_default_node_index_ = true;
  bool use_default_section_index_ = true;
  bool use_default_material_index_ = true;
  bool use_default_coordinate_system_index_ = true;
  bool locked_ = false;
  bool write_degenerated_elements_ = true;
  bool use_solsh_elements_ = false;
  bool use_solid_model_prefix_ = true;
  bool disable_numbering_updates_ = false;
  bool disable_skin_components_ = false;
  std::map<std::string, vertex_set> node_sets_;
  std::map<std::string, std::vector<std::string>> node_set_groups_;
  std::map<std::string, vertex_set> element_sets_;
  std::map<std::string, SkinComponent> skin_sets_;
  bool transfer_all_sets_ = true;
};

class SolidModel : public SolidModelBase {
public:
  /// How the shell laminate is split into solid layers; with
  /// `user_defined` the solid model's extrusion ply groups decide.
  enum extrusion_type : std::int32_t {
    analysis_ply_wise = 0,
    production_ply_wise = 1,
    modeling_ply_wise = 2,
    material_wise = 3,
    monolithic = 4,
    uniform = 5,
    user_defined = 6
  };
  /// Where a dropped ply ends: inside or outside the ply below.
  enum drop_off_type : std::int32_t { inside_ply = 0, outside_ply = 1 };

  explicit SolidModel(const std::string& name = "SolidModel") : SolidModelBase(name) {}
  static constexpr entity_base::id_type type() { return entity_base::SOLID_MODEL; }
  static constexpr bool is(entity_base::id_type id) { return id == entity_base::SOLID_MODEL; }

  extrusion_type extrusion() const { return extrusion_; }
  void extrusion(extrusion_type v);
  std::int16_t extrusion_int() const;
  void extrusion_int(std::int16_t v);
  drop_off_type drop_off() const { return drop_off_; }
  void drop_off(drop_off_type v);
  std::int16_t drop_off_int() const;
  void drop_off_int(std::int16_t v);
  double max_thickness() const { return max_thickness_; }
  void max_thickness(double v);
  bool connect_butt_joined_plies() const { return connect_butt_joined_plies_; }
  void connect_butt_joined_plies(bool v);
  bool delete_bad_elements() const { return delete_bad_elements_; }
  void delete_bad_elements(bool v);
  /// Whether a level of a connected butt joint's column that only one side
  /// has moves onto a level both have. A change clears only the export
  /// flag, so the solid mesh follows at its next generation.
  bool drop_hanging_nodes() const { return drop_hanging_nodes_; }
  void drop_hanging_nodes(bool v);
  bool disable_dropoffs_on_top() const { return disable_dropoffs_on_top_; }
  void disable_dropoffs_on_top(bool v);
  bool disable_dropoffs_on_bottom() const { return disable_dropoffs_on_bottom_; }
  void disable_dropoffs_on_bottom(bool v);
  double warping_limit() const { return warping_limit_; }
  void warping_limit(double v);

private:
  extrusion_type extrusion_ = analysis_ply_wise;
  drop_off_type drop_off_ = inside_ply;
  double max_thickness_ = 1.0;
  bool connect_butt_joined_plies_ = true;
  bool delete_bad_elements_ = true;
  bool drop_hanging_nodes_ = true;
  bool disable_dropoffs_on_top_ = false;
  bool disable_dropoffs_on_bottom_ = false;
  double warping_limit_ = 0.4;
};

}  // namespace tamrel::csm::solid_model
