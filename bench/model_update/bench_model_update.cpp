// Cost of the model update of a freshly built plate (cells x cells shells,
// eight fabric plies 0/45/-45/90 twice, one oriented selection set, a
// material field on a 3-D table) against a baseline measured in the same
// run: adding the same production and analysis plies and their element-ply
// edges directly, with the plate fixture's derived-ply walk. Also the time
// of every step (from the update's own timing lines), the memory per
// element-ply property (growth of the peak resident size over the first
// update) and a second update, which finds everything up to date and must
// create or remove nothing.
//
// Run: build/bin/bench_model_update [cells]   (cells per side, default 200)

#include <sys/resource.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/common/timing.hpp"
#include "orvo/command_line.hpp"
#include "orvo/log/capture_sink.hpp"
#include "tamrel/application.hpp"
#include "tamrel/csm/ply_material.hpp"
#include "tamrel/src/csm/model.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "vexa/cpp/kest/vexa/update_instances.hpp"

namespace csm = tamrel::csm;
namespace fx = kest::fixtures;
using Graph = csm::ModelGraph;

namespace {

long peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

fx::PlateOptions plate_options(std::size_t cells) {
  fx::PlateOptions options;
  options.nx = options.ny = cells;
  options.plies.clear();
  for (const double angle : {0.0, 45.0, -45.0, 90.0, 0.0, 45.0, -45.0, 90.0})
    options.plies.push_back(fx::PlyLayout{angle});
  options.material_field = true;
  options.rosette = true;  // the set takes its reference directions from it
  return options;
}

fx::Plate plate(const fx::PlateOptions& options) {
  fx::Plate p = fx::make_plate(options);
  p.graph[p.fabric].get_raw<csm::Fabric>()->draping0(1.0);
  return p;
}

std::size_t element_ply_properties(const Graph& g) {
  std::size_t n = 0;
  for (auto [it, end] = edges(g); it != end; ++it) n += g[*it].type() == csm::edge_base::ELEMENT_ANALYSIS_PLY;
  return n;
}

void update(Graph& g) {
  const csm::model::VertexSet whole{csm::null_vertex};
  csm::model::detail::update_guard<Graph>{g, whole, false, false, true}();
}

int run(const boost::program_options::variables_map& vm) {
  const auto cells = static_cast<std::size_t>(orvo::cli::bounded(vm, "cells", 1, 1000));
  auto& app = orvo::Application<tamrel::Application>::instance();
  app.mode("post");
  app.cancel(false);

  // The update first: its growth of the peak memory is then not hidden in
  // memory that an earlier plate freed.
  const fx::PlateOptions options = plate_options(cells);
  fx::Plate p = plate(options);
  Graph& g = p.graph;
  orvo::log::CaptureSink sink;
  const long before = peak_kib();
  const double first = bench::seconds([&] { update(g); });
  const long after = peak_kib();
  const std::size_t properties = element_ply_properties(g);
  std::vector<std::pair<std::string, double>> steps;
  for (const auto& [level, text] : sink.records()) {
    const auto at = text.find("updated:  ");
    if (level != orvo::log::debug || text.rfind("model::update() ", 0) != 0 || at == std::string::npos) continue;
    steps.emplace_back(text.substr(16, at - 16 + 8), std::stod(text.substr(at + 10)));
  }
  sink.clear();

  const auto vertices = num_vertices(g);
  const auto edge_count = num_edges(g);
  const double second = bench::seconds([&] { update(g); });
  const bool unchanged = num_vertices(g) == vertices && num_edges(g) == edge_count;

  fx::Plate b = plate(options);
  const double baseline = bench::seconds([&] { fx::add_derived_plies(b, options); });

  std::printf("elements: %zu, plies: %zu, element-ply properties: %zu\n", p.elements.size(),
              p.modeling_plies.size(), properties);
  std::printf("baseline (direct insertion) %.1f ms, first update %.1f ms, ratio %.2f (goal <= 8)\n", 1e3 * baseline,
              1e3 * first, first / baseline);
  std::printf("steps of the first update (ms):\n");
  double previous = 0.0;
  for (const auto& [name, at] : steps) {
    std::printf("  %-32s %9.1f\n", name.c_str(), 1e3 * (at - previous));
    previous = at;
  }
  const double bytes = properties == 0 ? 0.0 : 1024.0 * static_cast<double>(after - before) / properties;
  std::printf("peak memory growth %.1f MiB, %.0f bytes per element-ply property%s\n", (after - before) / 1024.0, bytes,
              bytes > 1024.0 ? " (above 1 KiB: copies or leaks)" : "");
  std::printf("second update %.2f ms, second/first %.4f (goal <= 0.05), %s\n", 1e3 * second, second / first,
              unchanged ? "no vertex or edge created or removed" : "VERTEX OR EDGE COUNT CHANGED");
  return unchanged ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"bench_model_update", "[cells]",
       "Runs the model update on a square plate of cells x cells shells with eight fabric\n"
       "plies and a material field, against adding the same derived plies and element-ply\n"
       "edges directly. Prints both times and their ratio, the time of every step, the\n"
       "memory per element-ply property and the time of a second, no-op update.\n"
       "Default: a few seconds and about 300 MB."});
  program.options().add_options()(
      "cells", boost::program_options::value<long long>()->default_value(200),
      "cells per side of the plate, 1 to 1,000");
  program.positional("cells");
  return program.run(argc, argv, run);
}
