// Speed-up of the sensor measures by area and by plies on a plate of
// layered shells with four plies: one thread against N (all cores, at most
// 8) in the same run, best of 5. For scale, each is also compared with a
// flat loop over arrays summing area x thickness x density per ply.
//
// Run: build/bin/bench_sensor_measures [cells along x, default 1000] [--threads N]
//      (the plate has half as many cells along y)

#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/common/best_of.hpp"
#include "bench/common/load_average.hpp"
#include "orvo/command_line.hpp"
#include "tamrel/src/csm/sensor.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "vexa/cpp/kest/vexa/sensor_instances.hpp"

namespace csm = tamrel::csm;
using bench::best_of;

namespace {

int run(const boost::program_options::variables_map& vm) {
  kest::fixtures::PlateOptions options;
  options.nx = static_cast<std::size_t>(orvo::cli::bounded(vm, "cells", 2, 2000));
  options.ny = options.nx / 2;
  options.plies.clear();
  for (int k = 0; k < 4; ++k) options.plies.push_back({45.0 * k, 0});
  options.derived_plies = true;
  options.rho = 1.6e-9;
  kest::fixtures::Plate plate = kest::fixtures::make_plate(options);
  auto& g = plate.graph;

  // The flat loop's arrays: per element its area, per ply its thickness
  // and density.
  const long n = static_cast<long>(plate.elements.size());
  std::vector<double> areas(plate.elements.size());
  for (long i = 0; i < n; ++i) areas[i] = csm::layered_element::area(g, plate.elements[i]);
  const std::vector<double> thickness(4, options.fabric_thickness), density(4, options.rho);
  auto flat = [&](int threads) {
    double sum = 0.0;
#pragma omp parallel for num_threads(threads) schedule(static) reduction(+ : sum)
    for (long i = 0; i < n; ++i)
      for (std::size_t k = 0; k < 4; ++k) sum += areas[i] * thickness[k] * density[k];
    return sum;
  };

  const auto sensor_on = [&](csm::Sensor::sensor_type_enum kind, std::vector<std::uint64_t> targets) {
    const auto vd = orvo::graph::add_vertex(g, boost::make_shared<csm::Sensor>("Bench", kind), true);
    for (const auto t : targets) orvo::graph::add_edge(g, vd, t, csm::edge_base::SENSOR_ENTITY, false, false);
    return vd;
  };
  const auto by_area = sensor_on(csm::Sensor::by_area, {plate.element_set});
  const auto by_plies = sensor_on(csm::Sensor::by_plies, plate.modeling_plies);

  const int all = vm["threads"].as<long long>() > 0
                      ? static_cast<int>(orvo::cli::bounded(vm, "threads", 1, 64))
                      : std::min(8, omp_get_num_procs());
  std::printf("%zu elements, 4 plies each; N = %d threads; load average %s\n", plate.elements.size(), all,
              bench::load_average().c_str());
  double check = 0.0;
  struct Measure {
    const char* name;
    std::uint64_t sensor;
  };
  for (const Measure m : {Measure{"by area", by_area}, Measure{"by plies", by_plies}}) {
    double times[2] = {0, 0}, flats[2] = {0, 0};
    for (int t = 0; t < 2; ++t) {
      const int threads = t == 0 ? 1 : all;
      omp_set_num_threads(threads);
      flats[t] = best_of(5, [&] { check += flat(threads); });
      times[t] = best_of(5, [&] { check += csm::sensor::measure(g, m.sensor).at("weight"); });
      std::printf("%-9s threads %d: measure %.4f s, flat loop %.5f s, ratio %.0f\n", m.name, threads, times[t],
                  flats[t], times[t] / flats[t]);
    }
    std::printf("%-9s speed-up on %d threads: %.2f (goal %.1f)\n", m.name, all, times[0] / times[1], 0.5 * all);
  }
  // Where the time goes: the element loop of the measure by area alone,
  // on relations, densities and elements gathered once.
  const auto relations = csm::sensor::detail::all_ply_relations(g);
  const auto densities = csm::sensor::detail::ply_densities(g);
  const std::vector<std::uint64_t>& elements = plate.elements;
  double loops[2] = {0, 0};
  for (int t = 0; t < 2; ++t) {
    omp_set_num_threads(t == 0 ? 1 : all);
    loops[t] = best_of(5, [&] {
      csm::sensor::MeasureSums sums{};
      csm::sensor::LoopError error;
      csm::sensor::measure_loop(elements, csm::sensor::shell_chunk, csm::sensor::sum_all, sums, error,
                                [&](std::uint64_t el, csm::sensor::ElementRecord& record) {
                                  csm::sensor::measure_shell_element(g, el, record, relations.ap_pp, relations.ap_mp,
                                                                     relations.pp_material, densities);
                                });
      check += sums[4];
    });
  }
  std::printf("by area, element loop alone: %.4f s on 1 thread, %.4f s on %d, speed-up %.2f\n", loops[0],
              loops[1], all, loops[0] / loops[1]);
  std::printf("(checksum %g; load average at the end %s)\n", check, bench::load_average().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"bench_sensor_measures", "[cells]",
       "Times the sensor measures by area and by plies on a plate of cells x cells/2\n"
       "layered shells with 4 plies, on one thread and on all cores (at most 8),\n"
       "best of 5, and prints the speed-up and the ratio to a flat loop over arrays.\n"
       "Default: 1000 (500000 shells; about a minute and 2 GB)."});
  program.options().add_options()(
      "cells", boost::program_options::value<long long>()->default_value(1000),
      "cells along x of the plate, 2 to 2000")(
      "threads", boost::program_options::value<long long>()->default_value(0),
      "N, 1 to 64; 0: all cores, at most 8");
  program.positional("cells");
  return program.run(argc, argv, run);
}
