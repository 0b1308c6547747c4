#pragma once
/// The failure criterion entity: which failure criteria and result
/// quantities a post-processing run evaluates. Here only its identity and
/// up-to-date flag; the failure evaluation adds its settings and run.

#include <string>

#include "tamrel/csm/entity_base.hpp"
#include "tamrel/csm/entity_property.hpp"
#include "tamrel/src/named_entity.hpp"

namespace tamrel::csm {

/// `Graph` is the model graph the criterion evaluates.
template <typename Graph>
class FailureCriterion : public tamrel::NamedEntity<entity_base, FailureCriterion<Graph>> {
public:
  explicit FailureCriterion(const std::string& name = "FailureCriterion")
      : tamrel::NamedEntity<entity_base, FailureCriterion<Graph>>(name, "", true) {}
  static constexpr entity_base::id_type type() { return entity_base::FAILURE_CRITERION; }
  static constexpr bool is(entity_base::id_type id) { return id == type(); }

  bool active() const { return this->get_active(); }
  void active(bool v) {
    this->set_active(v);
    this->status_changed(true);
  }
  bool failure_criterion_uptodate() const { return failure_criterion_uptodate_; }
  void failure_criterion_uptodate(bool v) { detail::store(*this, failure_criterion_uptodate_, v); }

private:
  bool failure_criterion_uptodate_ = false;
};

}  // namespace tamrel::csm
