// Cost per point of the failure criteria against a floor measured in the
// same run: a plain pass that reads every input state and writes a failure
// value. For each criterion the call operator (checks and material queries
// at every point) and the batch path (material step once, then the point
// step per point, or over all points where the criterion has
// `point_steps`); the fracture-plane searches (Puck 3D, LaRC) on their
// plane tables against the per-plane reference; each criterion through the layered
// evaluator on a fixture plate of more than 100,000 ply-points, against the
// plain pass timed again in alternation with it; and shear
// crimping and wrinkling over sandwich stacks through the evaluator against
// the per-point call it replaced. One thread, timed by its processor time.
//
// Run: build/bin/failure_criteria_bench [states, default 1048576]
//      build/bin/failure_criteria_bench --dump FILE [states]
// The second form writes the seeded states, the lamina's strengths, the
// batch values of plane Tsai-Wu and plane Hashin and their ns per point to
// FILE (for bench/failure_criteria_numpy.py) and times nothing else.

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "orvo/command_line.hpp"
#include "tamrel/csm/elements.hpp"
#include "tamrel/src/csm/element_rows_ahead.hpp"
#include "tests/fixtures/material_builders.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "vexa/cpp/kest/vexa/failure_instances.hpp"
#include "vexa/cpp/kest/vexa/laminate_instances.hpp"

using orvo::linalg::Vector6;
using namespace tamrel::csm;
using OM = OrthotropicMaterial;

