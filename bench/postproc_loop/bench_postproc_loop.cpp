// The failure criterion's post-processing loop against a baseline measured
// in the same run: per element the same stresses (eval_layer_stresses from
// injected strains) and the same four criteria (max stress, Tsai-Wu 3D,
// Hashin 3D, Puck 3D) through FailureCriteriaEvaluator in a plain loop.
// Prints both times at one thread and their ratio, elements per second,
// whether the records match, and the loop's speed-up on up to 8 threads
// with the core count and load average.
//
// Run: build/bin/postproc_loop [elements]   (default 20000)

#include <omp.h>

#include <bitset>
#include <boost/make_shared.hpp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/common/best_of.hpp"
#include "orvo/command_line.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/solution.hpp"
#include "tamrel/src/csm/layered_element.hpp"
#include "tamrel/src/csm/solution_func.hpp"
#include "tests/fixtures/material_builders.hpp"
#include "tests/fixtures/mesh_builders.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "vexa/cpp/kest/vexa/failure_driver_instances.hpp"
#include "vexa/cpp/kest/vexa/failure_instances.hpp"

using namespace tamrel::csm;
using orvo::linalg::Vector6;

namespace {

// Both sides get the same plate, strains and criterion settings. The baseline is timed first, then
// the evaluator at one thread, whose records are compared before the threaded run. The result is 1
// when records differ; a missed time target does not change it.
int run(const boost::program_options::variables_map& vm) {
  const auto requested = static_cast<std::size_t>(orvo::cli::bounded(vm, "elements", 1, 2'000'000));
  // Integer division keeps whole rows of 200 and drops the rest: a request of 20000 gives 100
  // rows, 350 gives one row of 200 elements, and anything below 200 still gives one full row.
  const std::size_t nx = 200, ny = std::max<std::size_t>(1, requested / nx);
  const int runs = 3;

  // The plate: nx x ny 4-node shells, four plies 0/45/-45/90.
  auto grid = kest::fixtures::shell_grid(nx, ny);
  ModelGraph& g = grid.mesh.graph;
  const auto material = kest::fixtures::wwfe_lamina(kest::fixtures::WwfeLamina::as4_3501_6);
  const double angles[4] = {0.0, 45.0, -45.0, 90.0};
  // Vertex ids of the plies in stack order. The ply vertices get a material and a number from 1 to
  // 4 here, while the angle and the thickness are set on the edges from the elements.
  std::vector<std::uint64_t> plies;
  for (int k = 0; k < 4; ++k) {
    auto ply = boost::make_shared<AnalysisPly>("P" + std::to_string(k + 1));
    ply->material(material);
    ply->ap_ply_nr(static_cast<std::uint64_t>(k + 1));
    plies.push_back(orvo::graph::add_vertex(g, ply, true));
  }
  // Four edges per element, added in ply order, match the four layers that the injected strains
  // have below.
  for (const auto el : grid.mesh.elements)
    for (int k = 0; k < 4; ++k)
      orvo::graph::add_edge(g, el, plies[k],
                            new ElemWisePlyProperty(angles[k], 0.0, 90.0, 0.125, 1.0, true, 0),
                            false, false);
  const auto solution_vd = orvo::graph::add_vertex(g, boost::make_shared<Solution>(), true);
  // The numbering has to follow the last vertex added: the object indices and the maximum indices
  // read below size the vectors that are later addressed by element.
  kest::fixtures::number_objects(g);
  auto solution = g[solution_vd].get<Solution>();
  const auto& counts = orvo::graph::graph_property_traits<ModelGraph>::get(g);
  // The nodal solution is all zeros, so the strains that count are the ones injected into the
  // records.
  solution->nodal_solution_vec.assign(counts.max_global_node_index, Vector6::Zero());
  solution->use_tamrel_to_compute_pp_results(true);

  // Seeded strains within a few per mille.
  std::mt19937_64 rng(20261214);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  // Sized by the largest element index and not by the number of shells, because the records are
  // addressed through obj_index().
  std::vector<LayeredPostProcEntity> injected(counts.max_global_element_index);
  for (auto& r : injected) {
    // Four layers of 12 points, six components per point. The fixed seed above gives the same
    // strains on every run, with components between -0.008 and 0.008.
    r.strains.assign(4, std::vector<Vector6>(12));
    for (auto& layer : r.strains)
      for (auto& e : layer)
        for (int c = 0; c < 6; ++c) e[c] = 0.008 * unit(rng);
  }

  FailureCriterion<ModelGraph> criterion(g, "FC", "all");
  criterion.criteria_need_in_plane_stresses = true;
  criterion.max_stress_active = true;
  criterion.max_stress = max_stress_criteria(true, true, true, true, true, true, 1, 1, 1, 1, 1, 1);
  criterion.tsai_wu_3d_active = true;
  criterion.hashin_3d_active = true;
  criterion.hashin_3d = hashin_criteria<3>(true, true, true, 1, 1, 1);
  criterion.puck_3d_active = true;
  criterion.puck_3d = puck_criteria<3>(true, 0.325, 0.275, 0.225, 0.225, 0.5, 0.5, 0.8, true);
  // The modes are set after the assignment above, since that replaces the whole object and would
  // discard modes set earlier. All five bits are on.
  criterion.puck_3d.failure_modes(std::bitset<5>("11111"));
  criterion.eval_in_plane_stresses = true;
  criterion.eval_strains = true;
  criterion.eval_active_elements();
  SolutionFunc<ModelGraph> func(g, solution_vd);

  auto loop = [&](int threads) {
    omp_set_num_threads(threads);
    // The records are reset inside the timed function so that each repetition starts from the bare
    // strains, without stresses or maxima from the one before. The baseline makes the same copy
    // inside its own timing, so the cost is on both sides of the ratio.
    return bench::best_of(runs, [&] {
      solution->postproc_vec = injected;
      criterion.postproc_evaluator(func);
    });
  };

  // Baseline: the same work per element in a plain loop.
  std::vector<LayeredPostProcEntity> baseline_records;
  const double baseline = bench::best_of(runs, [&] {
    baseline_records = injected;
    // Passed on empty, as the setup above supplies neither woven materials nor temperatures.
    const woven_material_map woven;
    const std::vector<std::vector<double>> no_temperatures;
    for (const auto el : grid.mesh.elements) {
      const auto* element = g[el].get_raw<LayeredShell>();
      // The record is found through the object index, as grid.mesh.elements holds vertex ids,
      // which also count nodes and other objects.
      auto& r = baseline_records[element->obj_index()];
      const AnalysisPlies ply_list = layered_element::analysis_plies(g, el);
      const PlyProperties properties = layered_element::ply_properties(g, el);
      // One environment per ply, pushed in stack order, so that index i means the same layer in
      // ply_list, properties and environments.
      PlyEnvironments environments;
      for (std::size_t i = 0; i < ply_list.size(); ++i)
        environments.push_back(env_point::create_env_data(g, *ply_list[i]->material(), properties[i],
                                                          {false, 0.0}));
      // Fills r.stresses from the injected strains. It has to come before the evaluator's
      // criteria, which work on these stresses.
      element->eval_layer_stresses(r.strains, ply_list, environments, r.stresses);
      ply_irf_table table;
      FailureCriteriaEvaluator<ModelGraph> evaluator(&g, *element, r.strains, r.stresses,
                                                     no_temperatures, ply_list, properties, woven,
                                                     table);
      // The criteria are taken from the criterion object that the evaluator loop uses, so both
      // sides run with the same settings. The four calls share one table, which is read only after
      // the last of them.
      evaluator.non_isotropic_ply_failure_criteria(criterion.max_stress);
      evaluator.non_isotropic_ply_failure_criteria(criterion.tsai_wu_3d);
      evaluator.uni_directional_ply_stress_failure_criteria(criterion.hashin_3d);
      evaluator.eval_puck(criterion.puck_3d, element->num_dofs());
      // Reduces the table over the layers to one maximum for each of the four points. Layers are
      // numbered from 1, and an entry stays at 0.0, NONE, 0 if no value is above zero. The
      // comparison is strict, so the lower layer wins a tie: 0.4, 0.7, 0.7, 0.2 gives 0.7 with
      // layer 2.
      elem_inplane_irfs irfs(4, inplane_irf(0.0, PostprocTypes::NONE, 0));
      for (std::size_t i = 0; i < table.size(); ++i)
        for (std::size_t k = 0; k < 4; ++k)
          if (table[i][k].first > irfs[k].get<0>())
            irfs[k] = inplane_irf(table[i][k].first, table[i][k].second, i + 1);
      // Moved only now, because the reduction above still reads the table.
      r.max_failure_criteria_in_layers = std::move(table);
      r.max_failure_criteria_in_elem = std::move(irfs);
    }
  });

  // Leaves the single-thread records in solution->postproc_vec for the comparison. The threaded
  // run has to wait until that is done, as it overwrites them.
  const double one = loop(1);
  bool match = solution->postproc_vec.size() == baseline_records.size();
  for (std::size_t i = 0; match && i < baseline_records.size(); ++i) {
    const auto& a = solution->postproc_vec[i];
    const auto& b = baseline_records[i];
    // Exact equality without a tolerance: both sides are expected to do the same arithmetic in the
    // same order. The first difference ends the loops through match.
    match = a.stresses == b.stresses && a.max_failure_criteria_in_layers == b.max_failure_criteria_in_layers;
    match = match && a.max_failure_criteria_in_elem.size() == b.max_failure_criteria_in_elem.size();
    for (std::size_t k = 0; match && k < a.max_failure_criteria_in_elem.size(); ++k) {
      const auto& x = a.max_failure_criteria_in_elem[k];
      const auto& y = b.max_failure_criteria_in_elem[k];
      match = x.get<0>() == y.get<0>() && x.get<1>() == y.get<1>() && x.get<2>() == y.get<2>();
    }
  }
  // The cores this process may run on (taskset narrows them), not all of
  // the machine's: more threads than cores would time the scheduler.
  const unsigned cores = static_cast<unsigned>(std::max(1, omp_get_num_procs()));
  // At most eight threads: 16 available cores give 8, and 4 give 4.
  const int threads = static_cast<int>(std::min(cores, 8u));
  const double many = loop(threads);
  // Takes the first field of the file, the one-minute average, after the threaded runs, so their
  // own load is part of it. The question mark stays if the file cannot be read, as on systems
  // without /proc.
  std::string load = "?";
  std::ifstream("/proc/loadavg") >> load;

  const double elements = static_cast<double>(grid.mesh.elements.size());
  std::printf("elements: %.0f, plies 4, points per ply 12\n", elements);
  std::printf("baseline (plain loop, 1 thread): %.4f s\n", baseline);
  std::printf("postproc_evaluator (1 thread):   %.4f s  %.0f elements/s  ratio to baseline %.3f "
              "(target <= 1.3)\n",
              one, elements / one, one / baseline);
  std::printf("records match the baseline: %s\n", match ? "yes" : "NO");
  std::printf("postproc_evaluator (%d threads): %.4f s  speed-up %.2f  cores %u  load average %s\n",
              threads, many, one / many, cores, load.c_str());
  return match ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"postproc_loop", "[elements]",
       "Runs the failure criterion's post-processing loop over a plate of four-ply\n"
       "shells against a plain loop doing the same stresses and criteria. Prints both\n"
       "times at one thread, their ratio, elements per second, whether the records\n"
       "match and the speed-up on up to 8 threads. Default: about 20 seconds."});
  program.options().add_options()(
      "elements", boost::program_options::value<long long>()->default_value(20000),
      "shell elements of the plate (rounded to rows of 200), 1 to 2,000,000");
  program.positional("elements");
  return program.run(argc, argv, run);
}
