// Orientation signs of every shell of a square grid against a baseline of
// one node-neighbour search per shell (the least the propagation does), and
// the nodal orientation map on all threads against one, measured in the
// same run; and the update of many small oriented selection sets on that
// grid against the same sets on a grid just large enough to hold them: the
// work of a set must follow the set, not the model. Last, the update of one
// set holding every shell, as a model's single large set is updated: its
// links made, its elements oriented, their reference directions and local
// angles computed, with a checksum of every link's values in edge order.
//
// Run: build/bin/bench_element_orientations [cells] [--one-set]
//      (cells per side, default 500; --one-set runs the last part alone)

#include <omp.h>

#include <boost/make_shared.hpp>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/best_of.hpp"
#include "bench/common/load_average.hpp"
#include "orvo/command_line.hpp"
#include "tamrel/application.hpp"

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

/// FNV-1a over the bytes of `value`.
template <typename T>
void mix(std::uint64_t& hash, const T& value) {
  unsigned char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  for (const unsigned char b : bytes) hash = (hash ^ b) * 0x100000001b3ull;
}

/// The model update's step of one set holding every shell of a `cells` x
/// `cells` grid:
/// seconds of the first update (links made) into `first`, best of three of
/// the later ones (links kept, everything else computed again) returned.
/// `checksum` covers every link's element, state and values in edge order.
double one_set_update(std::size_t cells, double& first, std::uint64_t& checksum) {
  auto& app = orvo::Application<tamrel::Application>::instance();
  app.mode("post");
  app.cancel(false);
  kest::fixtures::Grid grid = kest::fixtures::shell_grid(cells, cells, 1.0, 1.0);
  auto& g = grid.mesh.graph;
  const auto elements = orvo::graph::add_vertex(g, boost::make_shared<csm::ElementSet>("All"), true);
  for (const auto el : grid.mesh.elements) boost::add_edge(elements, el, g);
  const auto set = orvo::graph::add_vertex(
      g, boost::make_shared<csm::OrientedSelectionSet>("Set", Vector3(0.5, 0.5, 0.0), Vector3::UnitZ()), true);
  orvo::graph::add_edge(g, set, elements, csm::edge_base::OSS_ELEMENT_SET, false, false);
  kest::fixtures::add_rosette(g, set);
  // The model update's step, on its team of threads.
  auto update = [&] {
    auto* o = g[set].get_raw<csm::OrientedSelectionSet>();
    o->elements_uptodate(false);
    o->orientations_uptodate(false);
    o->local_element_ref_angles_uptodate(false);
    csm::model::VertexSet pending{csm::null_vertex};
    bool stop = false;
    csm::model::update_aligned_pick_groups(g, {set}, pending, stop);
  };
  first = bench::best_of(1, update);
  const double again = bench::best_of(3, update);
  checksum = 0xcbf29ce484222325ull;
  for (auto [it, end] = out_edges(set, g); it != end; ++it) {
    if (g[*it].type() != csm::edge_base::OSS_ELEMENT) continue;
    const auto* info = g[*it].get_raw<csm::ElemWiseOssInformation>();
    mix(checksum, target(*it, g));
    mix(checksum, g[*it].state_word);
    for (int k = 0; k < 3; ++k) {
      mix(checksum, info->element_orientation()[k]);
      mix(checksum, info->element_ref_direction_wo_draping()[k]);
    }
    mix(checksum, info->local_element_ref_angle());
  }
  return again;
}

void report_one_set(std::size_t n) {
  double first = 0.0;
  std::uint64_t checksum = 0;
  const double again = one_set_update(n, first, checksum);
  std::printf("one oriented set of %zu shells: links, orientations, reference directions, local angles\n", n * n);
  std::printf("  first update (links made): %.3f s\n", first);
  std::printf("  later update (links kept): %.3f s\n", again);
  std::printf("  checksum:                  %016llx\n", static_cast<unsigned long long>(checksum));
}

int run(const boost::program_options::variables_map& vm) {
  const auto n = static_cast<std::size_t>(orvo::cli::bounded(vm, "cells", 1, 1000));
  if (vm.count("one-set") != 0) {
    report_one_set(n);
    return 0;
  }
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
  report_one_set(n);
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
      "cells per side of the grid, 1 to 1,000")(
      "one-set", "only the update of one set holding every shell");
  program.positional("cells");
  return program.run(argc, argv, run);
}
