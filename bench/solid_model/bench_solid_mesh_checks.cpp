// Two checks of a generated solid mesh, each measured against a baseline in
// the same run:
// (1) the connectivity check of a solid model's sequence entities on a
//     side x side plate with 60 modeling plies of two islands each, at one
//     thread and at all cores (at most 8): the speed-up (goal at least 0.6 x
//     threads) and whether both runs warn alike;
// (2) the shape check of cells x cells x 8 layered hexahedra against a
//     plain loop of the same Jacobian and warping formulas over a flat
//     coordinate array: the ratio (goal at most 2).
//
// Run: build/bin/bench_solid_mesh_checks [--side 300] [--cells 200] [--threads N]
// (about half a minute and 1.5 GB with the defaults).

#include <omp.h>

#include <algorithm>
#include <array>
#include <boost/make_shared.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/common/best_of.hpp"
#include "orvo/command_line.hpp"
#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/element_kind.hpp"
#include "tamrel/csm/element_shape.hpp"
#include "tamrel/csm/oriented_selection_set.hpp"
#include "tamrel/csm/ply.hpp"
#include "tests/fixtures/mesh_builders.hpp"
#include "vexa/cpp/kest/vexa/solid_model_instances.hpp"

namespace csm = tamrel::csm;
namespace fx = kest::fixtures;
using orvo::linalg::Vector3;
using Vd = std::uint64_t;

