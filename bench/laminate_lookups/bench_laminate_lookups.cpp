// Cost of the stacking-order look-ups (an element's analysis plies and ply
// properties in stacking order) against a bare walk that collects each
// element's ply-edge targets into a reused vector, measured in the same
// run, on one thread and on all threads (static schedule).
//
// Run: build/bin/bench_laminate_lookups [cells per side, default 200]

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "orvo/command_line.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "vexa/cpp/kest/vexa/laminate_instances.hpp"

using Clock = std::chrono::steady_clock;
namespace csm = tamrel::csm;

namespace {

template <typename F>
double best_of(int runs, F&& f) {
  // The minimum is kept because interruptions can only lengthen a run. The start value lies far
  // above any real time, so the first run replaces it. `f` is called `runs` times, and whatever it
  // accumulates grows with each call.
  double best = 1e300;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

int run(const boost::program_options::variables_map& vm) {
  kest::fixtures::PlateOptions options;
  options.nx = options.ny = static_cast<std::size_t>(orvo::cli::bounded(vm, "cells", 1, 2000));
  // The options' own plies are dropped, and eight take their place at 0, 45, 90 and so on up to
  // 315 degrees.
  options.plies.clear();
  for (int k = 0; k < 8; ++k) options.plies.push_back({45.0 * k, 0});
  options.derived_plies = true;
  kest::fixtures::Plate plate = kest::fixtures::make_plate(options);
  // Mixed flags: every third ply edge stacks against the normal.
  std::size_t k = 0;
  // The counter moves only on ply edges, since && skips k++ for other types, and it is not reset
  // between elements. With eight plies each, the first element flips its plies 0, 3 and 6, and the
  // second (counts 8 to 15) flips 1, 4 and 7, so the pattern varies from element to element.
  for (const auto el : plate.elements)
    for (auto [it, end] = out_edges(el, plate.graph); it != end; ++it)
      if (plate.graph[*it].type() == csm::edge_base::ELEMENT_ANALYSIS_PLY && k++ % 3 == 0)
        plate.graph[*it].get<csm::ElemWisePlyProperty>()->orientation(false);
  const auto& g = plate.graph;
  const auto& elements = plate.elements;
  const long n = static_cast<long>(elements.size());

  auto baseline = [&](int threads) {
    double sum = 0.0;
#pragma omp parallel num_threads(threads) reduction(+ : sum)
    {
      // Declared inside the parallel region but outside the loop, so each thread owns one vector.
      // clear() keeps its capacity, and later elements need no new allocation unless they hold
      // more plies.
      std::vector<std::uint64_t> targets;
#pragma omp for schedule(static)
      for (long i = 0; i < n; ++i) {
        targets.clear();
        for (auto [it, end] = out_edges(elements[i], g); it != end; ++it)
          if (g[*it].type() == csm::edge_base::ELEMENT_ANALYSIS_PLY) targets.push_back(target(*it, g));
        // front() requires at least one ply edge per element, which the eight plies set above
        // provide.
        sum += static_cast<double>(targets.size() + targets.front());
      }
    }
    return sum;
  };
  // Has the same loop, schedule and reduction as the baseline, so the difference in time comes
  // from the look-up calls and the use of their results.
  auto lookups = [&](int threads) {
    double sum = 0.0;
#pragma omp parallel num_threads(threads) reduction(+ : sum)
    {
      std::vector<std::uint64_t> plies;
#pragma omp for schedule(static)
      for (long i = 0; i < n; ++i) {
        plies.clear();
        csm::layered_element::analysis_ply_vertices(g, elements[i], plies);
        const auto properties = csm::layered_element::ply_properties(g, elements[i]);
        // Both results enter the sum, the vertices by count and first entry and the properties
        // through the last ply's angle, so neither look-up goes unused.
        sum += static_cast<double>(plies.size() + plies.front()) + properties.back()->angle();
      }
    }
    return sum;
  };

  const int all = omp_get_max_threads();
  // Collects the sums of all timed runs, five for each of the two variants at each thread setting,
  // and is printed at the end so that the work has a visible result.
  double check = 0.0;
  std::printf("%zu elements, 8 plies each\n", elements.size());
  double ratio_one = 0.0;
  for (const int threads : {1, all}) {
    const double base = best_of(5, [&] { check += baseline(threads); });
    const double look = best_of(5, [&] { check += lookups(threads); });
    // A value above 1 means the look-ups take longer than the bare walk: 0.03 s against 0.02 s
    // gives 1.50.
    const double ratio = look / base;
    // If the machine offers just one thread, both passes run with one and the second ratio is the
    // one kept.
    if (threads == 1) ratio_one = ratio;
    std::printf("threads %2d: bare walk %.4f s, stacking-order look-ups %.4f s, ratio %.2f\n", threads,
                base, look, ratio);
  }
  std::printf("(checksum %g; ratio on one thread %.2f)\n", check, ratio_one);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"bench_laminate_lookups", "[cells]",
       "Times the stacking-order look-ups (analysis plies and ply properties of an\n"
       "element) against a bare walk over the ply edges, on a plate of cells x cells\n"
       "shells with 8 plies, on one thread and on all. Prints the times (best of 5),\n"
       "their ratios and a checksum. Default: about 4 seconds and 0.2 GB."});
  program.options().add_options()(
      "cells", boost::program_options::value<long long>()->default_value(200),
      "cells per side of the plate, 1 to 2000");
  program.positional("cells");
  return program.run(argc, argv, run);
}
