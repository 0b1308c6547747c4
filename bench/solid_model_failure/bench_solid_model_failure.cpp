// The solid-model failure evaluator against a baseline measured in the same
// run: every shell carries a three-element sandwich stack (face, core,
// face); the baseline calls the wrinkling criterion directly on each
// stack's ply stresses, plies, ply properties and environment points,
// all prepared beforehand. Prints both times at one thread and their
// ratio, the evaluator's speed-up on up to 8 threads with the core count
// and load average, and whether the maxima match.
//
// Run: build/bin/solid_model_failure [side]   (default 100: 100 x 100 shells)

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/common/best_of.hpp"
#include "orvo/command_line.hpp"
#include "tamrel/csm/sandwich_postprocessing.hpp"
#include "tamrel/src/csm/env_point.hpp"
#include "tamrel/src/csm/solid_model/solid_model_postprocessing.hpp"
#include "tamrel/src/csm/solid_model/solid_stacks.hpp"
#include "tamrel/src/csm/wrinkling_criteria.hpp"
#include "tests/fixtures/material_builders.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "vexa/cpp/kest/vexa/solid_model_postprocessing_instances.hpp"

using namespace tamrel::csm;
using orvo::linalg::Vector6;
using Evaluator = solid_model::postprocessing::SolidModelFailureCriteriaEvaluator<ModelGraph>;

