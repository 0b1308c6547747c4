#pragma once
/// The one way an entity setter stores a value: the field takes the value and
/// the entity is marked as changed, so the model file and the bindings know
/// that it differs from what they last saw.

namespace tamrel::csm::detail {

template <typename Entity, typename Field, typename Value>
inline void store(Entity& entity, Field& field, const Value& value) {
  field = value;
  entity.status_changed(true);
}

}  // namespace tamrel::csm::detail
