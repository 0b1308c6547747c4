#pragma once
/// The common base of the evaluation tasks.

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <vector>

#include "vexa/common/worker/transform.hpp"
#include "vexa/cpp/kest/vexa/model_cache.hpp"
#include "vexa/cpp/kest/vexa/uri.hpp"

namespace kest::vexa {

using Scope = ::vexa::common::jsonrpc::interfaces::Scope;

/// Records the model and assembly-mapping URIs of every scope when built,
/// hands out models and mappings from the process-wide caches, and writes
/// the task's end line to the log.
class EvalBaseTask : public ::vexa::common::worker::Transform {
public:
  /// Throws `orvo::runtime_error` "Failed to load KEST model, missing
  /// datasource: 'kesth5_file'" when a scope lacks that data source or lists
  /// no URI in it. URIs are stored as parsed, valid or not; a bad one fails
  /// when its model or mapping is fetched.
  EvalBaseTask(std::shared_ptr<::vexa::common::jsonrpc::IOServiceTaskScheduler> scheduler,
               std::shared_ptr<::vexa::common::worker::TaskProxy> proxy, bool dump_bulk_data);
  ~EvalBaseTask() override;

  /// Logs "<id> <bytes> bytes sent" and "<id> === Completed task evaluation".
  void on_success(std::uint64_t bytes) const override;
  /// Logs one line by the kind of `error`: a system error (I/O), another
  /// runtime error, a cancellation (info), any other exception (its text),
  /// anything else (unknown). Never throws.
  void on_error(std::exception_ptr error) const override;

  /// The "kesth5_file" URIs of each scope, in listed order; never empty.
  std::map<Scope, std::vector<Uri>> model_uris;
  /// The "assembly_mapping_file" URIs of each scope that has that source.
  std::map<Scope, std::vector<Uri>> assembly_mapping_uris;
  /// Write downloaded input archives to files.
  bool dump_bulk_data;

protected:
  /// The model of `uri` from the model cache (loading it on a miss).
  std::shared_ptr<ModelGraph> get_model(const Uri& uri) const;
  /// The mapping of `uri` from the mapping cache.
  std::shared_ptr<AssemblyMapping> get_assembly_mapping(const Uri& uri) const;
};

}  // namespace kest::vexa
