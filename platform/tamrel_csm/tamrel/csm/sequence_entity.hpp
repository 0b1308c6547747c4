#pragma once
/// Entities that take a place in the laminate sequence: modeling plies,
/// interface layers and butt-joint sequences.

#include <cstdint>
#include <string>

#include "tamrel/csm/type_set.hpp"
#include "tamrel/src/named_entity.hpp"

namespace tamrel::csm {

class SequenceEntity : public tamrel::NamedEntity<entity_base, SequenceEntity> {
public:
  explicit SequenceEntity(const std::string& name)
      : tamrel::NamedEntity<entity_base, SequenceEntity>(name, "", true) {}

  static constexpr bool is(entity_base::id_type id) { return id == 31 || id == 34 || id == 36; }
  static entity_type_set types();

  /// Global ply number: position of the entity in the laminate sequence.
  std::uint32_t ply_nr() const { return ply_nr_; }
  void ply_nr(std::uint32_t value) {
    ply_nr_ = value;
    status_changed(true);
  }

private:
  std::uint32_t ply_nr_ = 0;
};

class ModelingPly : public SequenceEntity {
public:
  explicit ModelingPly(const std::string& name = "ModelingPly.1") : SequenceEntity(name) {}
  static constexpr entity_base::id_type type() { return entity_base::MODELING_PLY; }
  static constexpr bool is(entity_base::id_type id) { return id == entity_base::MODELING_PLY; }
};

}  // namespace tamrel::csm
