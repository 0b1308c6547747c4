// Cost of a set's outline (boundary edges of every element, the node
// table, the loop walk) against merely reading every element's node list
// into one vector, measured in the same run.
//
// Run: build/bin/bench_set_boundaries [cells per side, default 1000]
// (1,000,000 shells: about a minute to build, about 2 GB).

#include <cstdio>
#include <vector>

#include "bench/common/best_of.hpp"
#include "orvo/command_line.hpp"

#include "tamrel/src/csm/element_nodes.hpp"
#include "tamrel/src/csm/set_boundaries.hpp"
#include "tests/fixtures/mesh_builders.hpp"

namespace {

int run(const boost::program_options::variables_map& vm) {
  const auto n = static_cast<std::size_t>(orvo::cli::bounded(vm, "cells", 1, 3000));
  const kest::fixtures::Grid grid = kest::fixtures::shell_grid(n, n, 1.0, 1.0);
  const auto& g = grid.mesh.graph;
  const auto& shells = grid.mesh.elements;

  std::size_t node_count = 0, loop_points = 0;
  const double baseline = bench::best_of(3, [&] {
    std::vector<std::uint64_t> all, nodes;
    all.reserve(4 * shells.size());
    for (const auto el : shells) {
      tamrel::csm::element::all_nodes(g, el, nodes);
      all.insert(all.end(), nodes.begin(), nodes.end());
    }
    node_count = all.size();
  });
  const double outline = bench::best_of(3, [&] {
    const auto [points, loops] = tamrel::csm::graph::boundaries(g, shells, tamrel::csm::NodeOffsets());
    loop_points = points.size();
  });

  std::printf("outline of a %zu x %zu patch (%zu shells)\n", n, n, shells.size());
  std::printf("  node lists into one vector: %.3f s (%zu entries)\n", baseline, node_count);
  std::printf("  outline:                    %.3f s (%zu boundary points)\n", outline, loop_points);
  std::printf("  ratio outline / node lists: %.2f\n", outline / baseline);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"bench_set_boundaries", "[cells]",
       "Times the outline of a cells x cells patch of shells against reading every\n"
       "shell's node list into one vector. Prints both times (best of 3) and their\n"
       "ratio. Default: 1000 cells per side, about a minute and 2 GB."});
  program.options().add_options()(
      "cells", boost::program_options::value<long long>()->default_value(1000),
      "cells per side of the shell grid, 1 to 3000");
  program.positional("cells");
  return program.run(argc, argv, run);
}
