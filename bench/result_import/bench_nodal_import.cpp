// Cost of filling the solution's nodal vector from solver nodal values and
// turning them into global axes, relative to applying the same rotations
// to a flat array by position (no label look-ups), measured in the same
// run.
//
//   build/bin/bench_nodal_import [nodes]   (default 500000)

#include <algorithm>
#include <boost/make_shared.hpp>
#include <cstdint>
#include <cstdio>
#include <malloc.h>
#include <vector>

#include "bench/common/best_of.hpp"
#include "orvo/command_line.hpp"
#include "orvo/log/logger.hpp"
#include "tamrel/src/csm/nodal_rotation.hpp"
#include "tamrel/src/io/load_nodal_results.hpp"
#include "tests/fixtures/mesh_builders.hpp"
#include "tests/fixtures/model_builders.hpp"

namespace {

namespace csm = tamrel::csm;

int run(const boost::program_options::variables_map& vm) {
  const auto n = static_cast<std::size_t>(orvo::cli::bounded(vm, "nodes", 1, 10'000'000));

  // Nodes labelled with a stride, so that labels are no positions; the
  // solver lists them in reverse order, each with its own angles.
  csm::ModelGraph g;
  for (std::size_t i = 0; i < n; ++i)
    kest::fixtures::add_node(g, std::uint32_t(7 + 3 * i), orvo::linalg::Vector3(double(i), 0, 0));
  kest::fixtures::number_objects(g);
  quobin::ResultContainer deformations, rotations;
  deformations.reserve(n, 6 * n);
  rotations.reserve(n, 3 * n);
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = n - 1 - k;
    const double x = double(i);
    deformations.append(std::uint32_t(7 + 3 * i),
                        std::vector<double>{x, 1.0, -x, 0.5, 0.25, x * 1e-3});
    rotations.append(std::uint32_t(7 + 3 * i),
                     std::vector<double>{double(i % 90), double(i % 45), double(i % 30)});
  }

  // Only the timing lines of this program: the import's own log lines
  // would time the console.
  orvo::log::log_to_console(orvo::log::severity_level::warning);
  // Freed memory stays with the allocator, so that runs after the first
  // reuse touched pages, as a process that has loaded results before does.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 28);
  const int runs = 5;
  csm::NodalSolution nodal;
  const double import_time = bench::best_of(runs, [&] {
    csm::NodalSolution fresh;
    tamrel::io::load_results_helper::fill_nodal_pp_pmap(deformations, g, fresh);
    tamrel::io::process_nodal_rotations(rotations, g, fresh);
    nodal.swap(fresh);
  });

  // The baseline: the same values and rotations, entry k of both lists at
  // position k of a flat array.
  std::vector<double> flat(6 * n);
  auto matrix = boost::make_shared<orvo::linalg::Matrix3>();
  const double flat_time = bench::best_of(runs, [&] {
    const double* v = deformations.values().data();
    const double* a = rotations.values().data();
    std::vector<double> values(6);
    for (std::size_t k = 0; k < n; ++k, v += 6, a += 3) {
      std::copy(v, v + 6, values.begin());
      *matrix = csm::nodal_rotation_matrix(a[0] / 57.29577951308232, a[1] / 57.29577951308232,
                                           a[2] / 57.29577951308232);
      values = csm::rotate_nodal_values(matrix, std::move(values));
      std::copy(values.begin(), values.end(), flat.data() + 6 * k);
    }
  });

  // Node i is entry n - 1 - i of the lists: compare every value.
  bool same = nodal.size() == n;
  for (std::size_t i = 0; same && i < n; ++i)
    for (int c = 0; c < 6; ++c) same = same && nodal[i][c] == flat[6 * (n - 1 - i) + c];

  std::printf("%zu nodes, six values and three angles each\n", n);
  std::printf("rotation of a flat array by position (baseline): %8.3f ms\n", flat_time * 1e3);
  std::printf("fill and rotation by node label:                  %8.3f ms  ratio %.2f\n",
              import_time * 1e3, import_time / flat_time);
  std::printf("results agree: %s\n", same ? "yes" : "NO");
  return same ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"bench_nodal_import", "[nodes]",
       "Fills a solution's nodal vector from solver values by node label and turns\n"
       "every node into global axes, against the same rotations applied to a flat\n"
       "array by position. Prints both times, their ratio and whether the results\n"
       "agree. Default: a few seconds."});
  program.options().add_options()("nodes",
                                  boost::program_options::value<long long>()->default_value(500000),
                                  "nodes, 1 to 10,000,000");
  program.positional("nodes");
  return program.run(argc, argv, run);
}
