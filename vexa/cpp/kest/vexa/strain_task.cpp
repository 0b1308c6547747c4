/*
 * Computes layer strains from nodal deformations and writes them as one flat result set. `run`
 * walks the scopes; for each, `run_scope` turns element labels into graph vertices, lets
 * `evaluate_strains` read and convert the deformations and evaluate them, and appends the outcome
 * to the member arrays. Those arrays and the unit code are shared across scopes and are saved
 * once, after the last scope.
 */
#include "vexa/cpp/kest/vexa/strain_task.hpp"

#include <boost/make_shared.hpp>
#include <utility>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/src/csm/unit_conversion.hpp"
#include "vexa/cpp/kest/vexa/bulkdata_io.hpp"
#include "vexa/cpp/kest/vexa/evaluator_instances.hpp"
#include "vexa/cpp/kest/vexa/result_alignment.hpp"
#include "vexa/cpp/kest/vexa/task_inputs.hpp"

namespace kest::vexa {

// Row i of "deformation" belongs to entry i of "node_scope", and the strain tables follow the
// order of `element_scope_vds`. The returned unit code is the model's, or the unknown code if the
// model has no known units.
ScopeStrains evaluate_strains(const std::shared_ptr<ModelGraph>& model, const LabelMap& node_map,
                              const std::vector<std::uint64_t>& element_scope_vds,
                              const Hdf5IArchive& ia) {
  std::uint32_t unit_system = unknown_unit_system_code();
  std::vector<std::uint32_t> node_scope;
  // Has to be read before the deformations, because its size is their row limit.
  read_unsigned_dataset(ia, "node_scope", node_scope);
  ORVO_LOG(debug) << "  - node_scope.size()=" << node_scope.size();
  std::vector<Vec6> deformations;
  // One row per node of the index at most, known before a byte of the
  // (possibly compressed) rows is read.
  read_double_dataset(ia, "deformation", deformations,
                      {node_scope.size(), "node_scope has " + std::to_string(node_scope.size())});
  ORVO_LOG(debug) << "  - deformation_data.size()=" << deformations.size();
  std::uint32_t code = 0;
  read_unsigned_dataset(ia, "unit_system", code);
  ORVO_LOG(debug) << "  - Unit system of deformations: " << code;

  const auto input_system = boost::make_shared<tamrel::csm::UnitSystem>(
      tamrel::csm::archive_unit_system_types.lookup(static_cast<int>(code)));
  const auto model_system = orvo::graph::graph_property_traits<ModelGraph>::get(*model).unit_system;
  const auto model_code = model_unit_system_code(*model);
  if (model_code)
    unit_system = *model_code;
  else
    ORVO_LOG(warning)
        << "Active model has unknown units, results from RST file are read without unit "
           "conversions.";
  if (input_system->type() == tamrel::csm::UNIT_SYSTEM_NONE)
    ORVO_LOG(warning)
        << "Deformations have unknown units, results are read without unit conversions.";
  // A conversion needs both unit systems; if either is unknown the values pass through unchanged.
  if (model_code && input_system->type() != tamrel::csm::UNIT_SYSTEM_NONE) {
    ORVO_LOG(info) << "Convert deformations from " << *input_system << " to model unit system  "
                   << *model_system;
    const double factor = tamrel::csm::length_conversion_factor(input_system, model_system);
    // Only the three translations are lengths; the rotations in the last three entries do not
    // scale. With a factor of 1000, (0.002, 0, 0, 0.01, 0, 0) becomes (2, 0, 0, 0.01, 0, 0).
    for (Vec6& d : deformations) d.head<3>() *= factor;
  }

  const std::vector<std::uint64_t> node_scope_vds = label_vertices(node_scope, node_map);

  ORVO_LOG(info) << "Evaluate strains";
  StrainEvaluator<ModelGraph> evaluator(evaluator_model(model));
  // Must come before `eval`, which takes the nodal values from the table filled here.
  evaluator.set_nodal_deformations(node_scope_vds, deformations);
  ScopeStrains result;
  // Elements that are not layered get an empty table, so positions still line up with the element
  // scope.
  evaluator.eval(element_scope_vds, result.strains);
  result.unit_system = unit_system;
  return result;
}

// `scheduler` and `proxy` are moved into the base class and are empty in the body, so use the
// base's copies there.
StrainTask::StrainTask(std::shared_ptr<::vexa::common::jsonrpc::IOServiceTaskScheduler> scheduler,
                       std::shared_ptr<::vexa::common::worker::TaskProxy> proxy,
                       bool dump_bulk_data)
    : EvalBaseTask(std::move(scheduler), std::move(proxy), dump_bulk_data) {
  components_ = read_components(params, "strain");
  eval_mode_ = read_file_eval_mode(params);
}

StrainTask::~StrainTask() = default;

void StrainTask::run(::vexa::common::bulkdata::Hdf5OArchive& oa) {
  // With no scopes to run, this unknown code is what gets written.
  unit_system_ = unknown_unit_system_code();
  for (const Scope& scope : scopes()) run_scope(scope);
  ORVO_LOG(debug) << "Save result data to H5 archive";
  write_flat_results(oa, "strain", strain_, element_data_pointer_, element_num_layers_,
                     unit_system_);
}

void StrainTask::run_scope(const Scope& scope) {
  ORVO_LOG(info) << "=== Start strain task evaluation";
  const std::shared_ptr<ModelGraph> model = scope_model(scope);
  const auto mappings = scope_mappings(scope);
  // The order of `scope.elements` sets the order in which this scope's results are appended.
  const std::vector<std::uint64_t> element_scope_vds =
      label_vertices(scope.elements, *element_labels(model, mappings));

  const Hdf5IArchive ia = get_input("rst_deformation", scope).get();
  const ScopeStrains strains =
      evaluate_strains(model, *node_labels(model, mappings), element_scope_vds, ia);

  ORVO_LOG(info) << "Accumulate failure results";
  append_flat(strains.strains, strain_, element_data_pointer_, element_num_layers_);
  // Each scope overwrites the code, so the file carries that of the last scope run.
  unit_system_ = strains.unit_system;
}

}  // namespace kest::vexa
