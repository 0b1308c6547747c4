#pragma once

#include <string>

#include "tamrel/csm/entity_base.hpp"
#include "tamrel/src/named_entity.hpp"

namespace tamrel::csm {

class Solution : public tamrel::NamedEntity<entity_base, Solution> {
public:
  explicit Solution(const std::string& name = "Solution")
      : tamrel::NamedEntity<entity_base, Solution>(name, "", true) {}
  static constexpr entity_base::id_type type() { return entity_base::SOLUTION; }
  static constexpr bool is(entity_base::id_type id) { return id == entity_base::SOLUTION; }

  bool has_element_temperatures() const { return has_element_temperatures_; }
  void has_element_temperatures(bool value) {
    has_element_temperatures_ = value;
    status_changed(true);
  }
  bool has_progressive_damage() const { return has_progressive_damage_; }
  void has_progressive_damage(bool value) {
    has_progressive_damage_ = value;
    status_changed(true);
  }

private:
  bool has_element_temperatures_ = false;
  bool has_progressive_damage_ = false;
};

class EnvelopeSolution : public tamrel::NamedEntity<entity_base, EnvelopeSolution> {
public:
  explicit EnvelopeSolution(const std::string& name = "EnvelopeSolution")
      : tamrel::NamedEntity<entity_base, EnvelopeSolution>(name, "", true) {}
  static constexpr entity_base::id_type type() { return entity_base::ENVELOPE_SOLUTION; }
  static constexpr bool is(entity_base::id_type id) {
    return id == entity_base::ENVELOPE_SOLUTION;
  }
};

}  // namespace tamrel::csm
