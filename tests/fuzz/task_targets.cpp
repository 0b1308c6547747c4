// The stress and strain tasks' own reading of their inputs, as a task run
// does it for one scope once the model is at hand: the stress task unpacks
// the layered strains (with the point-order conversion of the evaluation
// mode) and evaluates the stages the input picks; the strain task reads the
// nodal deformations, converts their units and evaluates the strains.

#include <fuzzer/FuzzedDataProvider.h>

#include <exception>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tamrel/src/csm/graph_property.hpp"
#include "tests/fuzz/archive_models.hpp"
#include "tests/fuzz/graph_state.hpp"
#include "tests/fuzz/h5_image.hpp"
#include "tests/fuzz/seeds.hpp"
#include "tests/fuzz/targets.hpp"
#include "vexa/common/bulkdata/hdf5_global_mutex.hpp"
#include "vexa/common/bulkdata/hdf5_iarchive.hpp"
#include "vexa/cpp/kest/vexa/strain_task.hpp"
#include "vexa/cpp/kest/vexa/stress_task.hpp"
#include "vexa/cpp/kest/vexa/task_inputs.hpp"

namespace kest_fuzz {

namespace {

namespace kv = kest::vexa;

/// Runs the task's scope work on `image` against a fresh model of `kind`,
/// which it may not change.
void run_task(const std::vector<char>& image, const TaskTemplate& start, int eval_mode,
              const std::set<std::int32_t>& components) {
  silence_logs();
  std::unique_ptr<::vexa::common::bulkdata::Hdf5IArchive> archive;
  try {
    archive = std::make_unique<::vexa::common::bulkdata::Hdf5IArchive>(image);
  } catch (const std::exception&) {
    return;
  }
  const ArchiveModel model = archive_model(start.kind);
  // Objects numbered as a model update numbers them (the nodes' places in
  // the strain task's deformation table).
  tamrel::csm::GraphPropertyFunc<tamrel::csm::ModelGraph>::max_elem_wise_ply_property_index(
      *model.graph);
  const kv::ScopeContext scope = archive_scope(model, eval_mode);
  const auto element_scope_vds = kv::label_vertices(model.labels, *scope.elem_label2vd_map);
  const std::string before = graph_state(*model.graph);
  const auto unchanged = [&] {
    if (graph_state(*model.graph) != before)
      throw ContractViolation{"a task's input reading changed the model it read against"};
  };
  try {
    if (start.stress) {
      const auto strains = kv::unpack_vectors(*archive, kv::stress_task_strain_input, scope);
      kv::evaluate_stresses(kv::evaluator_model(model.graph), element_scope_vds, strains.data,
                            components, {}, [] { return false; });
    } else {
      kv::evaluate_strains(model.graph, kv::node_label_map(*model.graph, {}), element_scope_vds,
                           *archive);
    }
  } catch (const std::exception&) {
    unchanged();
    throw;
  }
  unchanged();
}

}  // namespace

void task_inputs(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const auto& templates = task_templates();
  const TaskTemplate& start =
      templates[input.ConsumeIntegralInRange<std::size_t>(0, templates.size() - 1)];
  // The stress task takes the solver's point order (0) or the live one (1);
  // its stages: in-plane, interlaminar or both.
  const int eval_mode = input.ConsumeIntegralInRange<int>(0, 1);
  const int stages = input.ConsumeIntegralInRange<int>(0, 2);
  std::set<std::int32_t> components;
  if (stages != 1) components.insert({0, 1, 3});
  if (stages != 0) components.insert({2, 4, 5});
  std::vector<char> image;
  {
    const ::vexa::common::bulkdata::Hdf5CallGuard guard;
    const H5Id file(open_image_writable(start.image));
    edit_file(input, file.get(), 8);
    image = image_of(file.get());
  }
  run_task(image, start, eval_mode, components);
}

}  // namespace kest_fuzz
