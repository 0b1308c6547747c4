// Cost of moving solver element strains and stresses into the solution's
// post-processing records, relative to copying the same values in the same
// order into preallocated flat arrays by direct index, measured in the same
// run.
//
//   build/bin/bench_element_transfer [shells] [--solids n]   (default 20000, 5000)

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <malloc.h>
#include <vector>

#include "bench/common/best_of.hpp"
#include "orvo/command_line.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "tests/fixtures/result_import_model.hpp"
#include "vexa/cpp/kest/vexa/result_import_instances.hpp"

namespace {

namespace csm = tamrel::csm;
using E = csm::entity_base;

int run(const boost::program_options::variables_map& vm) {
  const auto shells = static_cast<std::size_t>(orvo::cli::bounded(vm, "shells", 1, 1'000'000));
  const auto solids = static_cast<std::size_t>(orvo::cli::bounded(vm, "solids", 0, 1'000'000));

  // Layered shells with four plies, then layered hexahedra with two of them.
  kest::fixtures::PlateOptions options;
  options.nx = std::max<std::size_t>(1, shells / 100);
  options.ny = std::max<std::size_t>(1, shells / options.nx);
  options.plies = {{0.0}, {45.0}, {-45.0}, {90.0}};
  options.derived_plies = true;
  kest::fixtures::Plate plate = kest::fixtures::make_plate(options);
  csm::ModelGraph& g = plate.graph;
  std::uint32_t node_label = 1'000'000, element_label = 1'000'000;
  std::vector<kest::fixtures::Vd> hexas;
  for (std::size_t h = 0; h < solids; ++h) {
    std::vector<kest::fixtures::Vd> nodes;
    for (int k = 0; k < 8; ++k)
      nodes.push_back(kest::fixtures::add_node(
          g, node_label++, kest::fixtures::Vector3(double(h) + (k & 1), (k >> 1) & 1, k >> 2)));
    const auto el = kest::fixtures::add_element(g, E::LAYERED_HEXA8N, element_label++, nodes);
    for (int p = 0; p < 2; ++p)
      orvo::graph::add_edge(g, el, plate.analysis_plies[p],
                            new csm::ElemWisePlyProperty(0.0, 0.0, 90.0, 0.2, 1.0, true, 0), false,
                            false);
    hexas.push_back(el);
  }
  kest::fixtures::number_objects(g);

  quobin::ResultContainer stresses, strains;
  for (const auto el : plate.elements)
    kest::fixtures::append_encoded(stresses, strains, g[el].get_raw<csm::Element>()->label(), 4, 3,
                                   4, 6);
  for (const auto el : hexas)
    kest::fixtures::append_encoded(stresses, strains, g[el].get_raw<csm::Element>()->label(), 2, 2,
                                   4, 6);

  // Freed memory stays with the allocator, so that runs after the first
  // reuse touched pages, as a process that has loaded results before does.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 28);
  const int runs = 5;
  csm::PostProcRecords records;
  bool result = false;
  double transfer_time = 1e300;
  for (int r = 0; r < runs; ++r) {
    // Fresh records each run, as a solution cleared before loading has;
    // the old ones are freed outside the timing.
    csm::PostProcRecords fresh;
    transfer_time = std::min(transfer_time, bench::best_of(1, [&] {
      result = tamrel::io::load_results_helper::fill_element_pp_pmaps_from_kelvo_data(
          stresses, strains, false, g, fresh);
    }));
    records.swap(fresh);
  }

  // The baseline: every point's six stresses, six strains and von Mises
  // strain into flat arrays, in the order the transfer reads them.
  const std::size_t n_points = strains.values().size() / 7;
  std::vector<double> flat_stresses(6 * n_points), flat_strains(6 * n_points), flat_von_mises(n_points);
  const double copy_time = bench::best_of(runs, [&] {
    const double* s = stresses.values().data();
    const double* e = strains.values().data();
    for (std::size_t p = 0; p < n_points; ++p, s += 6, e += 7) {
      std::copy(s, s + 6, flat_stresses.data() + 6 * p);
      std::copy(e, e + 6, flat_strains.data() + 6 * p);
      flat_von_mises[p] = e[6];
    }
  });

  // Both hold the same values: compare their sums.
  double record_sum = 0.0, flat_sum = 0.0;
  for (const auto& r : records)
    for (const auto& layer : r.strains)
      for (const auto& point : layer) record_sum += point.sum();
  for (const double x : flat_strains) flat_sum += x;
  const bool same = result && record_sum == flat_sum;

  std::printf("%zu LayeredShell4N (4 plies, 3 positions) + %zu LayeredHexa8N (2 plies): %zu points\n",
              plate.elements.size(), hexas.size(), n_points);
  std::printf("flat copy by direct index (baseline): %8.3f ms\n", copy_time * 1e3);
  std::printf("transfer into the records:            %8.3f ms  ratio %.2f\n", transfer_time * 1e3,
              transfer_time / copy_time);
  std::printf("results agree: %s\n", same ? "yes" : "NO");
  return same ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"bench_element_transfer", "[shells] [--solids n]",
       "Moves solver strains and stresses of layered shells and layered solids into the\n"
       "post-processing records, against a flat copy of the same values by direct\n"
       "index. Prints both times, their ratio and whether the results agree.\n"
       "Default: a few seconds."});
  program.options().add_options()(
      "shells", boost::program_options::value<long long>()->default_value(20000),
      "layered shells, 1 to 1,000,000")(
      "solids", boost::program_options::value<long long>()->default_value(5000),
      "layered hexahedra, 0 to 1,000,000");
  program.positional("shells");
  return program.run(argc, argv, run);
}
