#pragma once
/// The task factory the worker program hands to the worker framework.

#include <memory>

#include "vexa/common/jsonrpc/io_service_task_scheduler.hpp"
#include "vexa/common/worker/task_proxy.hpp"
#include "vexa/common/worker/transform.hpp"

namespace kest::vexa {

/// Turns a request's method name into its task: "kest_composite_failure"
/// a `FailureTask`, "kest_stress" and "kest_strain" a `StressTask`. Immutable;
/// may be called from any thread, also concurrently.
struct TaskFactory {
  /// `log_parameters`: log each request's parameters as styled JSON;
  /// `dump_bulk_data`: the tasks write downloaded input archives to files.
  TaskFactory(bool log_parameters = false, bool dump_bulk_data = false)
      : log_parameters(log_parameters), dump_bulk_data(dump_bulk_data) {}

  /// The task for the proxy's method (exact, case-sensitive names). Throws
  /// `orvo::runtime_error` "Unknown transform<name>" for any other name;
  /// exceptions of the task's constructor pass through.
  std::shared_ptr<::vexa::common::worker::Transform> operator()(
      std::shared_ptr<::vexa::common::jsonrpc::IOServiceTaskScheduler> scheduler,
      std::shared_ptr<::vexa::common::worker::TaskProxy> proxy) const;

  bool log_parameters;
  bool dump_bulk_data;
};

}  // namespace kest::vexa
