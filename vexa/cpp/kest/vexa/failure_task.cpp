/*
 * Evaluates a request's failure criteria scope by scope and gathers the results in members that
 * are written to the archive once, at the end. The constructor reads the parameters, so a bad one
 * raises before any evaluation starts. `run` then calls `run_scope` for each scope, which turns
 * the labels into vertices, fetches the inputs the criteria need, lets the interlaminar stage
 * complete the stresses where that is wanted, and evaluates the criteria. Vertices, inputs and
 * results of a scope are matched by position alone, so their order must be kept from the look-up
 * to the datasets.
 */
#include "vexa/cpp/kest/vexa/failure_task.hpp"

#include <algorithm>
#include <memory>
#include <span>
#include <utility>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "vexa/cpp/kest/vexa/bulkdata_io.hpp"
#include "vexa/cpp/kest/vexa/evaluator_instances.hpp"
#include "vexa/cpp/kest/vexa/failure_evaluator_instances.hpp"
#include "vexa/cpp/kest/vexa/task_inputs.hpp"

namespace kest::vexa {

namespace {

// The constructor and `read_measure` both append the quoted name of the property to this, as in
// "... missing property: 'measure'".
const std::string missing_property =
    "Failed to evaluate composite failure values, missing property: ";

// Maps the request's measure to the number handed to the evaluator: "inverse_reserve_factor" gives
// 0, "safety_factor" 1, "safety_margin" 2. The comparison is exact, so "Safety_Factor" raises like
// any unknown text. The constructor has checked that `params` is an object before calling this.
std::int32_t read_measure(const Json::Value& params) {
  if (!params.isMember("measure")) ORVO_RUNTIME_ERROR(missing_property + "'measure'");
  const Json::Value& value = params["measure"];
  // A number or an object is turned into its JSON text, so it reaches the "Invalid measure" error
  // below with a readable value instead of failing in the string conversion.
  const std::string text = value.isString() ? value.asString() : compact_json(value);
  ORVO_LOG(debug) << " - Strenvo's failure measure: " << text;
  if (text == "safety_factor") {
    ORVO_LOG(debug) << "   KEST's measure: Reserve Factor (RF)";
    return 1;
  }
  if (text == "safety_margin") {
    ORVO_LOG(debug) << "   KEST's measure: Margin of Safety (MoS)";
    return 2;
  }
  if (text == "inverse_reserve_factor") {
    ORVO_LOG(debug) << "   KEST's measure: Inverse Reserve Factor (IRF)";
    return 0;
  }
  ORVO_RUNTIME_ERROR("Invalid measure: '" + text + "'");
}

/// Checks that `layers` (bottom or top strains of a ply scope) has one
/// entry per scope element, so that it can be indexed by position.
void check_ply_side(const VectorRecords& layers, std::size_t scope_size, const char* input) {
  // Guards the loop in `run_scope`, which indexes the bottom and top tables with positions up to
  // `scope_size - 1`.
  ORVO_ASSERT_TEXT(layers.size() == scope_size, "layers.size() == element_scope_vds.size()",
                   std::string("FailureTask: ") + input + " holds " +
                       std::to_string(layers.size()) + " elements for a scope of " +
                       std::to_string(scope_size) + ".");
}

/// The single layer of position `i` of the bottom or top strains.
std::span<const Vec6> ply_side_layer(const VectorRecords& layers, std::size_t i,
                                     const char* input) {
  // `front` below needs a layer to exist, and a second layer would be dropped silently; the check
  // covers both cases and names the input and the position.
  ORVO_ASSERT_TEXT(layers[i].size() == 1, "layers[i].size() == 1",
                   std::string("FailureTask: ") + input + " gives the element at position " +
                       std::to_string(i) + " " + std::to_string(layers[i].size()) +
                       " layers instead of one.");
  return layers[i].front();
}

/// Appends `part` to `all`; the first scope's results are taken as they
/// are instead of being copied once more.
template <typename T>
void append(std::vector<T>& all, std::vector<T>&& part) {
  // With scopes of 3 and 2 elements, the first vector of 3 is moved in whole and the second adds
  // its 2 values behind it, giving 5. Moving also keeps the first scope's allocation, which the
  // destructor can pass on.
  if (all.empty())
    all = std::move(part);
  else
    all.insert(all.end(), part.begin(), part.end());
}

}  // namespace

FailureTask::FailureTask(std::shared_ptr<::vexa::common::jsonrpc::IOServiceTaskScheduler> scheduler,
                         std::shared_ptr<::vexa::common::worker::TaskProxy> proxy,
                         bool dump_bulk_data)
    : EvalBaseTask(std::move(scheduler), std::move(proxy), dump_bulk_data) {
  // `isObject` is tested first, so that `isMember` here and in the readers below is only asked of
  // an object.
  if (!params.isObject() || !params.isMember("failure_criteria_definition"))
    ORVO_RUNTIME_ERROR(missing_property + "'failure_criteria_definition'");
  // Kept as text because `configure` takes it in that form, once for the new evaluator of each
  // scope.
  failure_criteria_definition_ = compact_json(params["failure_criteria_definition"]);
  eval_mode_ = read_eval_mode(params);
  measure_ = read_measure(params);
}

// For a single scope these are the very buffers that `run_scope` drew with
// `take_kept_index_buffer`, since `append` moves them through unchanged.
FailureTask::~FailureTask() {
  // For the modes and layers of the next request over as many elements.
  keep_index_buffer(std::move(element_max_failure_mode_));
  keep_index_buffer(std::move(element_max_failure_layer_));
}

// The size reserved comes to 4 + 8 + 4 + 4 = 20 bytes per element plus 6 << 16 = 393,216 bytes, so
// 1,000 elements reserve 413,216 bytes.
void FailureTask::run(::vexa::common::bulkdata::Hdf5OArchive& oa) {
  for (const Scope& scope : scopes()) run_scope(scope);
  // A request of one scope writes that scope's labels as they are, not a
  // copy of them (see `run_scope`).
  const std::vector<std::uint32_t>& element_scope =
      scopes().size() == 1 ? scopes().front().elements : element_scope_;
  // The four datasets' values and room for the file's own structures: the
  // output is then written into memory allocated once.
  oa.reserve(element_scope.size() * sizeof(std::uint32_t) +
             element_max_failure_.size() * sizeof(double) +
             (element_max_failure_mode_.size() + element_max_failure_layer_.size()) *
                 sizeof(std::uint32_t) +
             (std::size_t{6} << 16));
  // These are the labels as the request gives them, not the vertices they were resolved to.
  write_unsigned_dataset(oa, "element_scope", element_scope);
  write_double_dataset(oa, "element_max_failure", element_max_failure_);
  write_unsigned_dataset(oa, "element_max_failure_mode", element_max_failure_mode_);
  write_unsigned_dataset(oa, "element_max_failure_layer", element_max_failure_layer_);
}

// Evaluates one scope and appends its results to the members. Evaluator, input tables and views
// are locals, so these members are all that this function itself carries from one scope to the
// next.
void FailureTask::run_scope(const Scope& scope) {
  ORVO_LOG(info) << "=== Start failure task evaluation";
  ORVO_LOG(debug) << "Get model";
  const std::shared_ptr<ModelGraph> model = scope_model(scope);

  ORVO_LOG(debug) << "Evaluate elem_label2vd_map";
  const std::size_t n_mappings = scope_mapping_uris(scope).size();
  if (n_mappings == 0)
    ORVO_LOG(debug) << "- Without assembly mapping files";
  else
    ORVO_LOG(debug) << "- Taking into account " << n_mappings << " assembly mapping files";
  const std::shared_ptr<const LabelMap> elem_label2vd_map =
      element_labels(model, scope_mappings(scope));
  ORVO_LOG(debug) << "Finished evaluation of elem_label2vd_map";
  const ScopeVertices scope_vertex_list = scope_vertices(scope.elements, elem_label2vd_map);
  const auto& scope_vds = scope_vertex_list.vds;
  // A reference into `scope_vertex_list`, which therefore has to live until the evaluation is
  // done. Its length `n` is the number of entries expected of the side strains, the empty views
  // and the index buffers.
  const std::vector<std::uint64_t>& element_scope_vds = *scope_vds;
  const std::size_t n = element_scope_vds.size();

  FailureEvaluator<ModelGraph> evaluator(evaluator_model(model));
  // Comes before the evaluator is asked which stresses and strains it wants, as those answers
  // decide below what is fetched.
  evaluator.configure(failure_criteria_definition_);
  evaluator.measure_ = measure_;

  std::vector<std::string> ply_names;
  // Holds one name for a ply scope and none otherwise; whether it is empty selects the input set
  // and the `eval` overload further down.
  if (scope.name) ply_names.push_back(*scope.name);

  const auto& labels = scope_vertex_list.labels;
  auto context = [&](const std::string& input) {
    return ScopeContext{model, elem_label2vd_map, eval_mode_, dump_bulk_data, labels, input, scope_vds};
  };
  // Chains the conversion to the fetch and returns the task without taking its result. The callers
  // below start all the inputs they need before the first `take`, so no fetch has to wait for an
  // earlier one to be used.
  auto start = [&](const std::string& input, auto unpack) {
    return get_input(input, scope).then(std::move(unpack));
  };
  // Passed to both evaluators, so that a long evaluation can ask whether the task was cancelled.
  const auto cancellation = [this] { return cancelled(); };

  ::vexa::common::jsonrpc::Task<NestedTemperatures> temperature_task;
  // Held in a variable so that `begin` and `end` below belong to the same container.
  const auto names = inputs();
  if (std::find(names.begin(), names.end(), "rst_temperature") != names.end()) {
    ORVO_LOG(debug) << "Temperature input data available";
    // Temperatures are optional: without this assignment the task stays default-constructed, and
    // `valid()` further down tells the two cases apart.
    temperature_task = start("rst_temperature", GetTemperatureData(context("rst_temperature")));
  } else {
    ORVO_LOG(debug) << "Temperature input data not available";
  }

  VectorRecords stresses, strains;
  // Both stay true on the interlaminar path, which fetches stresses and strains in any case; only
  // the `else` branch sets them anew.
  bool stresses_given = true, strains_given = true;
  if (evaluator.eval_out_of_plane_normal_stress_ || evaluator.core_include_ins_) {
    InterlaminarNormalStressEvaluator<ModelGraph> interlaminar(evaluator_model(model));
    if (ply_names.empty()) {
      auto stress_task = start("rst_stress", GetStressData(context("rst_stress")));
      auto strain_task = start("rst_strain", GetStrainData(context("rst_strain")));
      stresses = stress_task.take();
      strains = strain_task.take();
      // Writes s3 into `stresses` in place, so it has to run before the criteria are evaluated.
      interlaminar.eval(element_scope_vds, strains, stresses, ply_names, cancellation);
    } else {
      auto stress_task = start("rst_stress", GetStressData(context("rst_stress")));
      auto strain_task = start("rst_strain", GetStrainData(context("rst_strain")));
      auto bottom_task = start("rst_strain_bottom", GetStrainData(context("rst_strain_bottom")));
      auto top_task = start("rst_strain_top", GetStrainData(context("rst_strain_top")));
      stresses = stress_task.take();
      strains = strain_task.take();
      const VectorRecords bottom = bottom_task.take();
      const VectorRecords top = top_task.take();
      check_ply_side(bottom, n, "rst_strain_bottom");
      check_ply_side(top, n, "rst_strain_top");
      // The interlaminar stage reads bottom, ply and top layers per element
      // from a table of its own; the ply strains stay as they are for the
      // failure criteria. Elements the model lacks, and entries the
      // conversion emptied, have nothing to splice: they keep the values of
      // a missing element.
      const VectorRecords& ply_strains = strains;
      VectorRecords spliced;
      // A spliced entry has three layers, hence `3 * n`: 100 elements make room for 300.
      spliced.reserve(n, 3 * n, 0);
      for (std::size_t i = 0; i < n; ++i) {
        // Added before the test for elements to pass over, so that these get an entry too and
        // position i of `spliced` still belongs to element i.
        spliced.add_entry();
        if (element_scope_vds[i] == not_found_vertex || ply_strains[i].empty()) {
          spliced.add_layers(ply_strains[i]);
          continue;
        }
        ORVO_ASSERT_TEXT(ply_strains[i].size() == 1, "kest_elongation_values[i].size() == 1",
                         "FailureTask: Received element with 0 layers.");
        const auto below = ply_side_layer(bottom, i, "rst_strain_bottom");
        const auto above = ply_side_layer(top, i, "rst_strain_top");
        // The order bottom, ply, top is the one announced by `bottom_ply_top` in the call below;
        // swapping the outer two would swap the strains of the stack's two sides.
        spliced.add_layer(below.data(), below.size());
        spliced.add_layers(ply_strains[i]);
        spliced.add_layer(above.data(), above.size());
      }
      // The layout must be given here: the default `one_per_ply` would have the three layers read
      // as three plies of the element.
      interlaminar.eval(element_scope_vds, spliced, stresses, ply_names, cancellation,
                        InterlaminarNormalStressEvaluator<ModelGraph>::PlyStrains::bottom_ply_top);
    }
  } else {
    ::vexa::common::jsonrpc::Task<VectorRecords> stress_task, strain_task;
    // Only what the criteria ask for is fetched; a task that is not assigned here stays invalid.
    if (evaluator.eval_stress())
      stress_task = start("rst_stress", GetStressData(context("rst_stress")));
    if (evaluator.eval_strain())
      strain_task = start("rst_strain", GetStrainData(context("rst_strain")));
    // Noted first, so that `take` is called only on tasks that were started; the views below
    // depend on the same flags.
    stresses_given = stress_task.valid();
    strains_given = strain_task.valid();
    if (stresses_given) stresses = stress_task.take();
    if (strains_given) strains = strain_task.take();
  }
  // An input the criteria do not ask for reads as n entries without layers,
  // as the temperatures below: no table of them is built.
  using Records = FailureEvaluator<ModelGraph>::records_view;
  // Taken after the interlaminar stage, so the criteria see the s3 values it wrote.
  const Records stress_view = stresses_given ? Records(stresses) : Records::none(n);
  const Records strain_view = strains_given ? Records(strains) : Records::none(n);
  const bool temperatures_given = temperature_task.valid();
  NestedTemperatures given_temperatures;
  // Filled into a variable of the function's own scope because the view below is built over it and
  // is used until the evaluation ends.
  if (temperatures_given) given_temperatures = temperature_task.take();
  using Temperatures = FailureEvaluator<ModelGraph>::temperature_view;
  const Temperatures temperatures =
      temperatures_given ? Temperatures(given_temperatures) : Temperatures::none(n);

  std::vector<double> values;
  // The evaluation writes every mode and layer over.
  std::vector<std::uint32_t> modes = take_kept_index_buffer(n), layers = take_kept_index_buffer(n);
  if (ply_names.empty()) {
    ORVO_LOG(info) << "Evaluate failure criteria";
    evaluator.eval(element_scope_vds, strain_view, stress_view, temperatures, values, modes, layers,
                   cancellation);
  } else {
    ORVO_LOG(info) << "Evaluate ply maximum failure for";
    ORVO_LOG(info) << " - " << ply_names.front();
    ORVO_LOG(info) << "Evaluating ...";
    evaluator.eval(element_scope_vds, strain_view, stress_view, temperatures, ply_names, values,
                   modes, layers, cancellation);
  }

  ORVO_LOG(info) << "Accumulate failure results";
  // The same condition as in `run`, and the two must agree: `run` reads `element_scope_` exactly
  // when there is more than one scope, or none.
  if (scopes().size() > 1)
    element_scope_.insert(element_scope_.end(), scope.elements.begin(), scope.elements.end());
  // The three results and the labels grow in the same scope order. After a scope of 3 elements,
  // the first element of the next one is at position 3 in all of them.
  append(element_max_failure_, std::move(values));
  append(element_max_failure_mode_, std::move(modes));
  append(element_max_failure_layer_, std::move(layers));
}

}  // namespace kest::vexa
