#pragma once
/// The common base of the evaluation tasks.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "vexa/common/worker/transform.hpp"
#include "vexa/cpp/kest/vexa/model_cache.hpp"
#include "vexa/cpp/kest/vexa/task_inputs.hpp"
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

  /// The "kesth5_file" URIs of each scope by the scope's index, in listed
  /// order; never empty. Keyed by the index, which is what orders and tells
  /// scopes apart, so that a scope's labels are not copied into a key.
  std::map<std::size_t, std::vector<Uri>> model_uris;
  /// The "assembly_mapping_file" URIs of each scope that has that source.
  std::map<std::size_t, std::vector<Uri>> assembly_mapping_uris;
  /// Write downloaded input archives to files.
  bool dump_bulk_data;

protected:
  /// The model of `uri` from the model cache (loading it on a miss).
  std::shared_ptr<ModelGraph> get_model(const Uri& uri) const;
  /// The mapping of `uri` from the mapping cache.
  std::shared_ptr<AssemblyMapping> get_assembly_mapping(const Uri& uri) const;
  /// The model of the first "kesth5_file" URI of `scope`.
  std::shared_ptr<ModelGraph> scope_model(const Scope& scope) const;
  /// The "assembly_mapping_file" URIs of `scope` (none when it has none).
  const std::vector<Uri>& scope_mapping_uris(const Scope& scope) const;
  /// The mappings of those URIs, in listed order.
  std::vector<std::shared_ptr<AssemblyMapping>> scope_mappings(const Scope& scope) const;

  /// The element label table (`element_label_map`) of `model` read through
  /// `mappings`, from `shared_label_map`. Fixed for the whole request:
  /// scopes of the same model and mappings share one table, which holds
  /// because the request keeps the model and mappings it was built from.
  std::shared_ptr<const LabelMap> element_labels(
      const std::shared_ptr<ModelGraph>& model,
      const std::vector<std::shared_ptr<AssemblyMapping>>& mappings);
  /// The same for the node label table (`node_label_map`).
  std::shared_ptr<const LabelMap> node_labels(
      const std::shared_ptr<ModelGraph>& model,
      const std::vector<std::shared_ptr<AssemblyMapping>>& mappings);

private:
  /// A label table with what it was built from; holding the model and the
  /// mappings keeps their addresses from being reused by another object.
  struct LabelTable {
    std::shared_ptr<ModelGraph> model;
    std::vector<std::shared_ptr<AssemblyMapping>> mappings;
    bool nodes = false;
    std::shared_ptr<const LabelMap> table;
  };
  std::shared_ptr<const LabelMap> label_table(
      const std::shared_ptr<ModelGraph>& model,
      const std::vector<std::shared_ptr<AssemblyMapping>>& mappings, bool nodes);

  std::mutex label_tables_mutex_;
  std::vector<LabelTable> label_tables_;
};

/// The evaluation mode code of "stress_strain_eval_mode": 0 "rst_file",
/// 1 "zorta_live", 2 "kest_live". Raises `orvo::runtime_error` when the
/// parameter is missing or another text.
std::int32_t read_eval_mode(const Json::Value& params);

/// The same for the tasks that take the solver's files only: "kest_live"
/// raises "stress_strain_eval_mode not supported: kest_live".
std::int32_t read_file_eval_mode(const Json::Value& params);

/// The component indices of "components" (s1 0, s2 1, s3 2, s12 3, s13 4,
/// s23 5), all six without the parameter. Another name raises
/// `orvo::runtime_error` "Failed to evaluate <quantity> values,
/// component=<name> currently not supported.".
std::set<std::int32_t> read_components(const Json::Value& params, const std::string& quantity);

/// `value` as one line of JSON.
std::string compact_json(const Json::Value& value);

}  // namespace kest::vexa
