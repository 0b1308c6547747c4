#pragma once
/// The composite failure task: per scope, the criteria of the request's
/// definition evaluated on the scope's elements from the solver's stresses,
/// strains and temperatures; per element the largest failure value, its
/// mode and its layer.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vexa/cpp/kest/vexa/eval_base_task.hpp"

namespace kest::vexa {

class FailureTask : public EvalBaseTask {
public:
  /// Reads "failure_criteria_definition", "stress_strain_eval_mode" and
  /// "measure", in this order; the first missing or invalid one raises
  /// `orvo::runtime_error`.
  FailureTask(std::shared_ptr<::vexa::common::jsonrpc::IOServiceTaskScheduler> scheduler,
              std::shared_ptr<::vexa::common::worker::TaskProxy> proxy, bool dump_bulk_data);
  ~FailureTask() override;

  /// Evaluates every scope, then writes "element_scope",
  /// "element_max_failure", "element_max_failure_mode" and
  /// "element_max_failure_layer". Any error leaves `oa` without datasets.
  void run(::vexa::common::bulkdata::Hdf5OArchive& oa) override;
  using EvalBaseTask::run;

private:
  void run_scope(const Scope& scope);

  std::string failure_criteria_definition_;
  std::int32_t eval_mode_ = 0;
  std::int32_t measure_ = 0;
  /// The scopes' labels one after the other; gathered only for a request
  /// of several scopes, as a single scope's labels are written as they are.
  std::vector<std::uint32_t> element_scope_;
  std::vector<double> element_max_failure_;
  std::vector<std::uint32_t> element_max_failure_mode_;
  std::vector<std::uint32_t> element_max_failure_layer_;
};

}  // namespace kest::vexa
