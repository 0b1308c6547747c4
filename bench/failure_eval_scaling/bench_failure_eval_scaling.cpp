// Scaling of the element-wise failure evaluation against a baseline measured
// in the same run: the layered-element evaluator called per element in a
// plain loop on the same rows and criteria (max stress, Tsai-Wu 3D, Hoffman
// 3D, Hashin 3D). Layered shells of 8 T300/BSL914C plies, 12 points per ply,
// seeded stresses within the strengths.
//
// Target: eval on one thread at most 1.2 x the baseline. Also printed: ns
// per ply-point, bit-identity (1 thread against all, and against the
// baseline), the speed-up of all cores over one with the core count and the
// load average (goal: at least 0.75 x the idle cores), and the time of
// reading the same stresses as the worker reads one "rst_stress" archive in
// solver order (checked readers from an in-memory image, grouping into
// nested rows, point-order conversion) with eval(all)/read (goal <= 2 on
// idle cores).
//
// Run: build/bin/failure_eval_scaling [elements]   (default 200000)

#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/common/best_of.hpp"
#include "orvo/command_line.hpp"
#include "tamrel/src/csm/layered_element.hpp"
#include "tests/fixtures/material_builders.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "vexa/cpp/kest/vexa/failure_evaluator.hpp"
#include "vexa/cpp/kest/vexa/failure_evaluator_instances.hpp"
#include "vexa/cpp/kest/vexa/failure_instances.hpp"
#include "vexa/cpp/kest/vexa/bulkdata_io.hpp"
#include "vexa/cpp/kest/vexa/conversion_instances.hpp"

using namespace tamrel::csm;
using orvo::linalg::Vector6;
using Nested = std::vector<std::vector<std::vector<Vector6>>>;

namespace {

constexpr int plies = 8;

double available_bytes() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  double kb = 0.0;
  while (in >> key >> kb) {
    if (key == "MemAvailable:") return kb * 1024.0;
    in.ignore(256, '\n');
  }
  return 0.0;
}

struct Result {
  std::vector<double> values;
  std::vector<std::uint32_t> modes, layers;
  bool operator==(const Result& o) const {
    return values == o.values && modes == o.modes && layers == o.layers;
  }
};

