#pragma once
/// Sets of entities: the base of entity sets, sets whose members are links
/// in the graph, and the modeling group of plies and other sets.

#include <string>

#include "tamrel/csm/entity_base.hpp"
#include "tamrel/src/named_entity.hpp"

namespace tamrel::csm {

/// `T` is the concrete class, so that the named-entity base is that of T.
template <typename T>
class EntitySetBase : public tamrel::NamedEntity<entity_base, T> {
public:
  explicit EntitySetBase(const std::string& name)
      : tamrel::NamedEntity<entity_base, T>(name, "", true) {}
  bool active() const { return this->get_active(); }
  void active(bool v) {
    this->set_active(v);
    this->status_changed(true);
  }
};

/// A set that stores no members of its own: they are its graph neighbours.
template <typename T>
class VirtualEntitySet : public EntitySetBase<T> {
public:
  using EntitySetBase<T>::EntitySetBase;
};

class ModelingGroup : public VirtualEntitySet<ModelingGroup> {
public:
  explicit ModelingGroup(const std::string& name = "ModelingGroup")
      : VirtualEntitySet<ModelingGroup>(name) {}
  static constexpr entity_base::id_type type() { return entity_base::MODELING_GROUP; }
  static constexpr bool is(entity_base::id_type id) { return id == type(); }
};

}  // namespace tamrel::csm
