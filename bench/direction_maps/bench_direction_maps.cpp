// Cost of the fibre data map (`ply::element_fiber_data_map`) of a modeling
// ply and of an analysis ply against a baseline measured in the same run:
// a walk over the same edges (the set's element edges, the analysis ply's
// element edges) that inserts each edge's element into a reserved hash map.
// The ratios show what the map adds to the bare walk: directions, their
// angles and the per-element data vectors.
//
// Run: build/bin/bench_direction_maps [cells]   (cells per side, default 300)

#include <boost/unordered_map.hpp>
#include <cstdio>
#include <cstdlib>

#include "bench/common/best_of.hpp"
#include "orvo/command_line.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "vexa/cpp/kest/vexa/direction_map_instances.hpp"
#include "vexa/cpp/kest/vexa/draping_instances.hpp"

namespace csm = tamrel::csm;

namespace {

int run(const boost::program_options::variables_map& vm) {
  kest::fixtures::PlateOptions options;
  options.nx = options.ny = static_cast<std::size_t>(orvo::cli::bounded(vm, "cells", 1, 1500));
  options.plies = {kest::fixtures::PlyLayout{30.0}};
  options.derived_plies = true;
  const kest::fixtures::Plate plate = kest::fixtures::make_plate(options);
  const auto& g = plate.graph;

  // Baseline: the same edges, each element inserted into a reserved map.
  auto walk = [&](std::uint64_t from, csm::edge_base::id_type type) {
    boost::unordered_map<std::uint64_t, double> map;
    map.reserve(plate.elements.size());
    for (auto [it, end] = out_edges(from, g); it != end; ++it)
      if (g[*it].type() == type) map[target(*it, g)] = 1.0;
    return map.size();
  };

  std::size_t sink = 0;
  const double set_walk = bench::best_of(11, [&] { sink += walk(plate.oriented_selection_set, csm::edge_base::OSS_ELEMENT); });
  const double mp_map = bench::best_of(11, [&] { sink += csm::ply::element_fiber_data_map(g, plate.modeling_plies[0]).size(); });
  const double ap_walk = bench::best_of(11, [&] { sink += walk(plate.analysis_plies[0], csm::edge_base::ELEMENT_ANALYSIS_PLY); });
  const double ap_map = bench::best_of(11, [&] { sink += csm::ply::element_fiber_data_map(g, plate.analysis_plies[0]).size(); });

  std::printf("elements: %zu\n", plate.elements.size());
  std::printf("modeling ply: baseline %.2f ms, fibre data map %.2f ms, ratio %.2f\n", 1e3 * set_walk, 1e3 * mp_map,
              mp_map / set_walk);
  std::printf("analysis ply: baseline %.2f ms, fibre data map %.2f ms, ratio %.2f\n", 1e3 * ap_walk, 1e3 * ap_map,
              ap_map / ap_walk);
  std::printf("(checksum %zu)\n", sink);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"bench_direction_maps", "[cells]",
       "Builds the fibre data map of a modeling ply and of an analysis ply on a square\n"
       "plate of cells x cells shells, against a walk over the same edges into a\n"
       "reserved hash map. Prints both times and their ratio per ply and a checksum.\n"
       "Default: about 10 seconds and 0.5 GB."});
  program.options().add_options()(
      "cells", boost::program_options::value<long long>()->default_value(300),
      "cells per side of the plate, 1 to 1,500");
  program.positional("cells");
  return program.run(argc, argv, run);
}
