#pragma once
/// The stress task: the layer stresses of every scope's elements from the
/// solver's layered strains, as flat arrays.

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "vexa/cpp/kest/vexa/eval_base_task.hpp"
#include "vexa/cpp/kest/vexa/task_inputs.hpp"

namespace kest::vexa {

/// The stress task's evaluation of one scope from its unpacked strains:
/// one entry per vertex of `element_scope_vds`, the stages `components`
/// names (see the task), ply `ply_names` for the interlaminar stage.
NestedVectors evaluate_stresses(const boost::shared_ptr<ModelGraph>& graph,
                                const std::vector<std::uint64_t>& element_scope_vds,
                                const VectorRecords& strains,
                                const std::set<std::int32_t>& components,
                                const std::vector<std::string>& ply_names,
                                const std::function<bool()>& cancellation);

class StressTask : public EvalBaseTask {
public:
  /// Reads "components" (which stages run: s1, s2, s12 the in-plane one,
  /// s3, s13, s23 the interlaminar one; any choice gives the components it
  /// names the values of the full request) and "stress_strain_eval_mode"
  /// ("kest_live" is refused); raises `orvo::runtime_error` on a bad one.
  StressTask(std::shared_ptr<::vexa::common::jsonrpc::IOServiceTaskScheduler> scheduler,
             std::shared_ptr<::vexa::common::worker::TaskProxy> proxy, bool dump_bulk_data);
  ~StressTask() override;

  /// Evaluates every scope from its "rst_strain" input, then writes
  /// "element_scope", "stress", "element_data_pointer",
  /// "element_num_layers" and "unit_system". Any error leaves `oa` without
  /// datasets.
  void run(::vexa::common::bulkdata::Hdf5OArchive& oa) override;
  using EvalBaseTask::run;

private:
  void run_scope(const Scope& scope);

  std::set<std::int32_t> components_;
  std::int32_t eval_mode_ = 0;
  std::vector<orvo::linalg::Vector6> stress_;
  std::vector<std::uint32_t> element_scope_;
  std::vector<std::uint32_t> element_data_pointer_;
  std::vector<std::uint32_t> element_num_layers_;
  std::uint32_t unit_system_ = 0;
};

}  // namespace kest::vexa
