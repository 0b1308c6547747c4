/*
 * Checks that a request is present, then compares its method name with fixed strings and passes
 * the scheduler, the request and the dump flag to the matching task's constructor.
 */
#include "vexa/cpp/kest/vexa/task_factory.hpp"

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "vexa/cpp/kest/vexa/failure_task.hpp"
#include "vexa/cpp/kest/vexa/stress_task.hpp"

namespace kest::vexa {

std::shared_ptr<::vexa::common::worker::Transform> TaskFactory::operator()(
    std::shared_ptr<::vexa::common::jsonrpc::IOServiceTaskScheduler> scheduler,
    std::shared_ptr<::vexa::common::worker::TaskProxy> proxy) const {
  ORVO_LOG(debug) << "Create task in task factory";
  // Must come before the parameter log and the method lookup, since both dereference the proxy.
  ORVO_ASSERT(proxy != nullptr, "TaskFactory: no request given.");
  if (log_parameters) ORVO_LOG(debug) << "Parameter list:\n" << proxy->params.toStyledString();
  // A reference into the request, not a copy: it is last read before a branch moves `proxy` away,
  // or in the error below, where nothing was moved.
  const std::string& method = proxy->method;
  if (method == "kest_composite_failure")
    return std::make_shared<FailureTask>(std::move(scheduler), std::move(proxy), dump_bulk_data);
  // A strain request is answered by the stress task, exactly like a stress
  // request.
  if (method == "kest_stress" || method == "kest_strain")
    return std::make_shared<StressTask>(std::move(scheduler), std::move(proxy), dump_bulk_data);
  ORVO_RUNTIME_ERROR("Unknown transform" + method);
}

}  // namespace kest::vexa