namespace {

/// Seconds of processor time this thread has used: on a shared machine the
/// wall clock also counts the time the thread waited for a core.
double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

template <typename F>
double best_of(int runs, F&& f) {
  double best = 1e300;
  for (int r = 0; r < runs; ++r) {
    const double t0 = thread_seconds();
    f();
    best = std::min(best, thread_seconds() - t0);
  }
  return best;
}

/// Sum of the finite values and their modes; values that are not finite
/// are counted apart so that the sum stays a number. The evaluators refuse
/// such values, so every count should read 0.
struct Checksum {
  double sum = 0.0;
  std::size_t non_finite = 0;
  void add(const std::vector<failure_value>& out) {
    for (const auto& v : out) {
      if (!std::isfinite(v.first)) {
        ++non_finite;
        continue;
      }
      sum += v.first + static_cast<int>(v.second);
    }
  }
};

// Seeded states, both signs of every component, around the strengths.
constexpr double scale[6] = {2000.0, 250.0, 250.0, 80.0, 60.0, 80.0};

std::vector<Vector6> seeded_states(std::size_t n, std::mt19937_64& rng, double factor = 1.0) {
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::vector<Vector6> states(n);
  for (auto& s : states)
    for (int k = 0; k < 6; ++k) s[k] = scale[k] * factor * unit(rng);
  return states;
}

/// The lamina every criterion reads, with the constants LaRC needs.
boost::shared_ptr<OM> bench_lamina() {
  auto material = kest::fixtures::wwfe_lamina(kest::fixtures::WwfeLamina::as4_3501_6);
  std::vector<double> row;
  for (const std::string& name : OM::larc_names__)
    row.push_back(name == "fracture_angle_under_compression" ? 53.0
                  : name == "thin_ply_thickness_limit"       ? 0.7
                                                             : 0.3);
  material->create_property_set(OM::PropertyType::LARC_CONSTANTS).set_const(row);
  material->create_property_set(OM::PropertyType::STRAIN_LIMITS)
      .set_const({0.015, -0.012, 0.004, -0.02, 0.004, -0.02, 0.01, 0.01, 0.01, 0.01});
  return material;
}

boost::shared_ptr<OM> bench_metal() {
  const auto metal = kest::fixtures::isotropic_metal();
  metal->at(OM::PropertyType::STRESS_LIMITS)
      .set_const({250, -250, 250, -250, 250, -250, 125, 125, 125, 250});
  metal->at(OM::PropertyType::STRAIN_LIMITS)
      .set_const({0.004, -0.004, 0.004, -0.004, 0.004, -0.004, 0.002, 0.002, 0.002, 0.004});
  return metal;
}

template <typename F>
F puck_all(F f) {
  for (int bit = 0; bit < 5; ++bit) f.failure_modes_[bit] = true;
  return f;
}

/// The states, strengths and batch values of plane Tsai-Wu and Hashin for
/// the numpy comparison: n, then 9 strengths and the Tsai-Wu constant xy,
/// then n x 6 states, n Tsai-Wu values, n Hashin values, and the two batch
/// timings in ns per point (all little-endian doubles after the count).
int dump(const std::string& path, std::size_t n) {
  std::mt19937_64 rng(20261213);
  const std::vector<Vector6> states = seeded_states(n, rng);
  const auto material = bench_lamina();
  const environment_data env{{"Shear Angle"}, {0.0}};
  const int runs = 5;
  std::vector<failure_value> tw(n), hashin(n);
  const tsai_wu_criteria<2> wu(1.0);
  const hashin_criteria<2> h2(true, true, false, 1, 1, 1);
  const double t_wu = best_of(runs, [&] {
    const auto terms = wu.material_step(*material, env);
    for (std::size_t k = 0; k < n; ++k) tw[k] = wu.point_step(terms, states[k]);
  });
  const double t_hashin = best_of(runs, [&] {
    const auto terms = h2.material_step(*material, env);
    for (std::size_t k = 0; k < n; ++k) hashin[k] = h2.point_step(terms, states[k]);
  });
  std::vector<double> limits;
  material->at(OM::PropertyType::STRESS_LIMITS).query(env, limits);
  limits.resize(9);
  limits.push_back(material->at(OM::PropertyType::TSAI_WU_CONSTANTS).query("XY"));
  std::ofstream file(path, std::ios::binary);
  const std::uint64_t count = n;
  file.write(reinterpret_cast<const char*>(&count), sizeof count);
  file.write(reinterpret_cast<const char*>(limits.data()), limits.size() * sizeof(double));
  for (const Vector6& s : states) file.write(reinterpret_cast<const char*>(s.data()), 6 * sizeof(double));
  for (const auto* values : {&tw, &hashin})
    for (const failure_value& v : *values)
      file.write(reinterpret_cast<const char*>(&v.first), sizeof(double));
  const double ns[2] = {t_wu / n * 1e9, t_hashin / n * 1e9};
  file.write(reinterpret_cast<const char*>(ns), sizeof ns);
  if (!file) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  std::printf("wrote %zu states to %s\n", n, path.c_str());
  return 0;
}

int run(const boost::program_options::variables_map& vm) {
  // Fewer states than a thousand would time below the clock's resolution.
  const auto n = static_cast<std::size_t>(orvo::cli::bounded(vm, "states", 1000, 1 << 24));
  if (vm.count("dump")) return dump(vm["dump"].as<std::string>(), n);
  // Rows whose name holds this text, so that a profile sees one criterion.
  const std::string only = vm.count("only") ? vm["only"].as<std::string>() : std::string();
  const auto selected = [&](const std::string& name) { return name.find(only) != std::string::npos; };
  const int runs = static_cast<int>(orvo::cli::bounded(vm, "runs", 1, 1000));
  const int pairs = static_cast<int>(orvo::cli::bounded(vm, "pairs", 1, 1000));
  const auto material = bench_lamina();
  const auto metal = bench_metal();
  const environment_data env{{"Shear Angle"}, {0.0}};

  std::mt19937_64 rng(20261213);
  const std::vector<Vector6> states = seeded_states(n, rng);
  std::vector<Vector6> strains(states);
  for (auto& e : strains) e *= 1e-5;
  std::vector<failure_value> out(n);
  Checksum total;

  // The two plain passes, kept as functions: the evaluator table times them
  // again between its own repetitions.
  const auto floor_pass = [&] {
    for (std::size_t k = 0; k < n; ++k) out[k] = {states[k][0] + states[k][5], PostprocTypes::NONE};
  };
  const auto floor2_pass = [&] {
    for (std::size_t k = 0; k < n; ++k)
      out[k] = {states[k][0] + strains[k][5], PostprocTypes::NONE};
  };
  const double floor = best_of(runs, floor_pass);
  total.add(out);
  const double floor2 = best_of(runs, floor2_pass);
  total.add(out);
  std::printf("states: %zu, floor: %.2f ns per point (%.2f over stresses and strains)\n\n", n,
              floor / n * 1e9, floor2 / n * 1e9);
  std::printf("%-16s %12s %8s %12s %8s %11s %11s\n", "criterion", "call ns/pt", "ratio", "batch ns/pt",
              "ratio", "non-finite", "(call)");

  // Per criterion: name, batch seconds, its floor (for the evaluator table)
  // and whether that floor reads strains too.
  struct Row {
    std::string name;
    double batch, floor;
    bool paired;
  };
  std::vector<Row> rows;
  // The non-finite column counts the batch path's values, the next one the
  // call operator's.
  auto report = [&](const char* name, double call, double batch, bool paired, Checksum& c,
                    const Checksum& by_call) {
    const double base = paired ? floor2 : floor;
    std::printf("%-16s %12.2f %8.2f %12.2f %8.2f %11zu %11zu\n", name, call / n * 1e9, call / base,
                batch / n * 1e9, batch / base, c.non_finite, by_call.non_finite);
    total.sum += c.sum;
    total.non_finite += c.non_finite + by_call.non_finite;
    rows.push_back({name, batch, base, paired});
  };
  // `point(k)` evaluates state k with the call operator; `batch()` runs the
  // material step once and the point step over all states.
  auto measure = [&](const char* name, bool paired, auto&& point, auto&& batch) {
    if (!selected(name)) return;
    Checksum c;
    const double call = best_of(runs, [&] {
      for (std::size_t k = 0; k < n; ++k) out[k] = point(k);
    });
    c.add(out);
    const double b = best_of(runs, batch);
    Checksum batch_sum;
    batch_sum.add(out);
    report(name, call, b, paired, batch_sum, c);
  };
  auto one = [&](const char* name, auto criterion, const std::vector<Vector6>& input,
                 const OM& m) {
    measure(
        name, false, [&](std::size_t k) { return criterion(input[k], m, env); },
        [&] {
          const auto terms = criterion.material_step(m, env);
          if constexpr (requires { criterion.point_steps(terms, input.data(), n, out.data()); })
            criterion.point_steps(terms, input.data(), n, out.data());
          else
            for (std::size_t k = 0; k < n; ++k) out[k] = criterion.point_step(terms, input[k]);
        });
  };
  // Stress and strain, in the call operator's order.
  auto pair = [&](const char* name, auto criterion, const std::vector<Vector6>& a,
                  const std::vector<Vector6>& b, const OM& m) {
    measure(
        name, true, [&](std::size_t k) { return criterion(a[k], b[k], m, env); },
        [&] {
          const auto terms = criterion.material_step(m, env);
          for (std::size_t k = 0; k < n; ++k) out[k] = criterion.point_step(terms, a[k], b[k]);
        });
  };
  auto larc = [&](const char* name, auto criterion) {
    measure(
        name, true,
        [&](std::size_t k) { return criterion(states[k], strains[k], *material, 0.125, false, env); },
        [&] {
          const auto terms = criterion.material_step(*material, 0.125, false, env);
          for (std::size_t k = 0; k < n; ++k)
            out[k] = criterion.point_step(terms, states[k], strains[k]);
        });
  };

  const max_strain_criteria max_strain(true, true, true, true, true, true, 1, 1, 1, 1, 1, 1, false);
  const max_stress_criteria max_stress(true, true, true, true, true, true, 1, 1, 1, 1, 1, 1);
  const hashin_criteria<2> hashin2(true, true, true, 1, 1, 1);
  const hashin_criteria<3> hashin3(true, true, true, 1, 1, 1);
  const CuntzeCriteria<2> cuntze2(true, true, true, true, true, 1, 1, 1, 1, 1);
  const CuntzeCriteria<3> cuntze3(true, true, true, true, true, 1, 1, 1, 1, 1);
  const VonMisesCriteria von_mises(true, true, 1, 1);
  const auto puck2 = puck_all(puck_criteria<2>(true, 0.325, 0.275, 0.225, 0.225, 0.5, 0.5, 0.8, true));
  const auto puck3 = puck_all(puck_criteria<3>(true, 0.325, 0.275, 0.225, 0.225, 0.5, 0.5, 0.8, true));
  const simplified_puck_criteria puck_simplified(true, true, true, 1, 1, 1);
  const LarcCriteria<2> larc2(true, true, true, true, 1, 1, 1, 1);
  const LarcCriteria<3> larc3(true, true, true, true, 1, 1, 1, 1);

  one("max strain", max_strain, strains, *material);
  one("max stress", max_stress, states, *material);
  one("tsai-wu 2", tsai_wu_criteria<2>(1.0), states, *material);
  one("tsai-wu 3", tsai_wu_criteria<3>(1.0), states, *material);
  one("tsai-hill 2", tsai_hill_criteria<2>(1.0), states, *material);
  one("tsai-hill 3", tsai_hill_criteria<3>(1.0), states, *material);
  one("hoffman 2", HoffmanCriteria<2>(1.0), states, *material);
  one("hoffman 3", HoffmanCriteria<3>(1.0), states, *material);
  one("hashin 2", hashin2, states, *material);
  one("hashin 3", hashin3, states, *material);
  pair("cuntze 2", cuntze2, states, strains, *material);
  pair("cuntze 3", cuntze3, states, strains, *material);
  pair("von mises", von_mises, strains, states, *metal);
  one("puck 2", puck2, states, *material);
  one("puck 3", puck3, states, *material);
  one("puck simplified", puck_simplified, states, *material);
  larc("larc 2", larc2);
  larc("larc 3", larc3);

  // Fracture-plane search: the plane table against the per-plane reference
  // on search-heavy states (transverse compression, matrix-compression modes
  // on), first the searches alone on the material step's inputs, then the
  // whole call operator with either search.
  {
    const std::size_t m = std::min<std::size_t>(n, 1u << 16);
    std::vector<Vector6> heavy = seeded_states(m, rng);
    for (auto& s : heavy) s[1] = -std::abs(s[1]);
    const Vector6 strain = Vector6::Zero();
    std::printf("\nplane search, %zu states with s2 < 0:\n", m);
    auto compare = [&](const char* name, const char* what, auto table_form, auto reference_form) {
      if (!selected(name)) return;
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
      total.add(a);
      total.add(b);
      std::printf("  %-6s %-9s: table %7.1f ns/pt, reference %7.1f ns/pt, speed-up %5.2f, %zu differing\n",
                  name, what, table / m * 1e9, reference / m * 1e9, reference / table, differing);
    };
    // Matrix compression only, so that every state runs the search.
    const LarcCriteria<2> s2(false, false, false, true, 1, 1, 1, 1);
    const LarcCriteria<3> s3(false, false, false, true, 1, 1, 1, 1);
    {
      const detail::puck_search_input in = puck3.material_step(*material, env).search;
      auto pick = [](const detail::puck_search_result& r) {
        failure_value best = r.entries[0];
        for (const failure_value& e : r.entries)
          if (e.first > best.first) best = e;
        return best;
      };
      compare("puck 3", "search", [&](const Vector6& s) { return pick(detail::puck_search_table(in, s)); },
              [&](const Vector6& s) { return pick(detail::puck_search_reference(in, s)); });
      const auto t2 = s2.material_step(*material, 0.125, false, env);
      auto in2 = [&](const Vector6& s) {
        return detail::larc_search_2d_input{s[1], s[3], t2.eta_l, t2.eta_t, t2.s_l, t2.s_t};
      };
      compare("larc 2", "search",
              [&](const Vector6& s) {
                return failure_value{detail::larc_search_2d_table(in2(s)), PostprocTypes::NONE};
              },
              [&](const Vector6& s) {
                return failure_value{detail::larc_search_2d_reference(in2(s)), PostprocTypes::NONE};
              });
      const auto t3 = s3.material_step(*material, 0.125, false, env);
      // Both plane sets: the misaligned one for every other state.
      auto search3 = [&](const Vector6& s, bool reference) {
        const detail::larc_search_3d_input in{s[1], s[2], s[4], s[3], s[5],
                                              t3.eta_l, t3.eta_t, t3.s_l, t3.s_t};
        const bool misaligned = s[0] < 0.0;
        failure_value v{0.0, PostprocTypes::NONE};
        if (reference)
          detail::larc_search_3d_reference(in, misaligned, 1.0, PostprocTypes::LARC_MATRIX_COMPRESSION, v);
        else
          detail::larc_search_3d_table(in, misaligned, 1.0, PostprocTypes::LARC_MATRIX_COMPRESSION, v);
        return v;
      };
      compare("larc 3", "search", [&](const Vector6& s) { return search3(s, false); },
              [&](const Vector6& s) { return search3(s, true); });
    }
    compare("puck 3", "criterion", [&](const Vector6& s) { return puck3(s, *material, env); },
            [&](const Vector6& s) { return puck3.evaluate_reference(s, *material, env); });
    compare("larc 2", "criterion",
            [&](const Vector6& s) { return s2(s, strain, *material, 0.125, false, env); },
            [&](const Vector6& s) {
              return s2.evaluate_reference(s, strain, *material, 0.125, false, env);
            });
    compare("larc 3", "criterion",
            [&](const Vector6& s) { return s3(s, strain, *material, 0.125, false, env); },
            [&](const Vector6& s) {
              return s3.evaluate_reference(s, strain, *material, 0.125, false, env);
            });
  }

  // Every criterion through the layered evaluator on the fixture plate:
  // 4-node shells with four plies of 3 positions x 4 points. The plate's
  // material gets the lamina's data; the states fill the elements' inputs.
  {
    kest::fixtures::PlateOptions options;
    options.nx = options.ny = 50;
    options.plies = {{0.0}, {45.0}, {-45.0}, {90.0}};
    options.derived_plies = true;
    const kest::fixtures::Plate plate = kest::fixtures::make_plate(options);
    const ModelGraph& graph = plate.graph;
    auto plate_material = graph[plate.material].get<OM>();
    auto copy = [&](const OM& from, OM::PropertyType::type type) {
      std::vector<double> values;
      from.at(type).query(env, values);
      plate_material->create_property_set(type).set_const(values);
    };
    for (auto type : {OM::PropertyType::STRESS_LIMITS, OM::PropertyType::STRAIN_LIMITS,
                      OM::PropertyType::TSAI_WU_CONSTANTS, OM::PropertyType::LARC_CONSTANTS})
      copy(*material, type);
    struct ElementData {
      const LayeredElement* element;
      std::vector<boost::shared_ptr<AnalysisPly>> plies;
      std::vector<boost::shared_ptr<ElemWisePlyProperty>> properties;
      ply_point_vectors stresses, strains;
    };
    std::vector<ElementData> elements;
    std::size_t next = 0;
    for (const auto el : plate.elements) {
      ElementData data{graph[el].get<LayeredElement>().get(),
                       layered_element::analysis_plies(graph, el),
                       layered_element::ply_properties(graph, el), {}, {}};
      const std::size_t per_ply = data.element->num_gauss_points();
      for (std::size_t i = 0; i < data.plies.size(); ++i) {
        data.stresses.emplace_back(states.begin() + next, states.begin() + next + per_ply);
        data.strains.emplace_back(strains.begin() + next, strains.begin() + next + per_ply);
        next = (next + per_ply) % (n - per_ply);
      }
      elements.push_back(std::move(data));
    }
    const std::vector<std::vector<double>> temperatures;
    const woven_material_map woven;
    double points = 0.0;
    for (const auto& e : elements)
      for (const auto& row : e.stresses) points += static_cast<double>(row.size());
    std::printf("\nlayered evaluator on the plate, %zu elements, %.0f ply-points:\n",
                elements.size(), points);
    // As the loops run it: one material-step cache and one result table
    // kept across the elements of a pass; and, for comparison, the material
    // steps redone for every element. The floor this table divides by is
    // timed again here, one plain pass before each evaluator pass: the plain
    // pass streams from memory and swings with what the machine's other
    // cores do, so a floor from the start of the run can be a different
    // machine's by the time a row runs.
    std::printf("x floor: fastest evaluator pass (ns per ply-point) over fastest plain pass (ns per state),\n"
                "of %d alternating repetitions of each after one of each unrecorded; spread: lowest and\n"
                "highest ratio of a repetition's two passes.\n",
                pairs);
    std::printf("%-16s %12s %8s %13s %12s %11s %16s\n", "criterion", "eval ns/pt", "x floor", "spread",
                "x batch", "non-finite", "per-element ns/pt");
    // The row tables a criterion reads, for the loop's look-ahead.
    enum class Reads { stresses, strains, both };
    auto evaluate = [&](const char* name, Reads reads, auto&& method) {
      if (!selected(name)) return;
      const auto rows_of = [&](std::size_t k) {
        const ElementData& e = elements[k];
        return element_rows{reads == Reads::strains ? &e.strains : &e.stresses,
                            reads == Reads::both ? &e.strains : nullptr};
      };
      Checksum c, c_alone;
      // Out of line, so that a profile can tell the pass from the plain one.
      // The timed passes sum nothing: the plain pass's values are summed
      // after its timing too, and the table here is the loop's own, read
      // by its caller after each element. The sums come from passes of
      // their own, untimed, over the same elements.
      auto pass = [&](Checksum* sum, bool keep_steps) __attribute__((noinline)) {
        if (sum != nullptr) *sum = Checksum{};
        material_step_cache steps;
        ply_irf_table table;
        for_each_element_ahead(elements.size(), rows_of, [&](std::size_t k) {
          const ElementData& e = elements[k];
          reset_ply_irf_table(table, e.plies.size(), e.element->num_int_points());
          FailureCriteriaEvaluator<ModelGraph> fce(&graph, *e.element, e.strains, e.stresses,
                                                   temperatures, e.plies, e.properties, woven,
                                                   table, keep_steps ? &steps : nullptr);
          method(fce);
          if (sum != nullptr)
            for (const auto& row : table) sum->add(row);
        });
      };
      const auto row = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.name == name; });
      const auto floor_of_row = [&] { row->paired ? floor2_pass() : floor_pass(); };
      floor_of_row();
      pass(&c, true);
      double t = 1e300, t_floor = 1e300, low = 1e300, high = 0.0;
      for (int r = 0; r < pairs; ++r) {
        const double t0 = thread_seconds();
        floor_of_row();
        const double t1 = thread_seconds();
        pass(nullptr, true);
        const double t2 = thread_seconds();
        t_floor = std::min(t_floor, t1 - t0);
        t = std::min(t, t2 - t1);
        const double ratio = ((t2 - t1) / points) / ((t1 - t0) / n);
        low = std::min(low, ratio);
        high = std::max(high, ratio);
      }
      const double t_alone = best_of(runs, [&] { pass(nullptr, false); });
      pass(&c_alone, false);
      if (c_alone.sum != c.sum || c_alone.non_finite != c.non_finite)
        std::printf("%s: the passes with and without kept material steps differ\n", name);
      total.sum += c.sum;
      total.non_finite += c.non_finite;
      const double per_point = t / points * 1e9;
      const double base = t_floor / n * 1e9, batch = row->batch / n * 1e9;
      char spread[32];
      std::snprintf(spread, sizeof spread, "%.2f-%.2f", low, high);
      std::printf("%-16s %12.2f %8.2f %13s %12.2f %11zu %16.2f\n", name, per_point, per_point / base, spread,
                  per_point / batch, c.non_finite, t_alone / points * 1e9);
    };
    auto plain = [](auto criterion) {
      return [criterion](auto& fce) mutable { fce.non_isotropic_ply_failure_criteria(criterion); };
    };
    evaluate("max strain", Reads::strains, plain(max_strain));
    evaluate("max stress", Reads::stresses, plain(max_stress));
    evaluate("tsai-wu 2", Reads::stresses, plain(tsai_wu_criteria<2>(1.0)));
    evaluate("tsai-wu 3", Reads::stresses, plain(tsai_wu_criteria<3>(1.0)));
    evaluate("tsai-hill 2", Reads::stresses, plain(tsai_hill_criteria<2>(1.0)));
    evaluate("tsai-hill 3", Reads::stresses, plain(tsai_hill_criteria<3>(1.0)));
    evaluate("hoffman 2", Reads::stresses, plain(HoffmanCriteria<2>(1.0)));
    evaluate("hoffman 3", Reads::stresses, plain(HoffmanCriteria<3>(1.0)));
    auto hashin = [](auto criterion) {
      return [criterion](auto& fce) mutable { fce.uni_directional_ply_stress_failure_criteria(criterion); };
    };
    evaluate("hashin 2", Reads::stresses, hashin(hashin2));
    evaluate("hashin 3", Reads::stresses, hashin(hashin3));
    auto paired = [](auto criterion) {
      return [criterion](auto& fce) mutable {
        fce.uni_directional_ply_strain_stress_failure_criteria(criterion);
      };
    };
    evaluate("cuntze 2", Reads::both, paired(cuntze2));
    evaluate("cuntze 3", Reads::both, paired(cuntze3));
    auto puck = [](auto criterion) {
      return [criterion](auto& fce) mutable { fce.eval_puck(criterion, 6); };
    };
    evaluate("puck 2", Reads::stresses, puck(puck2));
    evaluate("puck 3", Reads::stresses, puck(puck3));
    evaluate("puck simplified", Reads::stresses, puck(puck_simplified));
    evaluate("larc 2", Reads::both, paired(larc2));
    evaluate("larc 3", Reads::both, paired(larc3));
    // Von Mises rates isotropic plies: the plate's material turns isotropic
    // with the metal's limits for this row.
    plate_material->ply_type(OM::PlyTypes::ISOTROPIC);
    for (auto type : {OM::PropertyType::STRESS_LIMITS, OM::PropertyType::STRAIN_LIMITS})
      copy(*metal, type);
    evaluate("von mises", Reads::both, [criterion = von_mises](auto& fce) mutable {
      fce.eval_isotropic_failure_criteria(criterion);
    });

