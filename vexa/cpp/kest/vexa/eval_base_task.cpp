/*
 * Holds what the evaluation tasks share: finding their input, resolving it to models and mappings,
 * reading common parameters and logging how the task ended. The constructor turns the data sources
 * of each scope into URI lists keyed by `scope.index`, and the scope accessors later rely on those
 * lists. Models and mappings come from caches by URI, while label tables are kept in the task
 * behind a mutex. The free functions turn JSON parameters into mode numbers and component indices,
 * raising an error on values they don't know.
 */
#include "vexa/cpp/kest/vexa/eval_base_task.hpp"

#include <boost/system/system_error.hpp>
#include <json/writer.h>

#include <algorithm>
#include <exception>
#include <iterator>
#include <stdexcept>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "vexa/common/worker/cancellation_exception.hpp"

namespace kest::vexa {

// `scheduler` and `proxy` are moved into the base, so the body must not use them; `scopes()` can
// be called because the base is already built.
EvalBaseTask::EvalBaseTask(
    std::shared_ptr<::vexa::common::jsonrpc::IOServiceTaskScheduler> scheduler,
    std::shared_ptr<::vexa::common::worker::TaskProxy> proxy, bool dump_bulk_data)
    : Transform(std::move(scheduler), std::move(proxy)), dump_bulk_data(dump_bulk_data) {
  for (const Scope& scope : scopes()) {
    const auto models = scope.data_sources.find("kesth5_file");
    // An empty list would leave the scope without the model its run reads.
    if (models == scope.data_sources.end() || models->second.empty())
      ORVO_RUNTIME_ERROR("Failed to load KEST model, missing datasource: 'kesth5_file'");
    // `operator[]` creates the entry that `scope_model` later fetches with `at()`.
    auto& uris = model_uris[scope.index];
    for (const std::string& text : models->second) uris.emplace_back(text);

    // Mappings are optional. A scope without them gets no map entry, and `continue` would also
    // skip anything added below it.
    const auto mappings = scope.data_sources.find("assembly_mapping_file");
    if (mappings == scope.data_sources.end()) continue;
    auto& mapping_uris = assembly_mapping_uris[scope.index];
    for (const std::string& text : mappings->second) mapping_uris.emplace_back(text);
  }
}

EvalBaseTask::~EvalBaseTask() = default;

void EvalBaseTask::on_success(std::uint64_t bytes) const {
  ORVO_LOG(info) << id << " " << bytes << " bytes sent";
  ORVO_LOG(info) << id << " === Completed task evaluation";
}

// Rethrows the stored exception so that the handlers can sort it by type.
void EvalBaseTask::on_error(std::exception_ptr error) const {
  try {
    try {
      // Rethrowing a null `exception_ptr` is undefined, so null is replaced by an exception that
      // ends in the `std::exception` handler.
      if (!error) throw std::bad_exception();
      std::rethrow_exception(error);
    } catch (const boost::system::system_error& e) {
      // `boost::system::system_error` derives from `std::runtime_error`, so this handler must come
      // before the next one to be reached.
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
      // Reached by thrown objects that do not derive from `std::exception`, such as an `int`.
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

// Uses the first URI alone: for a list of two files the second is not read here. `front()` is
// valid because the constructor rejects empty lists; an unknown scope index makes `at()` throw.
std::shared_ptr<ModelGraph> EvalBaseTask::scope_model(const Scope& scope) const {
  return get_model(model_uris.at(scope.index).front());
}

// Returns a reference in both cases, so the empty result has to be a static object that outlives
// the call.
const std::vector<Uri>& EvalBaseTask::scope_mapping_uris(const Scope& scope) const {
  static const std::vector<Uri> none;
  const auto it = assembly_mapping_uris.find(scope.index);
  return it == assembly_mapping_uris.end() ? none : it->second;
}

// Keeps the URI order, which matters because `label_table` compares mapping lists position by
// position.
std::vector<std::shared_ptr<AssemblyMapping>> EvalBaseTask::scope_mappings(
    const Scope& scope) const {
  std::vector<std::shared_ptr<AssemblyMapping>> mappings;
  for (const Uri& uri : scope_mapping_uris(scope)) mappings.push_back(get_assembly_mapping(uri));
  return mappings;
}

std::shared_ptr<const LabelMap> EvalBaseTask::element_labels(
    const std::shared_ptr<ModelGraph>& model,
    const std::vector<std::shared_ptr<AssemblyMapping>>& mappings) {
  return label_table(model, mappings, false);
}

std::shared_ptr<const LabelMap> EvalBaseTask::node_labels(
    const std::shared_ptr<ModelGraph>& model,
    const std::vector<std::shared_ptr<AssemblyMapping>>& mappings) {
  return label_table(model, mappings, true);
}

// Looks a table up by model pointer, mapping pointers in order, and the node or element flag.
// Equal content in a different object counts as a new key.
std::shared_ptr<const LabelMap> EvalBaseTask::label_table(
    const std::shared_ptr<ModelGraph>& model,
    const std::vector<std::shared_ptr<AssemblyMapping>>& mappings, bool nodes) {
  ORVO_ASSERT(model != nullptr, "EvalBaseTask: a label table needs a model");
  // Held while the table is built too, so a second thread asking for the same key waits and finds
  // it instead of building it again.
  const std::lock_guard lock(label_tables_mutex_);
  for (const LabelTable& known : label_tables_)
    if (known.nodes == nodes && known.model == model && known.mappings == mappings)
      return known.table;
  // A request has few scopes and fewer distinct models, so a list serves.
  auto table = shared_label_map(model, mappings, nodes);
  // Storing the model and mappings keeps them alive, so their addresses cannot be reused by other
  // objects and match this entry by mistake.
  label_tables_.push_back(LabelTable{model, mappings, nodes, table});
  return table;
}

std::int32_t read_eval_mode(const Json::Value& params) {
  if (!params.isObject() || !params.isMember("stress_strain_eval_mode"))
    ORVO_RUNTIME_ERROR(
        "Failed to evaluate composite failure values, missing property: "
        "'stress_strain_eval_mode'");
  const Json::Value& value = params["stress_strain_eval_mode"];
  // A non-string is rendered as JSON just for the error text: the number 2 is reported as '2', not
  // taken as mode 2.
  const std::string text = value.isString() ? value.asString() : compact_json(value);
  if (text == "rst_file") return 0;
  if (text == "zorta_live") return 1;
  if (text == "kest_live") return 2;
  ORVO_RUNTIME_ERROR("Invalid stress_strain_eval_mode: '" + text + "'");
}

// Narrows the result to 0 or 1.
std::int32_t read_file_eval_mode(const Json::Value& params) {
  const std::int32_t mode = read_eval_mode(params);
  if (mode == 2) ORVO_RUNTIME_ERROR("stress_strain_eval_mode not supported: kest_live");
  return mode;
}

// A missing `components` selects all six indices, but an empty array gives an empty set.
// Duplicates collapse: ["s13", "s1", "s13"] yields {0, 4}.
std::set<std::int32_t> read_components(const Json::Value& params, const std::string& quantity) {
  // The position is the returned index, so this order must stay that of the archives, with s13 at
  // 4 and s23 at 5.
  static const char* const names[] = {"s1", "s2", "s3", "s12", "s13", "s23"};
  std::set<std::int32_t> components;
  if (!params.isObject() || !params.isMember("components")) {
    for (std::int32_t k = 0; k < 6; ++k) components.insert(k);
    return components;
  }
  const Json::Value& list = params["components"];
  if (!list.isArray())
    ORVO_RUNTIME_ERROR("Failed to evaluate " + quantity + " values, component=" +
                       compact_json(list) + " currently not supported.");
  for (const Json::Value& entry : list) {
    const std::string name = entry.isString() ? entry.asString() : compact_json(entry);
    const auto* found = std::find(std::begin(names), std::end(names), name);
    if (found == std::end(names))
      ORVO_RUNTIME_ERROR("Failed to evaluate " + quantity + " values, component=" + name +
                         " currently not supported.");
    components.insert(static_cast<std::int32_t>(found - std::begin(names)));
  }
  return components;
}

// Empty indentation puts the value on one line, which suits error messages. Strings keep their
// quotes here, so callers use `asString()` for those they compare.
std::string compact_json(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

}  // namespace kest::vexa
