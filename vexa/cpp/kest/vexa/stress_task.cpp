#include "vexa/cpp/kest/vexa/stress_task.hpp"

#include <utility>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "vexa/cpp/kest/vexa/bulkdata_io.hpp"
#include "vexa/cpp/kest/vexa/evaluator_instances.hpp"
#include "vexa/cpp/kest/vexa/result_alignment.hpp"
#include "vexa/cpp/kest/vexa/task_inputs.hpp"

namespace kest::vexa {

namespace {

bool holds_any(const std::set<std::int32_t>& set, std::initializer_list<std::int32_t> keys) {
  for (const std::int32_t k : keys)
    if (set.count(k)) return true;
  return false;
}

}  // namespace

NestedVectors evaluate_stresses(const boost::shared_ptr<ModelGraph>& graph,
                                const std::vector<std::uint64_t>& element_scope_vds,
                                const VectorRecords& strains,
                                const std::set<std::int32_t>& components,
                                const std::vector<std::string>& ply_names,
                                const std::function<bool()>& cancellation) {
  // Without a stage every label still gets an entry, of no layers, so that
  // the entries keep pairing with "element_scope".
  NestedVectors stresses(element_scope_vds.size());
  const bool in_plane = holds_any(components, {0, 1, 3});
  if (in_plane)
    StressEvaluator<ModelGraph>(graph).eval(element_scope_vds, strains, stresses,
                                            cancellation);
  if (holds_any(components, {2, 4, 5})) {
    // After the in-plane stage the interlaminar stage writes s3 into its
    // stresses, as the failure task does. Alone, it starts from zeros and
    // takes s3, s13 and s23 as the full request gives them: s13 and s23
    // (and s3 of the elements that are not shells) are those of the layer
    // stresses, evaluated here into scratch; the shells' s3 follows from
    // the strains in the interlaminar stage itself.
    if (!in_plane) {
      NestedVectors layer_stresses;
      StressEvaluator<ModelGraph>(graph).eval(element_scope_vds, strains, layer_stresses,
                                              cancellation);
      for (std::size_t i = 0; i < stresses.size(); ++i) {
        stresses[i].clear();
        for (const auto& layer : strains[i])
          stresses[i].emplace_back(layer.size(), Vec6::Zero());
        // The layer stresses follow the strains' shape, or are empty for
        // an entry that is not a layered element.
        if (layer_stresses[i].size() != stresses[i].size()) continue;
        for (std::size_t l = 0; l < stresses[i].size(); ++l) {
          if (layer_stresses[i][l].size() != stresses[i][l].size()) continue;
          for (std::size_t k = 0; k < stresses[i][l].size(); ++k)
            for (const int c : {2, 4, 5}) stresses[i][l][k][c] = layer_stresses[i][l][k][c];
        }
      }
    }
    InterlaminarNormalStressEvaluator<ModelGraph>(graph).eval(element_scope_vds, strains,
                                                              stresses, ply_names, cancellation);
  }
  return stresses;
}

StressTask::StressTask(std::shared_ptr<::vexa::common::jsonrpc::IOServiceTaskScheduler> scheduler,
                       std::shared_ptr<::vexa::common::worker::TaskProxy> proxy,
                       bool dump_bulk_data)
    : EvalBaseTask(std::move(scheduler), std::move(proxy), dump_bulk_data) {
  ORVO_LOG(debug) << compact_json(params);
  components_ = read_components(params, "stress");
  eval_mode_ = read_file_eval_mode(params);
}

StressTask::~StressTask() = default;

void StressTask::run(::vexa::common::bulkdata::Hdf5OArchive& oa) {
  unit_system_ = unknown_unit_system_code();
  for (const Scope& scope : scopes()) run_scope(scope);
  ORVO_LOG(debug) << "Save result data to H5 archive";
  write_unsigned_dataset(oa, "element_scope", element_scope_);
  write_flat_results(oa, "stress", stress_, element_data_pointer_, element_num_layers_,
                     unit_system_);
}

void StressTask::run_scope(const Scope& scope) {
  ORVO_LOG(info) << "=== Start stress task evaluation";
  const std::shared_ptr<ModelGraph> model = scope_model(scope);
  const std::shared_ptr<const LabelMap> elem_label2vd_map =
      element_labels(model, scope_mappings(scope));
  const ScopeVertices scope_vertex_list = scope_vertices(scope.elements, elem_label2vd_map);
  const auto& scope_vds = scope_vertex_list.vds;
  const std::vector<std::uint64_t>& element_scope_vds = *scope_vds;

  const ScopeContext context{model,
                             elem_label2vd_map,
                             eval_mode_,
                             dump_bulk_data,
                             scope_vertex_list.labels,
                             "rst_strain",
                             scope_vds};
  UnpackedInput<VectorRecords> strains =
      get_input("rst_strain", scope)
          .then([context](Hdf5IArchive ia) {
            return unpack_vectors(ia, stress_task_strain_input, context);
          })
          .take();

  std::vector<std::string> ply_names;
  if (scope.name) ply_names.push_back(*scope.name);
  const NestedVectors stresses =
      evaluate_stresses(evaluator_model(model), element_scope_vds, strains.data, components_,
                        ply_names, [this] { return cancelled(); });

  ORVO_LOG(info) << "Accumulate failure results";
  element_scope_.insert(element_scope_.end(), scope.elements.begin(), scope.elements.end());
  append_flat(stresses, stress_, element_data_pointer_, element_num_layers_);
  unit_system_ = model_unit_system_code(*model).value_or(strains.unit_system);
}

}  // namespace kest::vexa
