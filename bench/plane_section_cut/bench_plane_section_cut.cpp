// Cost of the plane section cut on a plate of cells x cells shells with
// four plies, cut across its middle, against a baseline measured in the
// same run: only the side of every node (its signed distance from the
// plane), the least any cut has to read.
//
// Where the time goes: the test of which shells the plane crosses reads
// each shell's node numbers from the graph's structure index (kept between
// cuts) and each node's side by node number, so it no longer chases every
// shell's adjacency list; the node sides are the rest. The cut shells,
// their edges and plies are a few hundred and do not show. Prints a
// checksum of the cut's points and counts.
//
// Run: build/bin/bench_plane_section_cut [cells]   (cells per side, default 500)

#include <cstdio>
#include <vector>

#include <boost/make_shared.hpp>

#include "bench/common/best_of.hpp"
#include "bench/common/checksum.hpp"
#include "orvo/command_line.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/section_cut.hpp"
#include "tamrel/src/csm/section_cut.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "vexa/cpp/kest/vexa/section_cut_instances.hpp"

namespace csm = tamrel::csm;
namespace fx = kest::fixtures;

namespace {

int run(const boost::program_options::variables_map& vm) {
  const auto n = static_cast<std::size_t>(orvo::cli::bounded(vm, "cells", 2, 2000));
  fx::PlateOptions options;
  options.nx = options.ny = n;
  options.plies = {fx::PlyLayout{0.0}, fx::PlyLayout{45.0}, fx::PlyLayout{-45.0}, fx::PlyLayout{90.0}};
  options.derived_plies = true;
  fx::Plate plate = fx::make_plate(options);
  auto& g = plate.graph;
  // Across the middle, between two columns of nodes.
  auto cut = boost::make_shared<csm::SectionCut>("Cut");
  cut->plane_point(fx::Vector3(static_cast<double>(n / 2) + 0.5, 0.0, 0.0));
  cut->plane_direction(fx::Vector3::UnitX());
  const auto cut_vd = orvo::graph::add_vertex(g, cut, true);

  std::vector<char> sides(num_vertices(g), 0);
  std::size_t positive = 0;
  const double side_time = bench::best_of(5, [&] {
    positive = 0;
    const std::size_t count = num_vertices(g);
    for (std::size_t vd = 0; vd < count; ++vd) {
      if (g[vd].type() != csm::entity_base::NODE) continue;
      sides[vd] = cut->signed_distance(g[vd].get_raw<csm::Node>()->coordinates()) > 0.0;
      positive += sides[vd];
    }
  });
  std::uint64_t cut_elements = 0;
  const double cut_time = bench::best_of(5, [&] {
    cut->section_cut_uptodate(false);
    cut_elements = csm::section_cut::update_section_cut(g, cut_vd);
  });

  std::printf("plane section cut of %zu shells with %zu plies (%llu cut, %zu points, %zu nodes above)\n",
              plate.elements.size(), options.plies.size(), static_cast<unsigned long long>(cut_elements),
              cut->intersection_vec().size(), positive);
  std::printf("  node sides only:    %.4f s\n", side_time);
  std::printf("  update_section_cut: %.4f s\n", cut_time);
  std::printf("  ratio cut / sides:  %.2f\n", cut_time / side_time);
  bench::Checksum checksum;
  checksum.add(cut_elements);
  checksum.add(cut->intersection_vec());
  checksum.add(cut->coincidence_vec().size());
  checksum.add(cut->ply_vec().size());
  std::printf("  checksum of the cut's points and counts: %016llx\n",
              static_cast<unsigned long long>(checksum.value()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"bench_plane_section_cut", "[cells]",
       "Times the plane section cut of a cells x cells plate of four plies, cut across\n"
       "its middle, against computing the side of every node of the plate. Prints both\n"
       "times (best of 5) and their ratio. Default: about half a minute to build the\n"
       "plate and about 1 GB."});
  program.options().add_options()(
      "cells", boost::program_options::value<long long>()->default_value(500),
      "cells per side of the plate, 2 to 2000");
  program.positional("cells");
  return program.run(argc, argv, run);
}
