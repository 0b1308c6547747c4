#pragma once
/// The models the archive targets read into: a plate of 4-node shells with
/// a ply and a unit system, and one element of every other kind on its
/// reference shape.

#include <cstdint>
#include <memory>
#include <vector>

#include "tamrel/csm/entity_base.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "vexa/cpp/kest/vexa/task_inputs.hpp"

namespace kest_fuzz {

struct ArchiveModel {
  std::shared_ptr<tamrel::csm::ModelGraph> graph;
  std::vector<std::uint32_t> labels;  ///< element labels
  std::vector<unsigned> points;       ///< integration points per element
};

/// Every element kind an archive may carry results of.
const std::vector<tamrel::csm::entity_base::id_type>& archive_element_kinds();

/// A fresh model of `kind`.
ArchiveModel archive_model(tamrel::csm::entity_base::id_type kind);

/// The scope of all of `model`'s elements, in their order, labels as keys.
kest::vexa::ScopeContext archive_scope(const ArchiveModel& model, int eval_mode);

}  // namespace kest_fuzz
