// Loading a mesh file into an empty model graph (what a worker does first
// for a model it has not cached) against the bare read of the same file's
// datasets, both measured in the same run. The mesh: an nx x ny plate of
// 4-node shells written once to a scratch file. Prints the median times of
// both, their ratio and a bit-exact checksum of the loaded graph: every
// vertex's type, label, defining flag and coordinates, every vertex's
// out-edges (other end, in order) and the edge list in its order.
//   build/bin/bench_mesh_reload [--nx 500] [--ny 400] [--runs 5]
// With --runs 0 only the file is written and read once: the instruction
// count of a run with --runs n less that of a run with --runs 0, over n, is
// one load's.

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <cstdio>
#include <vector>

#include "bench/common/checksum.hpp"
#include "bench/common/scratch_dir.hpp"
#include "bench/common/timing.hpp"
#include "orvo/command_line.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/reference_surface.hpp"
#include "tamrel/io/h5/mesh_file.hpp"
#include "tamrel/src/csm/model_graph.hpp"

namespace {

namespace fs = boost::filesystem;
using tamrel::csm::ModelGraph;
using tamrel::io::h5::MeshData;

/// An nx x ny plate of quads; labels start at 1 and rise row by row.
MeshData plate(std::size_t nx, std::size_t ny) {
  MeshData mesh;
  for (std::size_t j = 0; j <= ny; ++j)
    for (std::size_t i = 0; i <= nx; ++i) {
      mesh.node_labels.push_back(static_cast<std::uint32_t>(j * (nx + 1) + i + 1));
      mesh.node_coords.insert(mesh.node_coords.end(), {0.5 * i, 0.25 * j, 0.001 * (i % 7)});
    }
  for (std::size_t j = 0; j < ny; ++j)
    for (std::size_t i = 0; i < nx; ++i) {
      mesh.element_labels.push_back(static_cast<std::uint32_t>(j * nx + i + 1));
      mesh.element_types.push_back(tamrel::csm::entity_base::LAYERED_SHELL4N);
      const auto n0 = static_cast<std::uint32_t>(j * (nx + 1) + i + 1);
      const auto n1 = static_cast<std::uint32_t>(n0 + nx + 1);
      mesh.element_nodes.insert(mesh.element_nodes.end(), {n0, n0 + 1, n1 + 1, n1});
      mesh.element_node_offsets.push_back(static_cast<std::uint32_t>(mesh.element_nodes.size()));
    }
  return mesh;
}

std::uint64_t graph_checksum(const ModelGraph& g) {
  bench::Checksum sum;
  for (std::size_t vd = 0; vd < num_vertices(g); ++vd) {
    sum.add(static_cast<int>(g[vd].type()));
    sum.add(g[vd].defining);
    if (g[vd].is<tamrel::csm::Node>()) {
      const auto node = g[vd].get_raw<tamrel::csm::Node>();
      sum.add(node->label());
      for (int k = 0; k < 3; ++k) sum.add(node->coordinates()[k]);
    } else if (tamrel::csm::Element::is(g[vd].type())) {
      sum.add(g[vd].get_raw<tamrel::csm::Element>()->label());
    }
    for (auto [it, end] = out_edges(vd, g); it != end; ++it) {
      sum.add(static_cast<std::uint64_t>(target(*it, g)));
      sum.add(static_cast<int>(g[*it].type()));
    }
  }
  for (auto [it, end] = edges(g); it != end; ++it) {
    sum.add(static_cast<std::uint64_t>(source(*it, g)));
    sum.add(static_cast<std::uint64_t>(target(*it, g)));
  }
  return sum.value();
}

ModelGraph graph_with_surface() {
  ModelGraph g;
  orvo::graph::add_vertex(g, boost::make_shared<tamrel::csm::ReferenceSurface>(), true);
  return g;
}

int run(const boost::program_options::variables_map& vm) {
  const auto nx = static_cast<std::size_t>(orvo::cli::bounded(vm, "nx", 1, 5000));
  const auto ny = static_cast<std::size_t>(orvo::cli::bounded(vm, "ny", 1, 5000));
  const auto runs = static_cast<int>(orvo::cli::bounded(vm, "runs", 0, 100));
  const bench::ScratchDir dir("kest-mesh-reload-%%%%-%%%%");
  const fs::path file = dir.path / "mesh.h5";
  tamrel::io::h5::write_mesh(file, plate(nx, ny));
  std::printf("%zu LayeredShell4N elements, %zu nodes\n", nx * ny, (nx + 1) * (ny + 1));
  std::size_t sink = tamrel::io::h5::read_mesh(file).element_nodes.size();
  if (runs == 0) return sink == 4 * nx * ny ? 0 : 1;

  std::vector<double> read_times, load_times;
  std::uint64_t checksum = 0;
  for (int r = 0; r < runs; ++r) {
    read_times.push_back(bench::seconds([&] { sink += tamrel::io::h5::read_mesh(file).node_labels.size(); }));
    ModelGraph g = graph_with_surface();
    load_times.push_back(bench::seconds([&] { tamrel::io::h5::reload_mesh(file, g, 0); }));
    const std::uint64_t sum = graph_checksum(g);
    if (r > 0 && sum != checksum) {
      std::printf("the loaded graph differs between runs\n");
      return 1;
    }
    checksum = sum;
  }
  const double read = bench::median(read_times), load = bench::median(load_times);
  std::printf("bare read %.1f ms, load into the graph %.1f ms, ratio %.1f (median of %d; %zu)\n", read * 1e3,
              load * 1e3, load / read, runs, sink);
  std::printf("checksum of the loaded graph %016llx\n", static_cast<unsigned long long>(checksum));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"bench_mesh_reload", "[options]",
       "Times loading a mesh file of an nx x ny plate of 4-node shells into an empty\n"
       "model graph against the bare read of its datasets (medians of --runs runs,\n"
       "same run). Prints both times, the ratio and a checksum of the loaded graph."});
  program.options().add_options()(
      "nx", boost::program_options::value<long long>()->default_value(500), "elements along x, 1 to 5000")(
      "ny", boost::program_options::value<long long>()->default_value(400), "elements along y, 1 to 5000")(
      "runs", boost::program_options::value<long long>()->default_value(5),
      "loads timed, 0 to 100 (0: write and read the file only)");
  return program.run(argc, argv, run);
}
