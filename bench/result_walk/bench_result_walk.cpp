// Two walks that every result import and query repeats per entity, each
// against a baseline measured in the same run:
// - the element index getter over a named set against a plain loop over
//   (type id, state word) pairs appending the same counters;
// - the nodal rotation (one shared matrix per node, six values turned)
//   against Eigen's angle-axis products on the same angles and values.
// Prints both times (best of 5), the ratios and the largest difference.

#include <Eigen/Geometry>
#include <algorithm>
#include <boost/make_shared.hpp>
#include <cmath>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/common/best_of.hpp"
#include "orvo/command_line.hpp"
#include "tamrel/csm/elements.hpp"
#include "tamrel/src/csm/nodal_rotation.hpp"
#include "vexa/cpp/kest/vexa/result_query_instances.hpp"

using namespace tamrel::csm;
using orvo::linalg::Matrix3;
using orvo::linalg::Vector3;

namespace {

// The set is a run-time value for both loops, as it is for a getter.
volatile unsigned selection_set = 0;
// Keeps the matrices of the timing loop from being optimised away.
volatile double kept = 0.0;

void index_walk(std::size_t n) {
  ModelGraph g;
  const auto shell = boost::make_shared<LayeredShell4N>();
  const auto node = boost::make_shared<Node>();
  for (std::size_t i = 0; i < n; ++i) {
    ModelVertexWrapper element(shell, true);
    if (i % 2 == 0) element.selection_state(0, 1);
    boost::add_vertex(element, g);
    boost::add_vertex(ModelVertexWrapper(node, true), g);
  }
  std::vector<std::pair<int, std::uint64_t>> plain(num_vertices(g));
  for (std::size_t v = 0; v < plain.size(); ++v) plain[v] = {static_cast<int>(g[v].type()), g[v].state_word};

  const unsigned set = selection_set;
  const std::string set_name = "sel" + std::to_string(set);
  std::vector<int> walked, looped;
  const double walk_time = bench::best_of(5, [&] {
    orvo::graph::detail::GetElementIndices<ModelGraph, int, Element> getter(&g, set_name, walked, 0);
    getter();
  });
  const double loop_time = bench::best_of(5, [&] {
    looped.clear();
    std::uint32_t counter = 0;
    for (const auto& [type, word] : plain) {
      const bool element = Element::is(static_cast<entity_base::id_type>(type));
      if (element && orvo::graph::state_word::state(word, set) == 1) looped.push_back(static_cast<int>(counter));
      if (element) ++counter;
    }
  });
  if (walked != looped) throw std::runtime_error("the index walk and the plain loop differ");
  std::printf("GetElementIndices over sel0 (%zu elements, %zu nodes, %zu selected): %.3f ms\n", n, n,
              walked.size(), walk_time * 1e3);
  std::printf("plain loop over (type id, state word) pairs:                       %.3f ms\n",
              loop_time * 1e3);
  std::printf("ratio getter / plain loop: %.2f\n", walk_time / loop_time);
}

void rotations(std::size_t n) {
  std::mt19937_64 random(114);
  std::uniform_real_distribution<double> angle(-3.2, 3.2), value(-1.0, 1.0);
  std::vector<double> angles(3 * n), values(6 * n);
  for (auto& a : angles) a = angle(random);
  for (auto& v : values) v = value(random);
  std::vector<double> ours(6 * n), eigen(6 * n);

  const double ours_time = bench::best_of(5, [&] {
    for (std::size_t i = 0; i < n; ++i) {
      const auto r = boost::make_shared<Matrix3>(
          nodal_rotation_matrix(angles[3 * i], angles[3 * i + 1], angles[3 * i + 2]));
      const std::vector<double> turned =
          rotate_nodal_values(r, std::vector<double>(values.begin() + 6 * i, values.begin() + 6 * i + 6));
      std::copy(turned.begin(), turned.end(), ours.begin() + 6 * i);
    }
  });
  // The matrices alone: the rest of the first loop is the two allocations
  // per node that the result import makes (the shared matrix, the copy of
  // the node's values).
  double sink = 0.0;
  const double matrix_time = bench::best_of(5, [&] {
    for (std::size_t i = 0; i < n; ++i)
      sink += nodal_rotation_matrix(angles[3 * i], angles[3 * i + 1], angles[3 * i + 2])(0, 1);
  });
  kept = sink;
  const double eigen_time = bench::best_of(5, [&] {
    for (std::size_t i = 0; i < n; ++i) {
      const Matrix3 r = (Eigen::AngleAxisd(angles[3 * i], Vector3::UnitZ()) *
                         Eigen::AngleAxisd(angles[3 * i + 1], Vector3::UnitX()) *
                         Eigen::AngleAxisd(angles[3 * i + 2], Vector3::UnitY()))
                            .toRotationMatrix();
      const Vector3 t = r * Vector3(values[6 * i], values[6 * i + 1], values[6 * i + 2]);
      const Vector3 q = r * Vector3(values[6 * i + 3], values[6 * i + 4], values[6 * i + 5]);
      for (int k = 0; k < 3; ++k) {
        eigen[6 * i + k] = t[k];
        eigen[6 * i + 3 + k] = q[k];
      }
    }
  });
  double largest = 0.0;
  for (std::size_t k = 0; k < ours.size(); ++k) largest = std::max(largest, std::abs(ours[k] - eigen[k]));
  std::printf("nodal_rotation_matrix + rotate_nodal_values, %zu nodes: %.3f ms\n", n, ours_time * 1e3);
  std::printf("  of which nodal_rotation_matrix alone:          %.3f ms\n", matrix_time * 1e3);
  std::printf("Eigen AngleAxisd products on the same data:     %.3f ms\n", eigen_time * 1e3);
  std::printf("ratio ours / Eigen: %.2f, largest difference: %.3g\n", ours_time / eigen_time, largest);
}

int run(const boost::program_options::variables_map& vm) {
  const auto n = static_cast<std::size_t>(orvo::cli::bounded(vm, "entities", 1, 20'000'000));
  index_walk(n);
  rotations(n);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"bench_result_walk", "[entities]",
       "Times the element index getter over selection set 0 on a graph of `entities`\n"
       "elements (every second one selected) and as many nodes against a plain loop\n"
       "over (type id, state word) pairs, and the nodal rotation of `entities` nodes\n"
       "against Eigen's angle-axis products. Prints the times (best of 5), the ratios\n"
       "and the largest difference of the rotated values. Default: about 5 seconds."});
  program.options().add_options()(
      "entities", boost::program_options::value<long long>()->default_value(1'000'000),
      "number of elements, nodes and rotated nodes, 1 to 20,000,000");
  program.positional("entities");
  return program.run(argc, argv, run);
}
