// Cost of element geometry read through the model graph (node lists from
// the edges, node entities by shared pointer, the element class) against
// the same formulas on a flat coordinate array, measured in the same run.
//
// Run: build/bin/bench_element_geometry [cells per side, default 500]
// (250,000 shells: a few seconds, about 0.5 GB).

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/common/best_of.hpp"
#include "orvo/command_line.hpp"

#include "tamrel/csm/element_shape.hpp"
#include "tests/fixtures/mesh_builders.hpp"
#include "vexa/cpp/kest/vexa/mesh_instances.hpp"

using orvo::linalg::Vector3;

namespace {

int run(const boost::program_options::variables_map& vm) {
  const auto n = static_cast<std::size_t>(orvo::cli::bounded(vm, "cells", 1, 3000));
  const kest::fixtures::Grid grid = kest::fixtures::shell_grid(n, n, 1.0, 1.0);
  const auto& g = grid.mesh.graph;
  const auto& shells = grid.mesh.elements;

  // The flat baseline: coordinates and connectivity copied out once.
  std::vector<Vector3> coordinates(num_vertices(g));
  // The array is indexed by vertex descriptor, hence its size of all graph vertices, not just
  // nodes. Slots of other vertices stay unused, since the connectivity holds node descriptors
  // only.
  for (const auto vd : grid.mesh.nodes) coordinates[vd] = g[vd].get<tamrel::csm::Node>()->coordinates();
  std::vector<std::array<std::uint64_t, 4>> connectivity;
  for (const auto el : shells) {
    std::vector<std::uint64_t> nodes;
    tamrel::csm::element::all_nodes(g, el, nodes);
    // Needs at least four nodes per shell, in order around its edge: the normal below takes 0-2
    // and 1-3 as the diagonals.
    connectivity.push_back({nodes[0], nodes[1], nodes[2], nodes[3]});
  }

  double graph_sum = 0.0, flat_sum = 0.0;
  // Each pass sums from zero, so `graph_sum` holds one pass's total however many passes are timed.
  const double graph_time = bench::best_of(3, [&] {
    double sum = 0.0;
    for (const auto el : shells) {
      sum += tamrel::csm::element::center(g, el)[0];
      sum += tamrel::csm::element::normal(g, el)[2];
      sum += tamrel::csm::layered_element::area(g, el);
    }
    graph_sum = sum;
  });
  const double flat_time = bench::best_of(3, [&] {
    double sum = 0.0;
    for (const auto& c : connectivity) {
      const Vector3 x[4] = {coordinates[c[0]], coordinates[c[1]], coordinates[c[2]], coordinates[c[3]]};
      sum += ((x[0] + x[1] + x[2] + x[3]) / 4.0)[0];
      // The cross product of the diagonals is normal to the shell. For a unit square they are (1,
      // 1, 0) and (-1, 1, 0), giving (0, 0, 2), which the division by its length turns into (0, 0,
      // 1).
      const Vector3 normal = (x[2] - x[0]).cross(x[3] - x[1]);
      sum += (normal / normal.norm())[2];
      sum += tamrel::csm::shape::surface_area(tamrel::csm::shape::Shape::quad4, x);
    }
    flat_sum = sum;
  });

  std::printf("element geometry of %zu shells (centre, normal, area)\n", shells.size());
  std::printf("  flat coordinate array: %.3f s\n", flat_time);
  std::printf("  through the graph:     %.3f s\n", graph_time);
  std::printf("  ratio graph / flat:    %.2f\n", graph_time / flat_time);
  // The comparison is exact, so a rounding difference in the last digit is enough for the warning.
  // Both loops therefore add centre, normal and area in the same order, shell by shell. The
  // warning leaves the return value at 0.
  if (graph_sum != flat_sum) std::printf("  warning: results differ (%.17g vs %.17g)\n", graph_sum, flat_sum);
  std::printf("  (checksum %.17g)\n", graph_sum);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"bench_element_geometry", "[cells]",
       "Times element centres, normals and areas read through the model graph against\n"
       "the same formulas on a flat coordinate array, on a grid of cells x cells shells.\n"
       "Prints both times (best of 3), their ratio and a checksum. Default: a few\n"
       "seconds and about 0.2 GB."});
  // `run` passes the same limits to `bounded`; at 3000 cells the grid has 9 million shells.
  program.options().add_options()(
      "cells", boost::program_options::value<long long>()->default_value(500),
      "cells per side of the shell grid, 1 to 3000");
  program.positional("cells");
  return program.run(argc, argv, run);
}
