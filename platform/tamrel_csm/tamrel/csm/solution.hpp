#pragma once
/// Solutions (the results of one solver run) and envelopes over several.

#include <string>

#include "tamrel/csm/entity_base.hpp"
#include "tamrel/csm/entity_property.hpp"
#include "tamrel/src/named_entity.hpp"

namespace tamrel::csm {

class Solution : public tamrel::NamedEntity<entity_base, Solution> {
public:
  explicit Solution(const std::string& name = "Solution")
      : tamrel::NamedEntity<entity_base, Solution>(name, "", true) {}
  static constexpr entity_base::id_type type() { return entity_base::SOLUTION; }
  static constexpr bool is(entity_base::id_type id) { return id == entity_base::SOLUTION; }

  bool active() const { return get_active(); }
  void active(bool v) {
    set_active(v);
    status_changed(true);
  }
  bool has_element_temperatures() const { return has_element_temperatures_; }
  void has_element_temperatures(bool v) { detail::store(*this, has_element_temperatures_, v); }
  bool has_progressive_damage() const { return has_progressive_damage_; }
  void has_progressive_damage(bool v) { detail::store(*this, has_progressive_damage_, v); }
  /// The finite-element results match the model.
  bool fem_uptodate() const { return fem_uptodate_; }
  void fem_uptodate(bool v) { detail::store(*this, fem_uptodate_, v); }
  /// The post-processing results match the model.
  bool post_uptodate() const { return post_uptodate_; }
  void post_uptodate(bool v) { detail::store(*this, post_uptodate_, v); }

private:
  bool has_element_temperatures_ = false;
  bool has_progressive_damage_ = false;
  bool fem_uptodate_ = false;
  bool post_uptodate_ = false;
};

class EnvelopeSolution : public tamrel::NamedEntity<entity_base, EnvelopeSolution> {
public:
  explicit EnvelopeSolution(const std::string& name = "EnvelopeSolution")
      : tamrel::NamedEntity<entity_base, EnvelopeSolution>(name, "", true) {}
  static constexpr entity_base::id_type type() { return entity_base::ENVELOPE_SOLUTION; }
  static constexpr bool is(entity_base::id_type id) {
    return id == entity_base::ENVELOPE_SOLUTION;
  }
  bool active() const { return get_active(); }
  void active(bool v) {
    set_active(v);
    status_changed(true);
  }
  bool envelope_solution_uptodate() const { return envelope_solution_uptodate_; }
  void envelope_solution_uptodate(bool v) { detail::store(*this, envelope_solution_uptodate_, v); }

private:
  bool envelope_solution_uptodate_ = false;
};

}  // namespace tamrel::csm
