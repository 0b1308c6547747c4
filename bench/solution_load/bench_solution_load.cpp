// Cost of the unit conversion that loading a binary result file runs, and of
// the layer check of the loaded records, each against a plain loop over the
// same amount of data measured in the same run.
//
//   build/bin/bench_solution_load [shells] [--pairs N]   (default 100000, 25)
//
// The conversion is timed as the whole load minus the time the fake reader
// spends filling the containers, against std::transform over as many
// contiguous doubles. The layer check is timed against a loop over
// precomputed ply and layer counts, in alternating pairs (see
// bench/common/alternating_pairs.hpp); a loop over the records' four sizes
// alone, timed the same way, shows what of its time the records take.

#include <algorithm>
#include <boost/filesystem.hpp>
#include <boost/filesystem/fstream.hpp>
#include <boost/make_shared.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/common/alternating_pairs.hpp"
#include "bench/common/best_of.hpp"
#include "bench/common/load_average.hpp"
#include "orvo/command_line.hpp"
#include "tamrel/src/csm/graph_property.hpp"
#include "tamrel/src/csm/solution_func.hpp"
#include "tamrel/src/csm/solution_readers.hpp"
#include "tests/fixtures/model_builders.hpp"

namespace {

namespace csm = tamrel::csm;
namespace fs = boost::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t layers = 4;
constexpr std::size_t points = 12;

int run(const boost::program_options::variables_map& vm) {
  const auto shells = static_cast<std::size_t>(orvo::cli::bounded(vm, "shells", 1, 1'000'000));
  const int pairs = static_cast<int>(orvo::cli::bounded(vm, "pairs", 1, 1000));

  kest::fixtures::PlateOptions options;
  options.nx = std::max<std::size_t>(1, shells / 250);
  options.ny = std::max<std::size_t>(1, shells / options.nx);
  options.plies = {{0.0}, {45.0}, {-45.0}, {90.0}};
  options.derived_plies = true;
  options.solutions = 1;
  kest::fixtures::Plate plate = kest::fixtures::make_plate(options);
  csm::ModelGraph& g = plate.graph;
  kest::fixtures::number_objects(g);
  csm::GraphPropertyFunc<csm::ModelGraph> property(g);
  property.unit_system(boost::make_shared<csm::UnitSystem>(csm::UNIT_SYSTEM_SI));
  const std::size_t n_elements = property.max_global_element_index();
  const std::size_t n_nodes = property.max_global_node_index();

  const fs::path folder = fs::temp_directory_path() / fs::unique_path("kest-bench-%%%%-%%%%");
  fs::create_directories(folder);
  fs::ofstream(folder / "r.rst") << "x\n";
  const auto vd = plate.solutions.at(0);
  auto solution = g[vd].get<csm::Solution>();
  solution->path(folder / "r.rst");
  solution->format("kelvo:rst");
  solution->active(true);

  // The fake reader: every point's stresses, von Mises stress and principal
  // stresses, each layer's temperatures, eight element forces and every
  // node's six values. Strain vectors hold their layers without points, so
  // that the layer check has them to count.
  double fill_time = 0.0;
  csm::SolutionReaders readers = csm::default_solution_readers();
  readers.rst_info = [](const fs::path&, std::vector<quobin::kelvo::RSTParser::SetInfo>&, int& n,
                        int& unit, std::string&) {
    n = 1;
    unit = 6;  // MPA into the SI model
    return true;
  };
  readers.kelvo_rst = [&](const fs::path&, const csm::ModelGraph&, csm::NodalSolution& nodal,
                          csm::PostProcRecords& records, csm::ElementTemperatures& temperatures,
                          csm::ProgressiveDamage&, csm::ElementForces& forces, int, bool,
                          const std::vector<fs::path>&) {
    const auto t0 = Clock::now();
    nodal.assign(n_nodes, orvo::linalg::Vector6::Constant(1.0));
    records.resize(n_elements);
    for (csm::LayeredPostProcEntity& r : records) {
      r.strains.assign(layers, {});
      r.principal_strains.assign(layers, {});
      r.stresses.assign(
          layers, std::vector<orvo::linalg::Vector6>(points, orvo::linalg::Vector6::Constant(1.0)));
      r.elastic_von_mises_stresses.assign(layers, std::vector<double>(points, 1.0));
      r.principal_stresses.assign(
          layers, std::vector<orvo::linalg::Vector3>(points, orvo::linalg::Vector3::Constant(1.0)));
    }
    temperatures.assign(
        n_elements, std::vector<std::vector<double>>(layers, std::vector<double>(points, 20.0)));
    forces.assign(n_elements, std::vector<double>(8, 3.0));
    fill_time = std::chrono::duration<double>(Clock::now() - t0).count();
    return false;
  };
  csm::ScopedSolutionReaders scoped(readers);

  const int runs = 5;
  csm::SolutionFunc<csm::ModelGraph> func(g, vd);
  double conversion_time = 1e300;
  for (int r = 0; r < runs; ++r) {
    const double load_time = bench::best_of(1, [&] { func.load(); });
    conversion_time = std::min(conversion_time, load_time - fill_time);
  }
  const std::size_t n_doubles =
      n_nodes * 3 + n_elements * layers * points * (6 + 1 + 3 + 1) + n_elements * 8;
  std::vector<double> flat(n_doubles, 1.0);
  const double factor = 1.0000001;
  const double transform_time = bench::best_of(runs, [&] {
    std::transform(flat.begin(), flat.end(), flat.begin(),
                   [factor](double v) { return v * factor; });
  });

  // The baseline: per element its ply count and its four layer counts,
  // gathered beforehand.
  struct Counts {
    std::size_t plies, vectors[4];
  };
  std::vector<Counts> counts;
  for (const auto el : plate.elements) {
    const auto& r = solution->postproc_vec[g[el].get_raw<csm::Element>()->obj_index()];
    counts.push_back({layers,
                      {r.strains.size(), r.principal_strains.size(), r.stresses.size(),
                       r.principal_stresses.size()}});
  }
  std::uint64_t baseline_mismatches = 0;
  // Out of line, as a profile should see it, and never folded into the
  // pair's loop.
  auto loop = [&]() __attribute__((noinline)) {
    bench::clobber(counts.data());
    std::uint64_t n = 0;
    for (const Counts& c : counts)
      for (const std::size_t v : c.vectors) n += v != 0 && v != c.plies;
    baseline_mismatches = n;
  };
  std::uint64_t mismatches = 0;
  const bench::PairedTimes validate_times =
      bench::alternating_pairs(pairs, [&] { mismatches = func.validate(true, true, "all"); }, loop);
  // The records alone, in record order, against the same plies count.
  std::uint64_t record_mismatches = 0;
  const bench::PairedTimes record_times = bench::alternating_pairs(
      pairs,
      [&]() __attribute__((noinline)) {
        bench::clobber(solution->postproc_vec.data());
        std::uint64_t n = 0;
        for (const csm::LayeredPostProcEntity& r : solution->postproc_vec)
          for (const std::size_t v : {r.strains.size(), r.principal_strains.size(), r.stresses.size(),
                                      r.principal_stresses.size()})
            n += v != 0 && v != layers;
        record_mismatches = n;
      },
      loop);

  const bool converted = solution->postproc_vec.at(0).stresses[0][0][0] == 1e6 &&
                         solution->nodal_solution_vec.at(0)[0] == 0.001 &&
                         solution->element_temperatures.at(0)[0][0] == 293.15;
  fs::remove_all(folder);

  std::printf("%zu LayeredShell4N x %zu layers x %zu points, %zu nodes: %zu doubles converted\n",
              n_elements, layers, points, n_nodes, n_doubles);
  std::printf("std::transform over as many doubles (baseline): %8.3f ms\n", transform_time * 1e3);
  std::printf("unit conversion in load:                        %8.3f ms  ratio %.2f\n",
              conversion_time * 1e3, conversion_time / transform_time);
  std::printf("validate against a loop over precomputed counts (baseline), fastest of %d alternating\n"
              "pairs after one of each unrecorded, thread CPU time; spread: lowest and highest ratio of a\n"
              "pair's two passes (load %s):\n",
              pairs, bench::load_average().c_str());
  std::printf("loop over precomputed counts (baseline):        %8.3f ms\n", validate_times.baseline * 1e3);
  std::printf("validate:                                       %8.3f ms  ratio %.2f  spread %.2f-%.2f\n",
              validate_times.pass * 1e3, validate_times.ratio(), validate_times.low, validate_times.high);
  std::printf("the records' four sizes alone:                  %8.3f ms  ratio %.2f  spread %.2f-%.2f\n",
              record_times.pass * 1e3, record_times.ratio(), record_times.low, record_times.high);
  const bool same = converted && mismatches == baseline_mismatches && record_mismatches == mismatches;
  std::printf("results agree: %s (checksum: %llu layer mismatches)\n", same ? "yes" : "NO",
              static_cast<unsigned long long>(mismatches));
  return same ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"bench_solution_load", "[shells]",
       "Loads a binary result of layered shells through a fake reader and times the\n"
       "unit conversion against std::transform over as many doubles, then the layer\n"
       "check of the loaded records against a loop over precomputed counts, in\n"
       "alternating pairs. Prints the times, their ratios and spreads and whether\n"
       "the results agree."});
  program.options().add_options()("shells",
                                  boost::program_options::value<long long>()->default_value(100000),
                                  "layered shells, 1 to 1,000,000")(
      "pairs", boost::program_options::value<long long>()->default_value(25),
      "alternating repetitions of the baseline and the layer check, 1 to 1000");
  program.positional("shells");
  return program.run(argc, argv, run);
}
