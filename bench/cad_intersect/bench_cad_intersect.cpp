// Line crossings of a wavy CAD face through the document's bounding-box
// tree, against a baseline measured in the same run that tests every line
// against every triangle. Both must give the same points.
//
// Run: build/bin/bench_cad_intersect [cells]   (default 100: 100 x 100 cells,
// 20,000 triangles, 40,000 lines)

#include <cmath>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "bench/common/best_of.hpp"
#include "bench/common/load_average.hpp"
#include "orvo/command_line.hpp"
#include "orvo_occ/cad_document.hpp"

namespace {

using orvo_occ::Point;

orvo_occ::CadDocument wavy_face(std::size_t cells) {
  const auto z = [](double x, double y) { return 0.2 * std::sin(8.0 * x) * std::cos(6.0 * y); };
  std::vector<orvo_occ::Triangle> triangles;
  triangles.reserve(2 * cells * cells);
  const double h = 1.0 / static_cast<double>(cells);
  for (std::size_t i = 0; i < cells; ++i)
    for (std::size_t j = 0; j < cells; ++j) {
      const double x0 = i * h, x1 = (i + 1) * h, y0 = j * h, y1 = (j + 1) * h;
      const Point a(x0, y0, z(x0, y0)), b(x1, y0, z(x1, y0)), c(x1, y1, z(x1, y1)), d(x0, y1, z(x0, y1));
      triangles.push_back({a, b, c});
      triangles.push_back({a, c, d});
    }
  orvo_occ::CadDocument doc;
  doc.add_face(1, {}, triangles, "", "Wave", true);
  return doc;
}

int run(const boost::program_options::variables_map& vm) {
  const auto cells = static_cast<std::size_t>(orvo::cli::bounded(vm, "cells", 10, 400));
  const orvo_occ::CadDocument plain = wavy_face(cells);
  orvo_occ::CadDocument indexed = plain;
  // Mostly steep lines, as thickness sampling and cut-off rules cast them.
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> in(0.0, 1.0), tilt(-0.3, 0.3);
  std::vector<orvo::straight3D> lines;
  const std::size_t n_lines = 4 * cells * cells;
  for (std::size_t k = 0; k < n_lines; ++k)
    lines.emplace_back(Point(in(rng), in(rng), 0.0), Point(tilt(rng), tilt(rng), 1.0));
  const double precision = 1e-9;
  std::vector<std::vector<Point>> base_hits, tree_hits;
  const double base = bench::best_of(1, [&] { base_hits = plain.intersect(lines, precision); });
  const double build = bench::best_of(1, [&] { indexed.index(); });
  const double tree = bench::best_of(3, [&] { tree_hits = indexed.intersect(lines, precision); });
  const bool same = base_hits == tree_hits;
  std::size_t n_hits = 0;
  for (const auto& h : tree_hits) n_hits += h.size();
  std::printf("line crossings of a %zu x %zu wavy face (%zu triangles), %zu lines, %zu hits (%u cores, load %s)\n",
              cells, cells, 2 * cells * cells, n_lines, n_hits, std::thread::hardware_concurrency(),
              bench::load_average().c_str());
  std::printf("  baseline, every line x every triangle: %.4f s\n", base);
  std::printf("  tree build:                            %.4f s\n", build);
  std::printf("  through the tree:                      %.4f s\n", tree);
  std::printf("  speed-up baseline / tree:              %.1f (expect >= 20)\n", base / tree);
  std::printf("  hits identical:                        %s\n", same ? "yes" : "NO");
  return same ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"bench_cad_intersect", "[cells]",
       "Intersects 4 x cells^2 random steep lines with a cells x cells wavy face\n"
       "(2 x cells^2 triangles) through the bounding-box tree, best of 3, against\n"
       "a baseline testing every triangle; prints the speed-up with the core count\n"
       "and load average. Fails when the points differ."});
  program.options().add_options()("cells", boost::program_options::value<long long>()->default_value(100),
                                   "cells per side, 10 to 400");
  program.positional("cells");
  return program.run(argc, argv, run);
}
