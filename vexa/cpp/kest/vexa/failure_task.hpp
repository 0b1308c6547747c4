#pragma once
/// Interim form of the composite failure task: it checks its request like the full
/// task will, but cannot evaluate yet.

#include <memory>

#include "vexa/cpp/kest/vexa/eval_base_task.hpp"

namespace kest::vexa {

class FailureTask : public EvalBaseTask {
public:
  FailureTask(std::shared_ptr<::vexa::common::jsonrpc::IOServiceTaskScheduler> scheduler,
              std::shared_ptr<::vexa::common::worker::TaskProxy> proxy, bool dump_bulk_data);

  /// Throws `orvo::runtime_error` "composite failure evaluation is not available in
  /// this build".
  void run(::vexa::common::bulkdata::Hdf5OArchive& oa) override;
  using EvalBaseTask::run;
};

}  // namespace kest::vexa
