// Line crossings of a wavy surface of planar triangular faces through the
// document's box tree, against a baseline measured in the same run: the
// kernel's intersector over all faces. Both must give the same points.
//
// Run: build/bin/bench_cad_intersect [cells]   (default 71: 71 x 71 cells,
// 10,082 faces, 2,016 lines)

#include <cmath>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "bench/common/best_of.hpp"
#include "bench/common/load_average.hpp"
#include "orvo/command_line.hpp"
#include "orvo_occ/cad_document.hpp"
#include "orvo_occ/document_builder.hpp"

namespace {

using orvo_occ::Point;

// Each cell of a grid over the unit square has its corners lifted to heights between -0.2 and 0.2.
// Four lifted corners need not lie in one plane, so the cell is split along its diagonal a-c into
// two triangles, which are planar whatever the heights.
orvo_occ::CadDocument wavy_faces(std::size_t cells) {
  const auto z = [](double x, double y) { return 0.2 * std::sin(8.0 * x) * std::cos(6.0 * y); };
  std::vector<std::vector<Point>> triangles;
  triangles.reserve(2 * cells * cells);
  const double h = 1.0 / static_cast<double>(cells);
  for (std::size_t i = 0; i < cells; ++i)
    for (std::size_t j = 0; j < cells; ++j) {
      // The far edge of one cell and the near edge of the next come from the same product, such as
      // 3 * h, so neighbouring triangles get exactly equal corners.
      const double x0 = i * h, x1 = (i + 1) * h, y0 = j * h, y1 = (j + 1) * h;
      const Point a(x0, y0, z(x0, y0)), b(x1, y0, z(x1, y0)), c(x1, y1, z(x1, y1)), d(x0, y1, z(x0, y1));
      triangles.push_back({a, b, c});
      triangles.push_back({a, c, d});
    }
  orvo_occ::DocumentBuilder builder;
  builder.faces(triangles, "Wave");
  return builder.build();
}

int run(const boost::program_options::variables_map& vm) {
  // Faces and lines both grow with the square of `cells`, so doubling it gives the baseline about
  // 16 times as many line-face pairs.
  const auto cells = static_cast<std::size_t>(orvo::cli::bounded(vm, "cells", 10, 200));
  orvo_occ::CadDocument doc;
  const double build = bench::best_of(1, [&] { doc = wavy_faces(cells); });
  // Mostly steep lines, as thickness sampling and cut-off rules cast them.
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> in(0.0, 1.0), tilt(-0.3, 0.3);
  std::vector<orvo::straight3D> lines;
  // Multiplying before the integer division keeps small grids from rounding to zero: 10 cells give
  // 200000 / 5000 + 1 = 41 lines.
  const std::size_t n_lines = 2000 * cells * cells / 5000 + 1;
  for (std::size_t k = 0; k < n_lines; ++k)
    lines.emplace_back(Point(in(rng), in(rng), 0.0), Point(tilt(rng), tilt(rng), 1.0));
  const double precision = 1e-9;
  std::vector<std::vector<Point>> base_hits, tree_hits;
  const double base = bench::best_of(
      1, [&] { base_hits = doc.intersect(lines, precision, orvo_occ::Search::all_faces); });
  const double tree = bench::best_of(3, [&] { tree_hits = doc.intersect(lines, precision); });
  // Points are compared by position, so both searches must return a line's hits in the same order.
  // The size checks come first because they guard the indexing below, and `same` in the loop
  // conditions stops at the first difference.
  bool same = base_hits.size() == tree_hits.size();
  for (std::size_t i = 0; same && i < lines.size(); ++i) {
    same = base_hits[i].size() == tree_hits[i].size();
    for (std::size_t k = 0; same && k < tree_hits[i].size(); ++k) same = (base_hits[i][k] - tree_hits[i][k]).norm() < 1e-9;
  }
  std::size_t n_hits = 0;
  for (const auto& h : tree_hits) n_hits += h.size();
  const double lines_d = static_cast<double>(n_lines);
  std::printf("line crossings of a %zu x %zu wavy surface (%zu faces), %zu lines, %zu hits (%u cores, load %s)\n",
              cells, cells, 2 * cells * cells, n_lines, n_hits, std::thread::hardware_concurrency(),
              bench::load_average().c_str());
  std::printf("  document build, faces mapped and tree: %.4f s\n", build);
  std::printf("  baseline, kernel intersector, all faces: %.4f s (%.3f ms a line)\n", base, 1e3 * base / lines_d);
  std::printf("  through the tree:                        %.4f s (%.3f ms a line)\n", tree, 1e3 * tree / lines_d);
  // The expected speed-up is only printed; the return value depends on the points alone.
  std::printf("  speed-up baseline / tree:                %.1f (expect >= 10)\n", base / tree);
  std::printf("  points the same (1e-9):                  %s\n", same ? "yes" : "NO");
  return same ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"bench_cad_intersect", "[cells]",
       "Intersects 0.4 x cells^2 random steep lines with a cells x cells wavy surface\n"
       "of 2 x cells^2 planar faces through the box tree, best of 3, against the\n"
       "kernel's intersector over all faces; prints the document build time and the\n"
       "speed-up with the core count and load average. Fails when the points differ."});
  // The limits in this text repeat those given to `bounded` in `run`, so change both together.
  program.options().add_options()("cells", boost::program_options::value<long long>()->default_value(71),
                                   "cells per side, 10 to 200");
  program.positional("cells");
  return program.run(argc, argv, run);
}
