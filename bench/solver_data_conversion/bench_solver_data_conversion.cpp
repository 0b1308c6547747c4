// Cost of bringing solver stresses into the model's layout: grouping the
// flat archive records into elements and layers plus the point-order pass,
// relative to one copy of the same records into a preallocated flat vector
// with the same through-thickness block exchange, measured in the same run;
// and for the worker's flat tables, grouping then converting against both in
// one pass.
//
//   build/bin/bench_solver_data_conversion [elements]   (default 50000)

#include <algorithm>
#include <boost/make_shared.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <vector>

#include "bench/common/best_of.hpp"
#include "orvo/command_line.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "vexa/cpp/kest/vexa/conversion_instances.hpp"

namespace {

using tamrel::csm::ModelGraph;
using orvo::linalg::Vector6;
using Conversion = kest::vexa::StressStrainConversion<ModelGraph, Vector6>;

constexpr int layers = 3, points = 12, block = 4;

int run(const boost::program_options::variables_map& vm) {
  const auto wanted = static_cast<std::size_t>(orvo::cli::bounded(vm, "elements", 1, 2'000'000));
  kest::fixtures::PlateOptions options;
  options.nx = std::max<std::size_t>(1, wanted / 200);
  options.ny = std::max<std::size_t>(1, wanted / options.nx);
  options.derived_plies = true;
  auto plate = kest::fixtures::make_plate(options);
  const auto graph = boost::make_shared<ModelGraph>(std::move(plate.graph));
  const std::vector<std::uint64_t>& vds = plate.elements;
  const std::size_t n = vds.size();

  std::vector<std::uint32_t> pointers(n), num_layers(n, layers);
  for (std::size_t e = 0; e < n; ++e) pointers[e] = static_cast<std::uint32_t>(e * layers * points);
  std::vector<Vector6> records(n * layers * points);
  for (std::size_t r = 0; r < records.size(); ++r) records[r] = Vector6::Constant(double(r));

  const int runs = 5;
  const Conversion conversion(graph);
  const auto convert = [&](Conversion::NestedData& out) {
    conversion.convert_flat_to_nested(pointers, num_layers, records, out);
    conversion.convert_from_rst_to_kest_format(vds, out);
  };
  // Freed memory stays with the allocator, so that runs after the first
  // reuse touched pages, as a worker that has served requests does.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 28);
  Conversion::NestedData nested;
  const double cold_time = bench::best_of(1, [&] { convert(nested); });
  double warm_time = 1e300, group_time = 1e300;
  for (int r = 0; r < runs; ++r) {
    // A fresh output each run, as every request has; freed outside the timing.
    Conversion::NestedData fresh;
    warm_time = std::min(warm_time, bench::best_of(1, [&] { convert(fresh); }));
  }
  for (int r = 0; r < runs; ++r) {
    Conversion::NestedData fresh;
    group_time = std::min(group_time, bench::best_of(1, [&] {
      conversion.convert_flat_to_nested(pointers, num_layers, records, fresh);
    }));
  }

  // The worker's flat tables: grouped, then put into point order, against
  // both done in one pass, each element copied where it is converted.
  // Alternated, so that both see the same machine.
  const kest::vexa::detail::FlatRecords<Vector6> view(records);
  double two_steps_time = 1e300, one_pass_time = 1e300;
  bool flat_same = true;
  for (int r = 0; r < runs; ++r) {
    Conversion::FlatData two, one;
    two_steps_time = std::min(two_steps_time, bench::best_of(1, [&] {
      conversion.convert_flat_to_nested(pointers, num_layers, view, two);
      conversion.convert_from_rst_to_kest_format(vds, two);
    }));
    one_pass_time = std::min(one_pass_time, bench::best_of(1, [&] {
      conversion.convert_flat_to_kest_format(pointers, num_layers, view, vds, one);
    }));
    flat_same = flat_same && one == two;
  }

  std::vector<Vector6> flat(records.size());
  const double copy_time = bench::best_of(runs, [&] {
    const Vector6* in = records.data();
    Vector6* out = flat.data();
    for (std::size_t l = 0; l < n * layers; ++l, in += points, out += points) {
      std::copy(in, in + block, out);
      std::copy(in + 2 * block, in + 3 * block, out + block);
      std::copy(in + block, in + 2 * block, out + 2 * block);
    }
  });

  // Both must give the same records in the same order.
  bool same = nested.size() == n;
  const Vector6* expected = flat.data();
  for (std::size_t e = 0; same && e < n; ++e)
    for (const auto& layer : nested[e]) {
      same = same && layer.size() == points && std::equal(layer.begin(), layer.end(), expected);
      expected += points;
    }

  std::printf("%zu LayeredShell4N x %d layers x %d records (%zu records)\n", n, layers, points,
              records.size());
  std::printf("flat copy with block exchange (baseline): %8.3f ms\n", copy_time * 1e3);
  std::printf("flat -> nested + point order:             %8.3f ms  ratio %.2f\n", warm_time * 1e3,
              warm_time / copy_time);
  std::printf("  of which flat -> nested:                %8.3f ms  ratio %.2f\n", group_time * 1e3,
              group_time / copy_time);
  std::printf("the same into fresh pages (first run):    %8.3f ms  ratio %.2f\n", cold_time * 1e3,
              cold_time / copy_time);
  std::printf("flat table, grouped then point order:      %8.3f ms  ratio %.2f\n", two_steps_time * 1e3,
              two_steps_time / copy_time);
  std::printf("flat table, both in one pass:              %8.3f ms  ratio %.2f (%.2f of two steps)\n",
              one_pass_time * 1e3, one_pass_time / copy_time, one_pass_time / two_steps_time);
  std::printf("results agree: %s\n", same && flat_same ? "yes" : "NO");
  return same && flat_same ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"bench_solver_data_conversion", "[elements]",
       "Groups flat solver records of layered shells into elements and layers and puts\n"
       "them into the model's point order, against one flat copy with the same block\n"
       "exchange. Prints both times, their ratios, the first (cold) run apart, the\n"
       "flat table grouped and then converted against both in one pass, and whether\n"
       "the results agree. Default: about 3 seconds and 0.3 GB."});
  program.options().add_options()(
      "elements", boost::program_options::value<long long>()->default_value(50000),
      "shell elements of the plate, 1 to 2,000,000");
  program.positional("elements");
  return program.run(argc, argv, run);
}
