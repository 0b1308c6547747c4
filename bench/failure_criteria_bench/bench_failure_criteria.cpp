// Cost per point of the failure criteria against a floor measured in the
// same run: a plain pass that reads every stress state and writes a failure
// value. For each criterion the call operator (checks and limit query at
// every point) and the batch path (material step once, point step per
// point, as the evaluators run it), then the layered-element evaluator on
// the fixture plate for information. One thread.
//
// Run: build/bin/failure_criteria_bench [states, default 1048576]

#include <algorithm>
#include <cmath>
#include <boost/make_shared.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "orvo/command_line.hpp"
#include "tamrel/csm/elements.hpp"
#include "tests/fixtures/material_builders.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "vexa/cpp/kest/vexa/laminate_instances.hpp"
#include "vexa/cpp/kest/vexa/failure_instances.hpp"

using Clock = std::chrono::steady_clock;
using orvo::linalg::Vector6;
using namespace tamrel::csm;

namespace {

template <typename F>
double best_of(int runs, F&& f) {
  double best = 1e300;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

// Some criteria give not-a-number for some of the random states (Tsai-Hill
// where its quadratic form is negative); those values are counted apart so
// that the checksum stays a number.
std::size_t non_finite = 0;

double checksum(const std::vector<failure_value>& out) {
  double sum = 0.0;
  for (const auto& v : out) {
    if (!std::isfinite(v.first)) {
      ++non_finite;
      continue;
    }
    sum += v.first + static_cast<int>(v.second);
  }
  return sum;
}

int run(const boost::program_options::variables_map& vm) {
  // Fewer states than a thousand would time below the clock's resolution.
  const auto n = static_cast<std::size_t>(orvo::cli::bounded(vm, "states", 1000, 1 << 24));
  const int runs = 5;
  const auto material = kest::fixtures::wwfe_lamina(kest::fixtures::WwfeLamina::as4_3501_6);
  const environment_data env{{"Shear Angle"}, {0.0}};

  // Seeded states, both signs of every component, around the strengths.
  std::mt19937_64 rng(20261213);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const double scale[6] = {2000.0, 250.0, 250.0, 80.0, 60.0, 80.0};
  std::vector<Vector6> states(n);
  for (auto& s : states)
    for (int k = 0; k < 6; ++k) s[k] = scale[k] * unit(rng);
  std::vector<failure_value> out(n);
  double sink = 0.0;

  const double floor = best_of(runs, [&] {
    for (std::size_t k = 0; k < n; ++k)
      out[k] = {states[k][0] + states[k][5], PostprocTypes::NONE};
  });
  sink += checksum(out);
  const double floor_ns = floor / n * 1e9;
  std::printf("states: %zu, floor: %.2f ns per point\n\n", n, floor_ns);
  std::printf("%-16s %12s %8s %12s %8s\n", "criterion", "call ns/pt", "ratio", "batch ns/pt",
              "ratio");

  auto report = [&](const char* name, double call, double batch) {
    std::printf("%-16s %12.2f %8.2f %12.2f %8.2f\n", name, call / n * 1e9, call / floor,
                batch / n * 1e9, batch / floor);
  };
  auto call_path = [&](auto& criterion) {
    const double t = best_of(runs, [&] {
      for (std::size_t k = 0; k < n; ++k) out[k] = criterion(states[k], *material, env);
    });
    sink += checksum(out);
    return t;
  };
  auto split = [&](const char* name, auto criterion) {
    const double call = call_path(criterion);
    const double batch = best_of(runs, [&] {
      const auto terms = criterion.material_step(*material, env);
      for (std::size_t k = 0; k < n; ++k) out[k] = criterion.point_step(terms, states[k]);
    });
    sink += checksum(out);
    report(name, call, batch);
  };

  // The maximum criteria have no material step: their batch path is the call.
  max_strain_criteria strain(true, true, true, true, true, true, 1, 1, 1, 1, 1, 1, false);
  std::vector<Vector6> strains(states);
  for (auto& e : strains) e *= 1e-5;
  {
    const double t = best_of(runs, [&] {
      for (std::size_t k = 0; k < n; ++k) out[k] = strain(strains[k], *material, env);
    });
    sink += checksum(out);
    report("max strain", t, t);
  }
  {
    max_stress_criteria stress(true, true, true, true, true, true, 1, 1, 1, 1, 1, 1);
    const double t = call_path(stress);
    report("max stress", t, t);
  }
  split("tsai-wu 2", tsai_wu_criteria<2>(1.0));
  split("tsai-wu 3", tsai_wu_criteria<3>(1.0));
  split("tsai-hill 2", tsai_hill_criteria<2>(1.0));
  split("tsai-hill 3", tsai_hill_criteria<3>(1.0));
  split("hoffman 2", HoffmanCriteria<2>(1.0));
  split("hoffman 3", HoffmanCriteria<3>(1.0));

  // Ply criteria: call operator only (ratio to the floor over the arrays
  // each reads: stresses, or stresses and strains).
  const double floor2 = best_of(runs, [&] {
    for (std::size_t k = 0; k < n; ++k)
      out[k] = {states[k][0] + strains[k][5], PostprocTypes::NONE};
  });
  sink += checksum(out);
  std::printf("\nply criteria (floor over stresses and strains: %.2f ns per point)\n",
              floor2 / n * 1e9);
  auto report_one = [&](const char* name, double t, double base) {
    std::printf("%-16s %12.2f %8.2f\n", name, t / n * 1e9, t / base);
  };
  {
    hashin_criteria<2> h2(true, true, true, 1, 1, 1);
    hashin_criteria<3> h3(true, true, true, 1, 1, 1);
    report_one("hashin 2", call_path(h2), floor);
    report_one("hashin 3", call_path(h3), floor);
  }
  auto both_path = [&](auto& criterion) {
    const double t = best_of(runs, [&] {
      for (std::size_t k = 0; k < n; ++k) out[k] = criterion(states[k], strains[k], *material, env);
    });
    sink += checksum(out);
    return t;
  };
  {
    CuntzeCriteria<2> c2(true, true, true, true, true, 1, 1, 1, 1, 1);
    CuntzeCriteria<3> c3(true, true, true, true, true, 1, 1, 1, 1, 1);
    report_one("cuntze 2", both_path(c2), floor2);
    report_one("cuntze 3", both_path(c3), floor2);
    const auto metal = kest::fixtures::isotropic_metal();
    metal->at(OrthotropicMaterial::PropertyType::STRESS_LIMITS)
        .set_const({250, -250, 250, -250, 250, -250, 125, 125, 125, 250});
    metal->at(OrthotropicMaterial::PropertyType::STRAIN_LIMITS)
        .set_const({0.004, -0.004, 0.004, -0.004, 0.004, -0.004, 0.002, 0.002, 0.002, 0.004});
    VonMisesCriteria vm(true, true, 1, 1);
    const double t = best_of(runs, [&] {
      for (std::size_t k = 0; k < n; ++k) out[k] = vm(strains[k], states[k], *metal, env);
    });
    sink += checksum(out);
    report_one("von mises", t, floor2);
  }
  auto puck_of = [](auto f) {
    for (int bit = 0; bit < 5; ++bit) f.failure_modes_[bit] = true;
    return f;
  };
  auto p2 = puck_of(puck_criteria<2>(true, 0.325, 0.275, 0.225, 0.225, 0.5, 0.5, 0.8, true));
  auto p3 = puck_of(puck_criteria<3>(true, 0.325, 0.275, 0.225, 0.225, 0.5, 0.5, 0.8, true));
  simplified_puck_criteria ps(true, true, true, 1, 1, 1);
  report_one("puck 2", call_path(p2), floor);
  report_one("puck 3", call_path(p3), floor);
  report_one("puck simplified", call_path(ps), floor);
  {
    std::vector<double> row;
    for (const std::string& name : OrthotropicMaterial::larc_names__)
      row.push_back(name == "fracture_angle_under_compression" ? 53.0
                    : name == "thin_ply_thickness_limit"       ? 0.7
                                                               : 0.3);
    material->create_property_set(OrthotropicMaterial::PropertyType::LARC_CONSTANTS).set_const(row);
    material->create_property_set(OrthotropicMaterial::PropertyType::STRAIN_LIMITS)
        .set_const({0.015, -0.012, 0.004, -0.02, 0.004, -0.02, 0.01, 0.01, 0.01, 0.01});
  }
  const LarcCriteria<2> l2(true, true, true, true, 1, 1, 1, 1);
  const LarcCriteria<3> l3(true, true, true, true, 1, 1, 1, 1);
  auto larc_path = [&](const auto& criterion) {
    const double t = best_of(runs, [&] {
      for (std::size_t k = 0; k < n; ++k)
        out[k] = criterion(states[k], strains[k], *material, 0.125, false, env);
    });
    sink += checksum(out);
    return t;
  };
  report_one("larc 2", larc_path(l2), floor2);
  report_one("larc 3", larc_path(l3), floor2);

  // Fracture-plane search: the plane table against the per-plane reference
  // on search-heavy states (transverse compression, matrix-compression modes on).
  {
    const std::size_t m = std::min<std::size_t>(n, 1u << 16);
    std::vector<Vector6> heavy(m);
    for (auto& s : heavy) {
      for (int k = 0; k < 6; ++k) s[k] = scale[k] * unit(rng);
      s[1] = -std::abs(s[1]);
    }
    const Vector6 strain = Vector6::Zero();
    std::printf("\nplane search, %zu states with s2 < 0:\n", m);
    auto compare = [&](const char* name, auto table_form, auto reference_form) {
      std::vector<failure_value> a(m), b(m);
      const double table = best_of(runs, [&] {
        for (std::size_t k = 0; k < m; ++k) a[k] = table_form(heavy[k]);
      });
      const double reference = best_of(runs, [&] {
        for (std::size_t k = 0; k < m; ++k) b[k] = reference_form(heavy[k]);
      });
      std::size_t differing = 0;
      for (std::size_t k = 0; k < m; ++k)
        if (std::memcmp(&a[k].first, &b[k].first, sizeof(double)) != 0 ||
            a[k].second != b[k].second)
          ++differing;
      sink += checksum(a) + checksum(b);
      std::printf("  %-6s: table %.1f ns/pt, reference %.1f ns/pt, speed-up %.2f, %zu differing\n",
                  name, table / m * 1e9, reference / m * 1e9, reference / table, differing);
    };
    compare("puck 3", [&](const Vector6& s) { return p3(s, *material, env); },
            [&](const Vector6& s) { return p3.evaluate_reference(s, *material, env); });
    // Matrix compression only, so that every state runs the search.
    const LarcCriteria<2> s2(false, false, false, true, 1, 1, 1, 1);
    const LarcCriteria<3> s3(false, false, false, true, 1, 1, 1, 1);
    compare("larc 2", [&](const Vector6& s) { return s2(s, strain, *material, 0.125, false, env); },
            [&](const Vector6& s) {
              return s2.evaluate_reference(s, strain, *material, 0.125, false, env);
            });
    compare("larc 3", [&](const Vector6& s) { return s3(s, strain, *material, 0.125, false, env); },
            [&](const Vector6& s) {
              return s3.evaluate_reference(s, strain, *material, 0.125, false, env);
            });
  }

  // The layered-element evaluator on the fixture plate: 4-node shells with
  // four plies of 3 positions x 4 points, the plate's material given the
  // strengths of the lamina above; the states fill the elements' inputs.
  {
    kest::fixtures::PlateOptions options;
    options.nx = options.ny = 40;
    options.plies = {{0.0}, {45.0}, {-45.0}, {90.0}};
    options.derived_plies = true;
    const kest::fixtures::Plate plate = kest::fixtures::make_plate(options);
    const ModelGraph& graph = plate.graph;
    auto plate_material = graph[plate.material].get<OrthotropicMaterial>();
    plate_material->create_property_set(OrthotropicMaterial::PropertyType::STRESS_LIMITS)
        .set_const({1950, -1480, 48, -200, 48, -200, 79, 79, 48, 0});
    plate_material->create_property_set(OrthotropicMaterial::PropertyType::TSAI_WU_CONSTANTS)
        .set_const({-1, -1, -1});
    struct ElementData {
      const LayeredElement* element;
      std::vector<boost::shared_ptr<AnalysisPly>> plies;
      std::vector<boost::shared_ptr<ElemWisePlyProperty>> properties;
      ply_point_vectors stresses;
    };
    std::vector<ElementData> elements;
    std::size_t next = 0;
    for (const auto el : plate.elements) {
      ElementData data{graph[el].get<LayeredElement>().get(),
                       layered_element::analysis_plies(graph, el),
                       layered_element::ply_properties(graph, el), {}};
      const std::size_t per_ply = data.element->num_gauss_points();
      for (std::size_t i = 0; i < data.plies.size(); ++i) {
        data.stresses.emplace_back(states.begin() + next, states.begin() + next + per_ply);
        next = (next + per_ply) % (n - per_ply);
      }
      elements.push_back(std::move(data));
    }
    const std::vector<std::vector<double>> temperatures;
    const woven_material_map woven;
    tsai_wu_criteria<3> wu(1.0);
    HoffmanCriteria<3> hoffman(1.0);
    tsai_hill_criteria<3> hill(1.0);
    double points = 0.0;
    for (const auto& e : elements)
      for (const auto& row : e.stresses) points += static_cast<double>(row.size());
    auto fce_path = [&](auto& criterion) {
      return best_of(runs, [&] {
        for (const ElementData& e : elements) {
          ply_irf_table table;
          FailureCriteriaEvaluator<ModelGraph> fce(&graph, *e.element, e.stresses, e.stresses,
                                                   temperatures, e.plies, e.properties, woven,
                                                   table);
          fce.non_isotropic_ply_failure_criteria(criterion);
          if (std::isfinite(table[0][0].first)) sink += table[0][0].first;
        }
      });
    };
    std::printf("\nlayered evaluator on the plate, %zu elements, %.0f points (for information):\n",
                elements.size(), points);
    const double tw = fce_path(wu), ho = fce_path(hoffman), th = fce_path(hill);
    std::printf("  tsai-wu 3 %.2f ns/pt (%.2f x floor), hoffman 3 %.2f ns/pt (%.2f), tsai-hill 3 "
                "%.2f ns/pt (%.2f)\n",
                tw / points * 1e9, tw / points * 1e9 / floor_ns, ho / points * 1e9,
                ho / points * 1e9 / floor_ns, th / points * 1e9, th / points * 1e9 / floor_ns);
  }
  std::printf("\n(checksum %g over the finite failure values; %zu not finite)\n", sink,
              non_finite);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"failure_criteria_bench", "[states]",
       "Times every failure criterion per point (call operator and batch path) against\n"
       "a plain pass over the same random stress states, the fracture-plane searches\n"
       "(Puck 3D, LaRC) with their plane tables against the per-plane reference, and\n"
       "the layered evaluator on a plate. Prints ns per point, ratios to the floor and a\n"
       "checksum. One thread. Default: about 30 seconds and 0.2 GB."});
  program.options().add_options()(
      "states", boost::program_options::value<long long>()->default_value(1 << 20),
      "random stress states, 1000 to 16,777,216");
  program.positional("states");
  return program.run(argc, argv, run);
}