    // Shear crimping and wrinkling over sandwich stacks (face, honeycomb core, face) on
    // the plate's elements, through the evaluator against what it did per
    // point before its split: the point's stresses and every ply's
    // environment point gathered, then the call operator.
    const auto face = kest::fixtures::isotropic_metal();
    const auto core = kest::fixtures::honeycomb_core();
    const double thickness[3] = {0.5, 10.0, 0.5};
    std::vector<ElementData> sandwiches;
    next = 0;
    for (const ElementData& e : elements) {
      ElementData data{e.element, {}, {}, {}, {}};
      for (std::uint32_t k = 0; k < 3; ++k) {
        data.plies.push_back(boost::make_shared<AnalysisPly>());
        data.plies.back()->material(k == 1 ? core : face);
        data.properties.push_back(
            boost::make_shared<ElemWisePlyProperty>(45.0 * k, 0.0, 90.0, thickness[k], 1.0, true, k));
        data.stresses.emplace_back(states.begin() + next, states.begin() + next + 4);
        next = (next + 4) % (n - 4);
      }
      sandwiches.push_back(std::move(data));
    }
    const double in_plane_points = 4.0 * static_cast<double>(sandwiches.size());
    std::printf("\nsandwich criteria, %zu elements of 3 plies, %.0f in-plane points:\n", sandwiches.size(),
                in_plane_points);
    auto sandwich = [&](const char* name, auto criterion, auto&& method) {
      if (!selected(name)) return;
      double split_sum = 0.0, per_point_sum = 0.0;
      const double split_time = best_of(runs, [&] {
        split_sum = 0.0;
        for (const ElementData& e : sandwiches) {
          ply_irf_table table;
          elem_inplane_irfs irfs;
          FailureCriteriaEvaluator<ModelGraph> fce(&graph, *e.element, e.strains, e.stresses, temperatures,
                                                   e.plies, e.properties, woven, table);
          method(fce, criterion, irfs);
          for (const auto& r : irfs) split_sum += r.template get<0>();
        }
      });
      const double call_time = best_of(runs, [&] {
        per_point_sum = 0.0;
        for (const ElementData& e : sandwiches) {
          const auto cores = postprocessing::core_layer_indices(e.plies);
          for (std::size_t p = 0; p < 4; ++p) {
            const ply_point_vectors point =
                postprocessing::extract_stresses_of_one_in_plane_integration_point(e.stresses, 4, p);
            std::vector<environment_data> envs;
            for (std::size_t j = 0; j < e.plies.size(); ++j)
              envs.push_back(env_point::layered_env_data(&graph, e.plies, e.properties, temperatures, j, p));
            const double v = criterion(point, e.plies, e.properties, cores, envs).template get<0>();
            per_point_sum += v > 0.0 ? v : 0.0;
          }
        }
      });
      std::printf("  %-15s evaluator %.2f ns/pt, per-point call %.2f ns/pt, ratio %.2f, same sum: %s\n", name,
                  split_time / in_plane_points * 1e9, call_time / in_plane_points * 1e9, call_time / split_time,
                  split_sum == per_point_sum ? "yes" : "no");
    };
    sandwich("shear crimping", ShearCrimpingCriterion(1.0, 1.0, 1.0),
             [](auto& fce, auto& criterion, auto& irfs) { fce.sandwich_failure_criteria(criterion, irfs); });
    sandwich("wrinkling", WrinklingCriteria(0.5, 0.33, 1.0),
             [](auto& fce, auto& criterion, auto& irfs) { fce.wrinkling_failure_criteria(criterion, irfs); });
  }
  std::printf("\n(checksum %.17g over the finite failure values; %zu not finite)\n", total.sum,
              total.non_finite);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::cli::Program program(
      {"failure_criteria_bench", "[states]",
       "Times every failure criterion per point (call operator and batch path) against\n"
       "a plain pass over the same random stress states, the fracture-plane searches\n"
       "(Puck 3D, LaRC) with their plane tables against the per-plane reference, and\n"
       "every criterion through the layered evaluator on a plate of 120,000 ply-points.\n"
       "Prints ns per point, ratios to the floor, the count of values that are not\n"
       "finite and a checksum. One thread. Default: about a minute and 0.4 GB.\n"
       "With --dump FILE: writes states and batch values for the numpy comparison."});
  program.options().add_options()(
      "states", boost::program_options::value<long long>()->default_value(1 << 20),
      "random stress states, 1000 to 16,777,216")(
      "dump", boost::program_options::value<std::string>(),
      "write states, strengths and plane Tsai-Wu and Hashin batch values to this file")(
      "only", boost::program_options::value<std::string>(),
      "time only the rows whose name holds this text (for profiles)")(
      "runs", boost::program_options::value<long long>()->default_value(5),
      "timed runs per row, the best of which is shown, 1 to 1000 (more for profiles)")(
      "pairs", boost::program_options::value<long long>()->default_value(15),
      "evaluator table: alternating repetitions of the plain pass and the evaluator pass, 1 to 1000");
  program.positional("states");
  return program.run(argc, argv, run);
}
