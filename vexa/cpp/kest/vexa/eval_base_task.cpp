#include "vexa/cpp/kest/vexa/eval_base_task.hpp"

#include <boost/system/system_error.hpp>
#include <exception>
#include <stdexcept>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "vexa/common/worker/cancellation_exception.hpp"

namespace kest::vexa {

EvalBaseTask::EvalBaseTask(
    std::shared_ptr<::vexa::common::jsonrpc::IOServiceTaskScheduler> scheduler,
    std::shared_ptr<::vexa::common::worker::TaskProxy> proxy, bool dump_bulk_data)
    : Transform(std::move(scheduler), std::move(proxy)), dump_bulk_data(dump_bulk_data) {
  for (const Scope& scope : scopes()) {
    const auto models = scope.data_sources.find("kesth5_file");
    // An empty list would leave the scope without the model its run reads.
    if (models == scope.data_sources.end() || models->second.empty())
      ORVO_RUNTIME_ERROR("Failed to load KEST model, missing datasource: 'kesth5_file'");
    auto& uris = model_uris[scope];
    for (const std::string& text : models->second) uris.emplace_back(text);

    const auto mappings = scope.data_sources.find("assembly_mapping_file");
    if (mappings == scope.data_sources.end()) continue;
    auto& mapping_uris = assembly_mapping_uris[scope];
    for (const std::string& text : mappings->second) mapping_uris.emplace_back(text);
  }
}

EvalBaseTask::~EvalBaseTask() = default;

void EvalBaseTask::on_success(std::uint64_t bytes) const {
  ORVO_LOG(info) << id << " " << bytes << " bytes sent";
  ORVO_LOG(info) << id << " === Completed task evaluation";
}

void EvalBaseTask::on_error(std::exception_ptr error) const {
  try {
    try {
      if (!error) throw std::bad_exception();
      std::rethrow_exception(error);
    } catch (const boost::system::system_error& e) {
      ORVO_LOG(error) << id << " === Evaluation failed with I/O error: " << e.code().message();
    } catch (const std::runtime_error& e) {
      ORVO_LOG(error) << id << " === Evaluation failed with runtime error: " << e.what();
    } catch (const ::vexa::common::worker::CancellationException&) {
      ORVO_LOG(info) << id << " ===== Evaluation cancelled";
    } catch (const std::exception& e) {
      // Archive failures, logic errors and allocation failures would
      // otherwise leave the task without its end line.
      ORVO_LOG(error) << id << " === Evaluation failed with error: " << e.what();
    } catch (...) {
      ORVO_LOG(error) << id << " === Evaluation failed with unknown error";
    }
  } catch (...) {
    // Logging itself failed; the callback must not throw.
  }
}

std::shared_ptr<ModelGraph> EvalBaseTask::get_model(const Uri& uri) const {
  return detail::model_cache().get(uri);
}

std::shared_ptr<AssemblyMapping> EvalBaseTask::get_assembly_mapping(const Uri& uri) const {
  return detail::mapping_cache().get(uri);
}

}  // namespace kest::vexa
