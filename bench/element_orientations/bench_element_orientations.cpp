// Orientation signs of every shell of a square grid against a baseline of
// one node-neighbour search per shell (the least the propagation does), and
// the nodal orientation map on all threads against one, measured in the
// same run; and the update of many small oriented selection sets on that
// grid against the same sets on a grid just large enough to hold them: the
// work of a set must follow the set, not the model.
//
// Run: build/bin/bench_element_orientations [cells]   (cells per side, default 500)

#include <omp.h>

#include <boost/make_shared.hpp>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/best_of.hpp"
#include "bench/common/load_average.hpp"
#include "orvo/command_line.hpp"

#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/element_set.hpp"
#include "tests/fixtures/direction_builders.hpp"
#include "tests/fixtures/mesh_builders.hpp"
#include "vexa/cpp/kest/vexa/oss_update_instances.hpp"
#include "vexa/cpp/kest/vexa/selection_sets_instances.hpp"

namespace csm = tamrel::csm;
using orvo::linalg::Vector3;

namespace {

/// Seconds per set of the element links' and the orientations' update of
/// `sets` oriented sets of `side` x `side` shells each, spread over a grid of
/// `cells` x `cells` shells; `signed_links` sums the digits set.
double small_sets_update(std::size_t cells, std::size_t sets, std::size_t side, std::uint64_t& signed_links) {
  kest::fixtures::Grid grid = kest::fixtures::shell_grid(cells, cells, 1.0, 1.0);
  auto& g = grid.mesh.graph;
  std::vector<std::uint64_t> set_vds;
  for (std::size_t s = 0; s < sets; ++s) {
    // Patches at scattered places, the same sequence on every grid.
    const std::size_t i0 = (s * 7919) % (cells - side + 1), j0 = (s * 104729) % (cells - side + 1);
    const auto elements =
        orvo::graph::add_vertex(g, boost::make_shared<csm::ElementSet>("Patch." + std::to_string(s)), true);
    for (std::size_t j = j0; j < j0 + side; ++j)
      for (std::size_t i = i0; i < i0 + side; ++i) boost::add_edge(elements, grid.element(i, j), g);
    const auto set = orvo::graph::add_vertex(
        g,
        boost::make_shared<csm::OrientedSelectionSet>("Set." + std::to_string(s),
                                                      Vector3(static_cast<double>(i0), static_cast<double>(j0), 0.0),
                                                      Vector3::UnitZ()),
        true);
    orvo::graph::add_edge(g, set, elements, csm::edge_base::OSS_ELEMENT_SET, false, false);
    kest::fixtures::add_rosette(g, set);
    set_vds.push_back(set);
  }
  const double all = bench::best_of(3, [&] {
    for (const auto set : set_vds) {
      auto* oss = g[set].get_raw<csm::OrientedSelectionSet>();
      oss->elements_uptodate(false);
      oss->orientations_uptodate(false);
      csm::oriented_selection_set::update_elements(g, set);
      csm::oriented_selection_set::update_orientations(g, set);
    }
  });
  signed_links = 0;
  for (const auto set : set_vds)
    for (auto [it, end] = out_edges(set, g); it != end; ++it)
      if (g[*it].type() == csm::edge_base::OSS_ELEMENT) signed_links += g[*it].state_word / 10 % 10;
  return all / static_cast<double>(sets);
}

int run(const boost::program_options::variables_map& vm) {
  const auto n = static_cast<std::size_t>(orvo::cli::bounded(vm, "cells", 1, 1000));
  kest::fixtures::Grid grid = kest::fixtures::shell_grid(n, n, 1.0, 1.0);
  auto& g = grid.mesh.graph;
  const auto& shells = grid.mesh.elements;
  const auto types = csm::LayeredShell::types();

  std::size_t found = 0;
  const double baseline = bench::best_of(3, [&] {
    std::size_t count = 0;
    std::vector<std::uint64_t> neighbours;
    for (const auto el : shells) {
      neighbours.clear();
      csm::element::node_neighbors(g, el, neighbours, types);
      count += neighbours.size();
    }
    found = count;
  });

  int seeds = 0;
  std::size_t signed_count = 0;
  const double orientation = bench::best_of(3, [&] {
    csm::oriented_selection_set::ColorMap colors;
    colors.reserve(shells.size());
    for (const auto el : shells) colors.emplace(el, 1);
    const auto [signs, count] =
        csm::oriented_selection_set::calculate_orientations(g, colors, Vector3(0.5, 0.5, 0.0), Vector3::UnitZ());
    seeds = count;
    signed_count = signs.size();
  });

  // A set holding every shell along +z, for the nodal map.
  const auto set = orvo::graph::add_vertex(g, boost::make_shared<csm::OrientedSelectionSet>("All"), true);
  for (const auto el : shells)
    orvo::graph::add_edge(g, set, el,
                          new csm::ElemWiseOssInformation(Vector3::UnitZ(), Vector3::UnitX(), 0.0, 90.0, 0.0),
                          false, false);
  const std::vector<std::size_t> nodes(grid.mesh.nodes.begin(), grid.mesh.nodes.end());
  const std::vector<std::size_t> elements(shells.begin(), shells.end());
  const int threads = omp_get_max_threads();
  boost::unordered_map<std::size_t, Vector3> one_map, all_map;
  omp_set_num_threads(1);
  const double one_thread = bench::best_of(3, [&] {
    one_map = csm::oriented_selection_set::nodal_orientation_map(g, {set}, nodes, elements);
  });
  omp_set_num_threads(threads);
  const double all_threads = bench::best_of(3, [&] {
    all_map = csm::oriented_selection_set::nodal_orientation_map(g, {set}, nodes, elements);
  });

  std::printf("element orientations of %zu shells (%u cores, load %s)\n", shells.size(),
              std::thread::hardware_concurrency(), bench::load_average().c_str());
  std::printf("  node_neighbors per shell:  %.3f s (%zu neighbours)\n", baseline, found);
  std::printf("  calculate_orientations:    %.3f s (%zu signed, %d seed(s))\n", orientation, signed_count, seeds);
  std::printf("  ratio orientations / base: %.2f\n", orientation / baseline);
  std::printf("nodal_orientation_map of %zu nodes\n", nodes.size());
  std::printf("  1 thread:                  %.3f s\n", one_thread);
  std::printf("  %d threads:                 %.3f s\n", threads, all_threads);
  std::printf("  ratio 1 / %d threads:       %.2f\n", threads, one_thread / all_threads);
  std::printf("  maps equal:                %s\n", one_map == all_map ? "yes" : "NO");

  // Many small sets: the same patches on this grid and on one just larger
  // than a patch's spread.
  constexpr std::size_t sets = 200, side = 10;
  const std::size_t small = std::min<std::size_t>(n, 4 * side);
  std::uint64_t digits_large = 0, digits_small = 0;
  const double on_large = small_sets_update(n, sets, side, digits_large);
  const double on_small = small_sets_update(small, sets, side, digits_small);
  std::printf("%zu oriented sets of %zu shells: links and orientations updated, one thread\n", sets, side * side);
  std::printf("  per set, %zu x %zu grid:     %.1f us (digits %llu)\n", n, n, 1e6 * on_large,
              static_cast<unsigned long long>(digits_large));
  std::printf("  per set, %zu x %zu grid:       %.1f us (digits %llu)\n", small, small, 1e6 * on_small,
              static_cast<unsigned long long>(digits_small));
  std::printf("  ratio large / small grid:  %.2f\n", on_large / on_small);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"bench_element_orientations", "[cells]",
       "Signs every shell of a square grid of cells x cells shells with\n"
       "calculate_orientations, against one node-neighbour search per shell, and\n"
       "builds the nodal orientation map on all threads against one. Prints the\n"
       "times, their ratios, whether the two maps are equal, the core count and\n"
       "the load average. Default: about 7 seconds and 0.5 GB."});
  program.options().add_options()(
      "cells", boost::program_options::value<long long>()->default_value(500),
      "cells per side of the grid, 1 to 1,000");
  program.positional("cells");
  return program.run(argc, argv, run);
}