namespace {

int run(const boost::program_options::variables_map& vm) {
  const auto side = static_cast<std::size_t>(orvo::cli::bounded(vm, "side", 1, 1000));
  const int runs = 3;
  kest::fixtures::SolidColumnsOptions options;
  options.nx = options.ny = side;
  options.ply_materials = {kest::fixtures::t300_5208(), kest::fixtures::honeycomb_core(),
                           kest::fixtures::t300_5208()};
  options.plies_per_solid = {1, 1, 1};
  auto columns = kest::fixtures::make_solid_columns(options);
  const ModelGraph& g = columns.graph;

  // Seeded compressive face stresses, the core unloaded; eight points per
  // solid layer (two stations of four).
  std::mt19937_64 rng(20261214);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<std::uint64_t> elements;
  Evaluator::element_stresses stresses;
  Evaluator::element_temperatures temperatures;
  std::vector<double> values;
  std::vector<std::uint32_t> modes, layers;
  for (const auto& stack : columns.solids)
    for (std::size_t e = 0; e < stack.size(); ++e) {
      elements.push_back(stack[e]);
      Vector6 s = Vector6::Zero();
      if (e != 1) s << -100.0 - 300.0 * unit(rng), -50.0 * unit(rng), 0, 0, 0, 0;
      stresses.push_back({std::vector<Vector6>(8, s)});
      temperatures.push_back({});
      values.push_back(0.0);
      modes.push_back(PostprocTypes::NONE);
      layers.push_back(0);
    }
  const WrinklingCriteria wrinkling;

  // Baseline input, prepared outside the timing.
  struct Prepared {
    std::vector<std::vector<Vector6>> stresses;
    AnalysisPlies plies;
    PlyProperties properties;
    std::vector<std::uint64_t> core;
    std::vector<environment_data> env;
  };
  std::vector<Prepared> prepared(columns.shells.size());
  std::size_t at = 0;
  for (std::size_t c = 0; c < columns.shells.size(); ++c) {
    Prepared& p = prepared[c];
    solid_model::stack::get_laminate_data(g, columns.solids[c], p.plies, p.properties);
    for (std::size_t e = 0; e < 3; ++e, ++at) {
      p.stresses.push_back({stresses[at][0].front(), stresses[at][0].back()});
      p.env.push_back(env_point::create_env_data(g, *p.plies[e]->material(), p.properties[e], {false, 0.0}));
    }
    p.core = postprocessing::core_layer_indices(p.plies);
  }
  std::vector<double> baseline_values;
  const double baseline = bench::best_of(runs, [&] {
    baseline_values.assign(prepared.size(), 0.0);
    for (std::size_t c = 0; c < prepared.size(); ++c) {
      const Prepared& p = prepared[c];
      baseline_values[c] = wrinkling(p.stresses, p.plies, p.properties, p.core, p.env).get<0>();
    }
  });

  // Per thread count: the first evaluate, which also builds the shells and
  // stacks, and the best of further ones on the built stacks (primary data
  // reset before each, outside the timing).
  std::vector<double> out(elements.size());
  struct Times {
    double first, again;
  };
  auto evaluate = [&](int threads) {
    omp_set_num_threads(threads);
    using Clock = std::chrono::steady_clock;
    Evaluator evaluator(g, elements);
    evaluator.primary_postprocessing_data(stresses, temperatures, values, modes, layers);
    auto t0 = Clock::now();
    evaluator.evaluate(wrinkling);
    Times t{std::chrono::duration<double>(Clock::now() - t0).count(), 1e300};
    for (int r = 0; r < runs; ++r) {
      evaluator.primary_postprocessing_data(stresses, temperatures, values, modes, layers);
      t0 = Clock::now();
      evaluator.evaluate(wrinkling);
      t.again = std::min(t.again, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    std::vector<std::uint32_t> m(elements.size()), l(elements.size());
    evaluator.query_failure_data(out, m, l);
    return t;
  };
  const Times one = evaluate(1);
  auto matches = [&] {
    for (std::size_t c = 0; c < prepared.size(); ++c) {
      const double stack_max = std::max({out[3 * c], out[3 * c + 1], out[3 * c + 2]});
      if (stack_max != std::max(0.0, baseline_values[c])) return false;
    }
    return true;
  };
  const bool match_one = matches();
  // The cores this process may run on (taskset narrows them), not all of
  // the machine's: more threads than cores would time the scheduler.
  const unsigned cores = static_cast<unsigned>(std::max(1, omp_get_num_procs()));
  const int threads = static_cast<int>(std::min(cores, 8u));
  std::vector<std::pair<int, double>> steps;
  for (int t = 2; t < threads; t *= 2) steps.emplace_back(t, evaluate(t).again);
  const Times many = evaluate(threads);
  const bool match_many = matches();
  std::string load = "?";
  std::ifstream("/proc/loadavg") >> load;

  std::printf("shells: %zu, each with a face/core/face stack of three solids\n", prepared.size());
  std::printf("baseline (criterion on prepared stacks, 1 thread): %.4f s\n", baseline);
  std::printf("evaluate wrinkling, stacks built (1 thread):       %.4f s  ratio to baseline %.2f "
              "(goal <= 3)\n",
              one.again, one.again / baseline);
  std::printf("first evaluate, building the stacks (1 thread):    %.4f s  ratio to baseline %.2f\n",
              one.first, one.first / baseline);
  for (const auto& [t, seconds] : steps)
    std::printf("evaluate wrinkling, stacks built (%d threads):      %.4f s  speed-up %.2f\n", t,
                seconds, one.again / seconds);
  std::printf("evaluate wrinkling, stacks built (%d threads):      %.4f s  speed-up %.2f (goal >= "
              "%.1f)  cores %u  load average %s\n",
              threads, many.again, one.again / many.again, 0.6 * threads, cores, load.c_str());
  std::printf("maxima match the baseline: %s\n", match_one && match_many ? "yes" : "NO");
  return match_one && match_many ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"solid_model_failure", "[side]",
       "Evaluates face-sheet wrinkling over side x side shells, each with a three-solid\n"
       "sandwich stack, against the criterion called directly on prepared stacks.\n"
       "Prints both times at one thread, their ratio, the speed-up on up to 8 threads\n"
       "and whether the maxima match."});
  program.options().add_options()(
      "side", boost::program_options::value<long long>()->default_value(100),
      "shells per side of the grid, 1 to 1000");
  program.positional("side");
  return program.run(argc, argv, run);
}