namespace {

/// The shells of a side x side grid under a solid model; 60 modeling plies,
/// each over two square islands apart from each other, found through one
/// analysis ply on the first shell.
struct PliedPlate {
  fx::Grid grid;
  Vd solid_model = csm::null_vertex;
};

PliedPlate plied_plate(std::size_t side) {
  PliedPlate out{fx::shell_grid(side, side), csm::null_vertex};
  auto& g = out.grid.mesh.graph;
  out.solid_model = orvo::graph::add_vertex(g, boost::make_shared<csm::solid_model::SolidModel>("SolidModel.1"), false);
  for (const Vd shell : out.grid.mesh.elements) boost::add_edge(out.solid_model, shell, g);
  const std::size_t block = side / 3;
  const std::size_t shift_range = std::max<std::size_t>(1, side - 2 * block - 1);
  for (int k = 0; k < 60; ++k) {
    const Vd mp = orvo::graph::add_vertex(g, boost::make_shared<csm::ModelingPly>("ModelingPly." + std::to_string(k)), false);
    const Vd oss = orvo::graph::add_vertex(g, boost::make_shared<csm::OrientedSelectionSet>("Set"), false);
    boost::add_edge(mp, oss, g);
    // Two blocks on the diagonal, a free column and row between them.
    const std::size_t s = static_cast<std::size_t>(k) % shift_range;
    for (const std::size_t origin : {s / 2, s / 2 + block + 1})
      for (std::size_t j = origin; j < origin + block && j < side; ++j)
        for (std::size_t i = origin; i < origin + block && i < side; ++i)
          boost::add_edge(oss, out.grid.element(i, j), g);
    const Vd pp = orvo::graph::add_vertex(g, boost::make_shared<csm::ProductionPly>(), false);
    orvo::graph::add_edge(g, pp, mp, csm::edge_base::MODELING_PLY_PRODUCTION_PLY, false, false);
    auto ap = boost::make_shared<csm::AnalysisPly>();
    ap->ap_ply_nr(static_cast<std::uint64_t>(k + 1));
    const Vd ap_vd = orvo::graph::add_vertex(g, ap, false);
    orvo::graph::add_edge(g, ap_vd, pp, csm::edge_base::PRODUCTION_PLY_ANALYSIS_PLY, false, false);
    boost::add_edge(out.grid.mesh.elements[0], ap_vd, g);
  }
  return out;
}

std::vector<std::string> sorted_warnings(const orvo::log::CaptureSink& sink) {
  std::vector<std::string> out;
  for (const auto& [level, text] : sink.records())
    if (level == orvo::log::warning) out.push_back(text);
  std::sort(out.begin(), out.end());
  return out;
}

bool connectivity_part(std::size_t side, int threads) {
  const PliedPlate plate = plied_plate(side);
  const auto& g = plate.grid.mesh.graph;
  std::vector<std::string> warnings[2];
  double times[2];
  for (int run = 0; run < 2; ++run) {
    omp_set_num_threads(run == 0 ? 1 : threads);
    orvo::log::CaptureSink sink;
    times[run] = bench::best_of(3, [&] { csm::solid_model::check_orientations(g, plate.solid_model); });
    warnings[run] = sorted_warnings(sink);
  }
  const double speed_up = times[1] > 0.0 ? times[0] / times[1] : 0.0;
  const bool same = warnings[0] == warnings[1] && !warnings[0].empty();
  std::printf("(1) connectivity check, plate %zu x %zu, 60 modeling plies of two islands\n", side, side);
  std::printf("    1 thread %10.4f s, %d threads %10.4f s\n", times[0], threads, times[1]);
  std::printf("    speed-up %.2f (goal at least %.2f)\n", speed_up, 0.6 * threads);
  // Each of the three timed checks warns once per ply.
  std::printf("    warnings: %zu per check, %s\n", warnings[0].size() / 3,
              same ? "the same at both thread counts" : "DIFFERENT");
  return same;
}

/// A cells x cells grid of shells carrying eight layered hexahedra each on
/// nodes of their own, every solid linked to its shell.
struct SolidBlock {
  fx::Grid grid;
  std::vector<Vd> solids;
  std::vector<Vd> solid_nodes;  ///< per grid point, levels 0 to 8
};

SolidBlock solid_block(std::size_t cells) {
  SolidBlock out{fx::shell_grid(cells, cells), {}, {}};
  auto& g = out.grid.mesh.graph;
  const std::size_t levels = 9;
  auto label = static_cast<std::uint32_t>(num_vertices(g) + 1);
  for (std::size_t j = 0; j <= cells; ++j)
    for (std::size_t i = 0; i <= cells; ++i)
      for (std::size_t k = 0; k < levels; ++k)
        out.solid_nodes.push_back(fx::add_node(g, label++, Vector3(double(i), double(j), 0.125 * double(k))));
  auto node = [&](std::size_t i, std::size_t j, std::size_t k) {
    return out.solid_nodes[(j * (cells + 1) + i) * levels + k];
  };
  std::uint32_t element_label = 1000000;
  for (std::size_t j = 0; j < cells; ++j)
    for (std::size_t i = 0; i < cells; ++i)
      for (std::size_t k = 0; k + 1 < levels; ++k) {
        const Vd solid = fx::add_element(g, csm::entity_base::LAYERED_HEXA8N, element_label++,
                                         {node(i, j, k), node(i + 1, j, k), node(i + 1, j + 1, k), node(i, j + 1, k),
                                          node(i, j, k + 1), node(i + 1, j, k + 1), node(i + 1, j + 1, k + 1),
                                          node(i, j + 1, k + 1)});
        boost::add_edge(solid, out.grid.element(i, j), g);
        out.solids.push_back(solid);
      }
  return out;
}

bool shape_part(std::size_t cells) {
  const SolidBlock block = solid_block(cells);
  const auto& g = block.grid.mesh.graph;
  const auto& kind = csm::element_kind(csm::entity_base::LAYERED_HEXA8N);
  const auto& rule = csm::shape::measure_rule(kind.geometry);

  // The flat baseline: the corner coordinates of every solid, copied once.
  std::vector<std::array<Vector3, 8>> corners;
  corners.reserve(block.solids.size());
  for (const Vd el : block.solids) {
    std::vector<Vd> nodes;
    csm::element::all_nodes(g, el, nodes);
    std::array<Vector3, 8> x;
    for (int c = 0; c < 8; ++c) x[c] = g[nodes[c]].get_raw<csm::Node>()->coordinates();
    corners.push_back(x);
  }

  std::size_t graph_bad = 0, flat_bad = 0;
  double flat_warped = 0.0;
  orvo::log::CaptureSink sink;  // keeps the report lines off the console
  const double graph_time = bench::best_of(3, [&] {
    csm::shape_checking::ShapeChecking<csm::ModelGraph> checker(g, block.solids, "SolidModel.1");
    checker.run();
    graph_bad = checker.bad_elements().size();
  });
  const double flat_time = bench::best_of(3, [&] {
    std::size_t bad = 0;
    double warped = 0.0;
    for (const auto& x : corners) {
      double factor = 0.0;
      for (const auto& face : kind.faces) {
        const Vector3 c[4] = {x[face[0]], x[face[1]], x[face[2]], x[face[3]]};
        factor = std::max(factor, csm::shape_checking::warping_factor(c));
      }
      warped += factor;
      double smallest = 1e300;
      for (const auto& q : rule) smallest = std::min(smallest, csm::shape::jacobian(kind.geometry, x.data(), q.xi).determinant());
      for (const auto& xi : kind.check_corners)
        smallest = std::min(smallest, csm::shape::jacobian(kind.geometry, x.data(), xi).determinant());
      if (!(smallest > 0.0) || factor > 0.4) ++bad;
    }
    flat_bad = bad;
    flat_warped = warped;
  });
  const double ratio = flat_time > 0.0 ? graph_time / flat_time : 0.0;
  std::printf("(2) shape check, %zu x %zu x 8 layered hexahedra (%zu solids)\n", cells, cells, block.solids.size());
  std::printf("    through the graph %10.4f s, flat loop %10.4f s\n", graph_time, flat_time);
  std::printf("    ratio %.2f (goal at most 2)\n", ratio);
  const bool agree = graph_bad == 0 && flat_bad == 0 && flat_warped == 0.0;
  std::printf("    bad elements: %zu through the graph, %zu flat%s\n", graph_bad, flat_bad, agree ? "" : " (EXPECTED NONE)");
  return agree;
}

int run(const boost::program_options::variables_map& vm) {
  const auto side = static_cast<std::size_t>(orvo::cli::bounded(vm, "side", 0, 1000));
  const auto cells = static_cast<std::size_t>(orvo::cli::bounded(vm, "cells", 0, 400));
  const long long asked = vm["threads"].as<long long>();
  const int threads = asked > 0 ? static_cast<int>(std::min<long long>(asked, 64)) : std::min(8, omp_get_num_procs());
  const bool connectivity_ok = side == 0 || connectivity_part(side, threads);
  const bool shape_ok = cells == 0 || shape_part(cells);
  return connectivity_ok && shape_ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"bench_solid_mesh_checks", "[--side N] [--cells N] [--threads N]",
       "Times the connectivity check of 60 modeling plies of two islands on a side x side\n"
       "plate at one thread and at all cores (at most 8), and the shape check of\n"
       "cells x cells x 8 layered hexahedra against the same formulas over a flat array.\n"
       "Prints the speed-up, whether the warnings match, and the ratio."});
  program.options().add_options()("side", boost::program_options::value<long long>()->default_value(300),
                                  "shells along each side of the plied plate, 10 to 1000; 0 skips (1)")(
      "cells", boost::program_options::value<long long>()->default_value(200),
      "cells along each side of the solid block, 1 to 400; 0 skips (2)")(
      "threads", boost::program_options::value<long long>()->default_value(0),
      "threads of the parallel run of (1); 0: all cores, at most 8");
  return program.run(argc, argv, run);
}
