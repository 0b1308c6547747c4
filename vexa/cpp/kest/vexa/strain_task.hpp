#pragma once
/// The strain task: the layer strains of every scope's elements from the
/// solver's nodal deformations, as flat arrays. No request method creates
/// it; it is built directly by whoever needs nodal strains.

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "vexa/cpp/kest/vexa/eval_base_task.hpp"
#include "vexa/cpp/kest/vexa/task_inputs.hpp"

namespace kest::vexa {

/// The strains of one scope and the unit-system code they are given in.
struct ScopeStrains {
  NestedVectors strains;
  std::uint32_t unit_system = 0;
};

/// The strain task's work on one scope once its model is at hand: reads
/// "node_scope", "deformation" and "unit_system" of `ia`, brings the
/// deformations into the model's units, places them at the nodes
/// `node_map` gives their labels and evaluates the strains of
/// `element_scope_vds`.
ScopeStrains evaluate_strains(const std::shared_ptr<ModelGraph>& model, const LabelMap& node_map,
                              const std::vector<std::uint64_t>& element_scope_vds,
                              const ::vexa::common::bulkdata::Hdf5IArchive& ia);

class StrainTask : public EvalBaseTask {
public:
  /// Reads "components" (checked, not used) and "stress_strain_eval_mode"
  /// ("kest_live" is refused, as by the stress task); raises
  /// `orvo::runtime_error` on a bad one.
  StrainTask(std::shared_ptr<::vexa::common::jsonrpc::IOServiceTaskScheduler> scheduler,
             std::shared_ptr<::vexa::common::worker::TaskProxy> proxy, bool dump_bulk_data);
  ~StrainTask() override;

  /// Evaluates every scope from its "rst_deformation" input, then writes
  /// "strain", "element_data_pointer", "element_num_layers" and
  /// "unit_system" (the model's number). Any error leaves `oa` without
  /// datasets.
  void run(::vexa::common::bulkdata::Hdf5OArchive& oa) override;
  using EvalBaseTask::run;

private:
  void run_scope(const Scope& scope);

  std::set<std::int32_t> components_;
  std::int32_t eval_mode_ = 0;
  std::vector<orvo::linalg::Vector6> strain_;
  std::vector<std::uint32_t> element_data_pointer_;
  std::vector<std::uint32_t> element_num_layers_;
  std::uint32_t unit_system_ = 0;
};

}  // namespace kest::vexa