int run(const boost::program_options::variables_map& vm) {
  const auto n = static_cast<std::size_t>(orvo::cli::bounded(vm, "elements", 1, 10'000'000));
  const std::size_t points = 12;  // 4 in-plane points x 3 positions
  // Rows (stresses and strains, their flat copies, the baseline's copies of
  // both, and the read's flat rows, archive image, read rows and nested
  // copy) plus the graph's share per element: shell, nodes, 8 ply edges
  // with their properties, adjacency (measured: about 5 kB).
  const double per_element = 10.0 * plies * (points * sizeof(Vector6) + 32) + 5000.0;
  const double estimate = per_element * static_cast<double>(n) * 1.1;
  const double available = available_bytes();
  std::printf("elements: %zu x %d plies x %zu points; estimated peak memory %.2f GB of %.2f GB "
              "available\n",
              n, plies, points, estimate / 1e9, available / 1e9);
  if (available > 0.0 && estimate > 0.6 * available) {
    throw orvo::cli::UsageError("elements: the run would take more than 60 % of the available memory");
  }

  kest::fixtures::PlateOptions options;
  options.nx = 500;
  options.ny = std::max<std::size_t>(1, n / 500);
  options.derived_plies = true;
  options.plies.clear();
  for (int k = 0; k < plies; ++k)
    options.plies.push_back({k % 4 == 0 ? 0.0 : (k % 4 == 1 ? 45.0 : (k % 4 == 2 ? -45.0 : 90.0)), 0});
  auto plate = kest::fixtures::make_plate(options);
  auto& g = plate.graph;
  const auto material = kest::fixtures::wwfe_lamina(kest::fixtures::WwfeLamina::t300_bsl914c);
  for (const auto ap : plate.analysis_plies) g[ap].get<AnalysisPly>()->material(material);
  const std::vector<std::uint64_t> vds(plate.elements.begin(), plate.elements.end());
  const std::size_t m = vds.size();

  const auto d = kest::fixtures::wwfe_data(kest::fixtures::WwfeLamina::t300_bsl914c);
  const double strength[6] = {d.xt, d.yt, d.zt, d.sxy, d.sxz, d.syz};
  std::mt19937_64 rng(20261214);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  Nested stresses(m), strains(m);
  for (std::size_t i = 0; i < m; ++i) {
    stresses[i].assign(plies, std::vector<Vector6>(points));
    strains[i].assign(plies, std::vector<Vector6>(points));
    for (int l = 0; l < plies; ++l)
      for (std::size_t p = 0; p < points; ++p)
        for (int k = 0; k < 6; ++k) {
          stresses[i][l][p][k] = strength[k] * unit(rng);
          strains[i][l][p][k] = 1e-5 * stresses[i][l][p][k];
        }
  }
  const std::vector<std::vector<std::vector<double>>> temperatures(m);

  kest::vexa::FailureEvaluator<ModelGraph> ev(boost::shared_ptr<ModelGraph>(&g, [](ModelGraph*) {}));
  ev.configure(R"({"criteria": {"max_stress": {"active": true, "s3": true, "s13": true, "s23": true},
                  "tsai_wu": {"active": true, "dim": 3}, "hoffman": {"active": true, "dim": 3},
                  "hashin": {"active": true, "dim": 3}}})");

  const int cores = omp_get_num_procs();
  const int runs = 3;
  // The worker hands the evaluation the flat records its readers fill; the
  // nested tables are made flat once, here, and that copy is timed apart:
  // converting them at every call would time a serial copy of the whole
  // scope that the worker never makes.
  using Records = kest::vexa::FailureEvaluator<ModelGraph>::nested_vectors;
  Records flat_strains, flat_stresses;
  const double t_flat = bench::best_of(1, [&] {
    flat_strains = Records(strains);
    flat_stresses = Records(stresses);
  });
  Result one, all, base;
  auto run_eval = [&](int threads, Result& r) {
    omp_set_num_threads(threads);
    return bench::best_of(runs, [&] {
      ev.eval(vds, flat_strains, flat_stresses, temperatures, r.values, r.modes, r.layers,
              [] { return false; });
    });
  };
  const double t_one = run_eval(1, one);
  const double t_all = run_eval(cores, all);

  // The baseline reads the rows in the criteria's component order, as the
  // evaluation does after its swap; the swap itself is not timed here.
  Nested swapped_stresses = stresses, swapped_strains = strains;
  for (Nested* nested : {&swapped_stresses, &swapped_strains})
    for (auto& table : *nested)
      for (auto& layer : table)
        for (auto& v : layer) std::swap(v[4], v[5]);
  const woven_material_map woven;
  const double t_base = bench::best_of(runs, [&] {
    base.values.assign(m, 0.0);
    base.modes.assign(m, PostprocTypes::NONE);
    base.layers.assign(m, 0);
    for (std::size_t i = 0; i < m; ++i) {
      const auto plies_of = layered_element::analysis_plies(g, vds[i]);
      const auto properties = layered_element::ply_properties(g, vds[i]);
      const auto* element = g[vds[i]].get_raw<LayeredElement>();
      ply_irf_table table;
      FailureCriteriaEvaluator<ModelGraph> fce(&g, *element, swapped_strains[i],
                                               swapped_stresses[i], temperatures[i], plies_of,
                                               properties, woven, table);
      fce.non_isotropic_ply_failure_criteria(ev.max_stress_);
      fce.non_isotropic_ply_failure_criteria(ev.tsai_wu_3d_);
      fce.non_isotropic_ply_failure_criteria(ev.hoffman_3d_);
      fce.uni_directional_ply_stress_failure_criteria(ev.hashin_3d_);
      for (std::size_t p = 0; p < table.size(); ++p)
        for (const auto& [value, mode] : table[p])
          if (value > base.values[i]) {
            base.values[i] = value;
            base.modes[i] = mode;
            base.layers[i] = static_cast<std::uint32_t>(p + 1);
          }
    }
  });

  // The stresses as one "rst_stress" archive in solver order (the point
  // order of layered shells is its own inverse), then read back as the
  // worker reads it.
  using Conversion = kest::vexa::StressStrainConversion<ModelGraph, Vector6>;
  const Conversion conversion(boost::shared_ptr<ModelGraph>(&g, [](ModelGraph*) {}));
  std::vector<char> image;
  {
    Nested solver_order = stresses;
    conversion.convert_from_rst_to_kest_format(vds, solver_order);
    std::vector<std::uint32_t> labels, pointers, layers;
    std::vector<Vector6> rows;
    for (std::size_t i = 0; i < m; ++i) {
      labels.push_back(g[vds[i]].get_raw<Element>()->label());
      pointers.push_back(static_cast<std::uint32_t>(rows.size()));
      layers.push_back(static_cast<std::uint32_t>(solver_order[i].size()));
      for (const auto& layer : solver_order[i]) rows.insert(rows.end(), layer.begin(), layer.end());
    }
    kest::vexa::Hdf5OArchive oa;
    kest::vexa::write_unsigned_dataset(oa, "element_scope", labels);
    kest::vexa::write_unsigned_dataset(oa, "element_data_pointer", pointers);
    kest::vexa::write_unsigned_dataset(oa, "element_num_layers", layers);
    kest::vexa::write_double_dataset(oa, "stress", rows);
    const std::uint32_t unit_system = 6;
    const hsize_t one = 1;
    kest::vexa::write_unsigned_dataset(oa, "unit_system", 1, &one, &unit_system);
    image = oa.finish();
  }
  const kest::vexa::Hdf5IArchive ia(std::move(image));
  Nested read_back;
  const double t_read = bench::best_of(runs, [&] {
    std::vector<std::uint32_t> labels, pointers, layers;
    std::vector<Vector6> rows;
    std::uint32_t unit_system = 0;
    kest::vexa::read_unsigned_dataset(ia, "element_scope", labels);
    kest::vexa::read_unsigned_dataset(ia, "element_data_pointer", pointers);
    kest::vexa::read_unsigned_dataset(ia, "element_num_layers", layers);
    kest::vexa::read_double_dataset(ia, "stress", rows);
    kest::vexa::read_unsigned_dataset(ia, "unit_system", unit_system);
    read_back.clear();
    conversion.convert_flat_to_nested(pointers, layers, rows, read_back);
    conversion.convert_from_rst_to_kest_format(vds, read_back);
  });

  double load[1] = {0.0};
  getloadavg(load, 1);
  const double ply_points = static_cast<double>(m) * plies * points;
  const double idle = std::max(1.0, cores - load[0]);
  std::printf("baseline (plain loop, 1 thread): %.3f s, %.2f ns per ply-point\n", t_base,
              t_base / ply_points * 1e9);
  std::printf("eval, 1 thread:                  %.3f s, %.2f ns per ply-point, %.3f x baseline "
              "(target <= 1.2)\n",
              t_one, t_one / ply_points * 1e9, t_one / t_base);
  std::printf("eval, %d threads:                 %.3f s, %.2f ns per ply-point\n", cores, t_all,
              t_all / ply_points * 1e9);
  std::printf("speed-up all/1: %.2f on %d cores, load average %.2f, idle cores %.1f, goal >= %.2f\n",
              t_one / t_all, cores, load[0], cores - load[0], 0.75 * idle);
  std::printf("nested tables made flat once (not timed with eval): %.3f s\n", t_flat);
  std::printf("bit-identical: 1 thread vs %d threads %s; eval vs baseline %s\n", cores,
              one == all ? "yes" : "NO", one == base ? "yes" : "NO");
  std::printf("read (one \"rst_stress\" archive, solver order): %.3f s; eval(all)/read %.2f "
              "(goal <= 2 on idle cores); round trip %s\n",
              t_read, t_all / t_read, read_back == stresses ? "exact" : "DIFFERS");
  return one == all ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"failure_eval_scaling", "[elements]",
       "Evaluates max stress, Tsai-Wu, Hoffman and Hashin on layered shells of 8 plies\n"
       "with the worker's parallel failure evaluation, on one thread and on all cores,\n"
       "against the layered evaluator in a plain loop. Prints times, ns per ply-point,\n"
       "the ratio to the baseline, the speed-up and bit-identity. Refuses a size that\n"
       "would take over 60 % of the free memory. Default: about 1 minute and 4.5 GB."});
  program.options().add_options()(
      "elements", boost::program_options::value<long long>()->default_value(200000),
      "layered shells, 1 to 10,000,000");
  program.positional("elements");
  return program.run(argc, argv, run);
}
