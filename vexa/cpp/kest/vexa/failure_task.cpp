#include "vexa/cpp/kest/vexa/failure_task.hpp"

#include "orvo_utils/src/assertion.hpp"

namespace kest::vexa {

FailureTask::FailureTask(std::shared_ptr<::vexa::common::jsonrpc::IOServiceTaskScheduler> scheduler,
                       std::shared_ptr<::vexa::common::worker::TaskProxy> proxy,
                       bool dump_bulk_data)
    : EvalBaseTask(std::move(scheduler), std::move(proxy), dump_bulk_data) {}

void FailureTask::run(::vexa::common::bulkdata::Hdf5OArchive&) {
  ORVO_RUNTIME_ERROR("composite failure evaluation is not available in this build");
}

}  // namespace kest::vexa
