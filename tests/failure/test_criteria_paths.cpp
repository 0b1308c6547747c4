// Every criterion gives one value per point whichever path runs it: the call
// operator, the batch path (material step once, point step per point) and
// the evaluators' loops, bit for bit, and the same errors in the same order.

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/failure/criteria_test_support.hpp"
#include "tests/failure/evaluator_test_support.hpp"
#include "vexa/cpp/kest/vexa/failure_instances.hpp"
#include "vexa/cpp/kest/vexa/laminate_instances.hpp"

namespace {

using namespace tamrel::csm;
using namespace kest::failure_tests;
using OM = OrthotropicMaterial;
using M = PostprocTypes;



/// Component magnitudes around the strengths of the T300/5208 lamina.
constexpr double stress_scale[6] = {2000.0, 300.0, 300.0, 120.0, 90.0, 120.0};

/// The zero state, every component alone with both signs, then seeded
/// states of which some hold s2 (or s1) exactly zero; a multiple of 8 long.
std::vector<Vector6> states(std::uint64_t seed, double factor = 1.0, std::size_t n = 400) {
  std::vector<Vector6> out{Vector6::Zero()};
  for (int k = 0; k < 6; ++k)
    for (double sign : {1.0, -1.0}) {
      Vector6 v = Vector6::Zero();
      v[k] = sign * stress_scale[k] * factor;
      out.push_back(v);
    }
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (std::size_t i = 0; i < n; ++i) {
    Vector6 v;
    for (int k = 0; k < 6; ++k) v[k] = stress_scale[k] * factor * u(rng);
    if (i % 7 == 0) v[1] = 0.0;
    if (i % 11 == 0) v[0] = 0.0;
    if (i % 13 == 0) v[2] = v[4] = v[5] = 0.0;  // plane states
    out.push_back(v);
  }
  while (out.size() % 8 != 0) out.push_back(Vector6::Zero());
  return out;
}

/// What the evaluators' merge leaves from one value on a fresh table.
failure_value merged(const failure_value& v) {
  return v.first > 0.0 ? v : failure_value{0.0, M::NONE};
}

/// A laminate of plies of `m`, four states per ply, with temperatures that
/// change within a ply so that the loops run several material steps.
Laminate laminate_of(const boost::shared_ptr<OM>& m, const std::vector<Vector6>& strains,
                     const std::vector<Vector6>& stresses) {
  Laminate l;
  for (std::size_t k = 0; k < stresses.size(); k += 4) {
    l.add_ply(m);
    l.strains.emplace_back(strains.begin() + k, strains.begin() + k + 4);
    l.stresses.emplace_back(stresses.begin() + k, stresses.begin() + k + 4);
    l.temperatures.push_back({20.0, 20.0, 60.0, 20.0});
  }
  return l;
}

/// `direct(strain, stress, env)` is the call operator on one point. The
/// layered evaluator (four points per ply) and the solver-element evaluator
/// (eight points per element) must store its values bit for bit.
void expect_evaluators_match(
    const boost::shared_ptr<OM>& m, const std::vector<Vector6>& strains,
    const std::vector<Vector6>& stresses, const std::function<void(FCE&)>& layered,
    const std::function<void(NIPE&)>& solver,
    const std::function<failure_value(const Vector6&, const Vector6&, const environment_data&)>&
        direct) {
  Laminate l = laminate_of(m, strains, stresses);
  FCE fce = l.evaluator();
  layered(fce);
  std::size_t differing = 0;
  for (std::size_t i = 0; i < l.plies.size(); ++i)
    for (std::size_t p = 0; p < 4; ++p) {
      const std::size_t k = 4 * i + p;
      if (!same_bits(l.table[i][p], merged(direct(strains[k], stresses[k], fce.env_point(i, p)))))
        ++differing;
    }
  EXPECT_EQ(differing, 0u) << "layered evaluator";
  if (!solver) return;
  differing = 0;
  for (std::size_t k = 0; k < stresses.size(); k += 8) {
    SolverElement e(m);
    e.strains = {{strains.begin() + k, strains.begin() + k + 8}};
    e.stresses = {{stresses.begin() + k, stresses.begin() + k + 8}};
    e.temperatures = {{20.0, 30.0, 30.0, 30.0, 20.0, 20.0, 20.0, 20.0}};
    NIPE nipe = e.evaluator();
    solver(nipe);
    for (std::size_t j = 0; j < 8; ++j)
      if (!same_bits(e.results[j], merged(direct(strains[k + j], stresses[k + j],
                                                   nipe.env_point(j)))))
        ++differing;
  }
  EXPECT_EQ(differing, 0u) << "solver-element evaluator";
}

/// Batch path of a one-vector criterion against its call operator.
template <typename F>
void expect_batch_matches(const F& f, const OM& m, const std::vector<Vector6>& input) {
  const environment_data env = plain_env();
  const auto terms = f.material_step(m, env);
  std::size_t differing = 0;
  for (const Vector6& v : input)
    if (!same_bits(f.point_step(terms, v), f(v, m, env))) ++differing;
  EXPECT_EQ(differing, 0u);
  if constexpr (batch_criterion<F>) {
    // The criterion's own point loop, over lengths around its blocks and
    // from offsets that leave a ragged last block.
    for (std::size_t offset : {std::size_t{0}, std::size_t{3}})
      for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{17},
                            input.size() - offset}) {
        std::vector<failure_value> out(n + 1, failure_value{-7.0, M::NONE});
        f.point_steps(terms, input.data() + offset, n, out.data());
        differing = 0;
        for (std::size_t j = 0; j < n; ++j)
          if (!same_bits(out[j], f(input[offset + j], m, env))) ++differing;
        EXPECT_EQ(differing, 0u) << "point loop, " << n << " points from " << offset;
        EXPECT_EQ(out[n].first, -7.0) << "written past the end";
      }
  }
}

boost::shared_ptr<OM> larc_material() {
  auto m = kest::fixtures::t300_5208();
  PropertySet& lc = m->create_property_set(OM::PropertyType::LARC_CONSTANTS);
  std::vector<double> row;
  for (const std::string& n : lc.value_names())
    row.push_back(n == "fracture_angle_under_compression" ? 53.0
                  : n == "thin_ply_thickness_limit"       ? 0.7
                                                          : 0.3);
  lc.set_const(row);
  m->create_property_set(OM::PropertyType::STRAIN_LIMITS)
      .set_const({0.008, -0.008, 0.004, -0.02, 0.004, -0.02, 0.01, 0.01, 0.01, 0.01});
  return m;
}

boost::shared_ptr<OM> metal() {
  auto m = kest::fixtures::isotropic_metal();
  m->at(OM::PropertyType::STRESS_LIMITS)
      .set_const({250, -250, 250, -250, 250, -250, 125, 125, 125, 250});
  m->at(OM::PropertyType::STRAIN_LIMITS)
      .set_const({0.004, -0.004, 0.004, -0.004, 0.004, -0.004, 0.002, 0.002, 0.002, 0.004});
  return m;
}

template <int Dim>
puck_criteria<Dim> puck_all(bool cfps) {
  puck_criteria<Dim> f(true, 0.325, 0.275, 0.225, 0.225, 0.5, 0.5, 0.8, cfps);
  for (int bit = 0; bit < 5; ++bit) f.failure_modes_[bit] = true;
  f.wf_pmB(1.25);
  return f;
}

TEST(CriteriaPaths, MaximumCriteria) {
  const auto m = kest::fixtures::t300_5208();
  m->create_property_set(OM::PropertyType::STRAIN_LIMITS)
      .set_const({0.01, -0.012, 0.004, -0.02, 0.004, -0.02, 0.015, 0.015, 0.015, 0.01});
  std::vector<Vector6> s = states(11), e = states(12, 1e-5);
  // The evaluators refuse values that are not finite, so they run on the
  // finite states; the criterion's own paths also on the states below.
  const std::vector<Vector6> finite_s = s, finite_e = e;
  // States the term selection must treat alike on every path: equal terms
  // (the first one holds), negative zero (rated as tension), components
  // that are not numbers (rated as compression; as the first active term
  // one holds the maximum) and infinite ones.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (std::vector<Vector6>* v : {&s, &e}) {
    const double f = v == &s ? 1.0 : 1e-5;
    for (const Vector6& x : {stress(0, 0, 0, 50 * f, 50 * f, 50 * f), stress(-0.0, -0.0, 0, -0.0),
                             stress(nan, 100 * f), stress(100 * f, nan), stress(0, 0, 0, nan, 20 * f),
                             stress(inf, -inf), stress(-inf, 0, 0, 0, 0, inf), stress(nan, inf)})
      v->insert(v->begin() + 5, x);
  }
  const max_stress_criteria stress_all(true, true, true, true, true, true, 1, 1.5, 1, 2, 1, 0.5);
  const max_stress_criteria stress_some(false, true, false, true, true, false, 1, 1, 1, 1, 1, 1);
  max_strain_criteria strain_all(true, true, true, true, true, true, 1, 1, 2, 1, 1, 1, false);
  max_strain_criteria strain_global(true, false, true, false, true, true, 1, 1, 1, 1, 1, 1, true);
  strain_global.global_strain_limits({0.02, -0.01, 0.01, -0.01, 0.01, -0.01, 0.02, 0.02, 0.02, 0.02});
  for (const auto* f : {&stress_all, &stress_some}) {
    expect_batch_matches(*f, *m, s);
    auto criterion = *f;
    expect_evaluators_match(
        m, finite_e, finite_s, [&](FCE& x) { x.non_isotropic_ply_failure_criteria(criterion); },
        [&](NIPE& x) { x.non_isotropic_ply_failure_criteria(criterion); },
        [&](const Vector6&, const Vector6& v, const environment_data& env) {
          return criterion(v, *m, env);
        });
  }
  for (auto* f : {&strain_all, &strain_global}) {
    expect_batch_matches(*f, *m, e);
    expect_evaluators_match(
        m, finite_e, finite_s, [&](FCE& x) { x.non_isotropic_ply_failure_criteria(*f); },
        [&](NIPE& x) { x.non_isotropic_ply_failure_criteria(*f); },
        [&](const Vector6& v, const Vector6&, const environment_data& env) {
          return (*f)(v, *m, env);
        });
  }
}

TEST(CriteriaPaths, HashinPuckAndCoreShear) {
  const auto m = kest::fixtures::t300_5208();
  const std::vector<Vector6> s = states(21);
  auto run = [&](auto f, const boost::shared_ptr<OM>& material, auto layered, auto solver) {
    expect_batch_matches(f, *material, s);
    expect_evaluators_match(
        material, s, s, [&](FCE& x) { layered(x, f); }, [&](NIPE& x) { solver(x, f); },
        [&](const Vector6&, const Vector6& v, const environment_data& env) {
          return f(v, *material, env);
        });
  };
  auto stress_method = [](auto& x, auto& f) { x.uni_directional_ply_stress_failure_criteria(f); };
  auto puck_layered = [](FCE& x, auto& f) { x.eval_puck(f, 6); };
  auto puck_solver = [](NIPE& x, auto& f) { x.eval_puck(f); };
  run(hashin_criteria<2>(true, true, false, 1, 1.5, 1), m, stress_method, stress_method);
  run(hashin_criteria<3>(true, true, true, 1.2, 1, 0.8), m, stress_method, stress_method);
  run(hashin_criteria<3>(false, true, false, 1, 1, 1), m, stress_method, stress_method);
  for (bool cfps : {true, false}) {
    run(puck_all<2>(cfps), m, puck_layered, puck_solver);
    run(puck_all<3>(cfps), m, puck_layered, puck_solver);
  }
  run(simplified_puck_criteria(true, true, true, 1, 1.5, 0.5), m, puck_layered, puck_solver);
  run(simplified_puck_criteria(false, false, true, 1, 1, 1), m, puck_layered, puck_solver);
  // Puck constants of the material, and a material classified "ignored".
  const auto constants = kest::fixtures::t300_5208();
  PropertySet& pc = constants->create_property_set(OM::PropertyType::PUCK_CONSTANTS);
  pc.set_const({0.3, 0.25, 0.2, 0.2, 0.5, 0.5, 0.8});
  pc.set_string_property("PuckMaterialClassification", "carbon");
  auto own = puck_all<3>(true);
  own.force_global_constants(false);
  run(own, constants, puck_layered, puck_solver);
  auto own2 = puck_all<2>(true);
  own2.force_global_constants(false);
  run(own2, constants, puck_layered, puck_solver);
  pc.set_string_property("PuckMaterialClassification", "ignored");
  run(own, constants, puck_layered, puck_solver);

  const auto core = kest::fixtures::honeycomb_core();
  core->create_property_set(OM::PropertyType::STRESS_LIMITS)
      .set_const({1, -1, 1, -1, 2.0, -1.5, 1, 0.9, 0.6, 1});
  const std::vector<Vector6> c = states(23, 1.0 / 200.0);
  for (bool ins : {true, false}) {
    core_shear_criteria f(ins, 1.5);
    expect_batch_matches(f, *core, c);
    expect_evaluators_match(
        core, c, c, [&](FCE& x) { x.core_ply_failure_criteria(f); },
        [&](NIPE& x) { x.core_ply_failure_criteria(f); },
        [&](const Vector6&, const Vector6& v, const environment_data& env) {
          return f(v, *core, env);
        });
  }
}

TEST(CriteriaPaths, TsaiWu) {
  // Tsai-Wu's point loop runs several states at once with its branches
  // turned into selections: every branch must come out as the one-state
  // step's, in runs long and short. Besides the seeded states: forms below
  // the negligible bound (0), a linear form alone (the linear root), states
  // that are not numbers or infinite, and, on strengths of the wrong sign, a
  // negative discriminant (no root: infinite).
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<Vector6> s = states(31);
  const std::vector<Vector6> finite_s = s;
  for (const Vector6& x : {stress(1e-9, 0), stress(0, -1e-9, 1e-9), stress(1e-7, 0), stress(0, -1e-8),
                           stress(nan, 100), stress(0, 0, nan), stress(inf, 0), stress(-inf, 10, 0, inf),
                           stress(-0.0, -0.0, -0.0, -0.0)})
    s.insert(s.begin() + 3, x);
  const auto m = kest::fixtures::t300_5208();
  const auto wrong = limits_material({1, 1, 1, 1, 1, 1, 1e9, 1e9, 1e9}, 0.0, 0.0, 0.0);
  std::vector<Vector6> no_root = s;
  for (std::size_t k = 0; k < 13; ++k) no_root.insert(no_root.begin() + 2 * k, stress(1.0 + k, -1.0 - k));
  auto run = [&](auto f) {
    expect_batch_matches(f, *m, s);
    expect_batch_matches(f, *wrong, no_root);
    expect_evaluators_match(
        m, finite_s, finite_s, [&](FCE& x) { x.non_isotropic_ply_failure_criteria(f); },
        [&](NIPE& x) { x.non_isotropic_ply_failure_criteria(f); },
        [&](const Vector6&, const Vector6& v, const environment_data& env) { return f(v, *m, env); });
  };
  run(tsai_wu_criteria<2>(1.0));
  run(tsai_wu_criteria<3>(1.5));
}

TEST(CriteriaPaths, CuntzeVonMisesAndLarc) {
  const auto m = larc_material();
  const std::vector<Vector6> s = states(31), e = states(32, 1e-5);
  const environment_data env = plain_env();
  auto cuntze = [&](auto f) {
    const auto terms = f.material_step(*m, env);
    std::size_t differing = 0;
    for (std::size_t k = 0; k < s.size(); ++k)
      if (!same_bits(f.point_step(terms, s[k], e[k]), f(s[k], e[k], *m, env))) ++differing;
    EXPECT_EQ(differing, 0u);
    expect_evaluators_match(
        m, e, s, [&](FCE& x) { x.uni_directional_ply_strain_stress_failure_criteria(f); },
        [&](NIPE& x) { x.uni_directional_ply_stress_strain_failure_criteria(f); },
        [&](const Vector6& strain, const Vector6& stress, const environment_data& env_) {
          return f(stress, strain, *m, env_);
        });
  };
  cuntze(CuntzeCriteria<2>(true, true, true, true, true, 1, 1.1, 1, 0.9, 1));
  cuntze(CuntzeCriteria<3>(true, true, true, true, true, 1, 1, 1.2, 1, 1));
  CuntzeCriteria<3> steep(false, false, true, true, true, 1, 1, 1, 1, 1);
  steep.set_fracture_plane_angle(50.0);
  cuntze(steep);

  // The layered evaluator passes each ply's thickness and "not embedded".
  auto larc = [&](auto f) {
    const double thickness = 0.2;  // the fixture's ply thickness times factor 1
    const auto terms = f.material_step(*m, thickness, false, env);
    std::size_t differing = 0;
    for (std::size_t k = 0; k < s.size(); ++k)
      if (!same_bits(f.point_step(terms, s[k], e[k]), f(s[k], e[k], *m, thickness, false, env)))
        ++differing;
    EXPECT_EQ(differing, 0u);
    expect_evaluators_match(
        m, e, s, [&](FCE& x) { x.uni_directional_ply_strain_stress_failure_criteria(f); }, {},
        [&](const Vector6& strain, const Vector6& stress, const environment_data& env_) {
          return f(stress, strain, *m, thickness, false, env_);
        });
  };
  larc(LarcCriteria<2>(true, true, true, true, 1, 1.1, 0.9, 1.3));
  larc(LarcCriteria<3>(true, true, true, true, 1, 1.1, 0.9, 1.3));
  larc(LarcCriteria<3>(false, false, false, true, 1, 1, 1, 1));

  const auto iso = metal();
  const std::vector<Vector6> ms = states(33, 0.2), me = states(34, 2e-6);
  for (auto f : {VonMisesCriteria(true, true, 1.0, 1.5), VonMisesCriteria(false, true, 1, 1),
                 VonMisesCriteria(true, false, 2, 1)}) {
    const auto terms = f.material_step(*iso, env);
    std::size_t differing = 0;
    for (std::size_t k = 0; k < ms.size(); ++k)
      if (!same_bits(f.point_step(terms, me[k], ms[k]), f(me[k], ms[k], *iso, env))) ++differing;
    EXPECT_EQ(differing, 0u);
    expect_evaluators_match(
        iso, me, ms, [&](FCE& x) { x.eval_isotropic_failure_criteria(f); },
        [&](NIPE& x) { x.eval_isotropic_failure_criteria(f); },
        [&](const Vector6& strain, const Vector6& stress, const environment_data& env_) {
          return f(strain, stress, *iso, env_);
        });
  }
}

/// The first ply is sound, the second's material lacks what the criterion
/// needs: the evaluator raises the call operator's text, keeps the first
/// ply's values and writes nothing of the second.
template <typename Call, typename Method>
void expect_same_material_error(const boost::shared_ptr<OM>& bad, Call&& call, Method&& method) {
  const std::string expected = error_text([&] { call(*bad, plain_env()); });
  ASSERT_NE(expected, "no error");
  Laminate l;
  auto good = larc_material();
  PropertySet& pc = good->create_property_set(OM::PropertyType::PUCK_CONSTANTS);
  pc.set_const({0.3, 0.25, 0.2, 0.2, 0.5, 0.5, 0.8});
  pc.set_string_property("PuckMaterialClassification", "carbon");
  l.add_ply(good, stress(0, 20, 1, 10, 2, 3), stress(0, 20, 1, 10, 2, 3));
  l.add_ply(bad, stress(0, 20, 1, 10, 2, 3), stress(0, 20, 1, 10, 2, 3));
  FCE fce = l.evaluator();
  EXPECT_EQ(error_text([&] { method(fce); }), expected);
  ASSERT_EQ(l.table.size(), 2u);
  EXPECT_GT(l.table[0][0].first, 0.0);
  for (const failure_value& v : l.table[1]) EXPECT_EQ(v, failure_value(0.0, M::NONE));
}

TEST(CriteriaPaths, MaterialErrorsAreTheCallOperators) {
  const Vector6 s = stress(0, 20, 1, 10, 2, 3);
  auto bare = [] {
    auto m = boost::make_shared<OM>("Bare");
    m->ply_type(OM::PlyTypes::REGULAR);
    return m;
  };
  auto no_larc = [] { return kest::fixtures::t300_5208(); };
  {
    max_stress_criteria f(true, true, true, true, true, true, 1, 1, 1, 1, 1, 1);
    expect_same_material_error(bare(), [&](const OM& m, const environment_data& env) { f(s, m, env); },
                               [&](FCE& x) { x.non_isotropic_ply_failure_criteria(f); });
  }
  {
    max_strain_criteria f(true, true, true, true, true, true, 1, 1, 1, 1, 1, 1, false);
    expect_same_material_error(bare(), [&](const OM& m, const environment_data& env) { f(s, m, env); },
                               [&](FCE& x) { x.non_isotropic_ply_failure_criteria(f); });
  }
  {
    hashin_criteria<3> f(true, true, true, 1, 1, 1);
    expect_same_material_error(bare(), [&](const OM& m, const environment_data& env) { f(s, m, env); },
                               [&](FCE& x) { x.uni_directional_ply_stress_failure_criteria(f); });
  }
  {
    auto f = puck_all<3>(true);
    f.force_global_constants(false);
    expect_same_material_error(no_larc(),
                               [&](const OM& m, const environment_data& env) { f(s, m, env); },
                               [&](FCE& x) { x.eval_puck(f, 6); });
  }
  {
    simplified_puck_criteria f(true, true, true, 1, 1, 1);
    expect_same_material_error(bare(), [&](const OM& m, const environment_data& env) { f(s, m, env); },
                               [&](FCE& x) { x.eval_puck(f, 6); });
  }
  {
    CuntzeCriteria<2> f(true, true, true, true, true, 1, 1, 1, 1, 1);
    expect_same_material_error(bare(),
                               [&](const OM& m, const environment_data& env) { f(s, s, m, env); },
                               [&](FCE& x) { x.uni_directional_ply_strain_stress_failure_criteria(f); });
  }
  for (int dim : {2, 3}) {
    auto method = [&](auto f) {
      expect_same_material_error(
          no_larc(),
          [&](const OM& m, const environment_data& env) { f(s, s, m, 0.2, false, env); },
          [&](FCE& x) { x.uni_directional_ply_strain_stress_failure_criteria(f); });
    };
    if (dim == 2)
      method(LarcCriteria<2>(true, true, true, true, 1, 1, 1, 1));
    else
      method(LarcCriteria<3>(true, true, true, true, 1, 1, 1, 1));
  }
}

TEST(CriteriaPaths, PointErrorsAreRaisedAtTheirPoint) {
  const auto m = kest::fixtures::t300_5208();
  const environment_data env = plain_env();
  // Puck's plane form checks the weight of the mode a state takes: a zero
  // pmA weight only fails where s2 >= 0.
  auto f = puck_all<2>(false);
  f.wf_pmA(0.0);
  const std::vector<Vector6> row = {stress(10, -50, 0, 5), stress(10, -20, 0, 40),
                                    stress(10, 0, 0, 5), stress(10, -5, 0, 5)};
  const auto terms = f.material_step(*m, env);
  EXPECT_NO_THROW(f.point_step(terms, row[0]));
  const std::string expected = error_text([&] { f(row[2], *m, env); });
  EXPECT_NE(expected, "no error");
  EXPECT_EQ(error_text([&] { f.point_step(terms, row[2]); }), expected);
  Laminate l;
  l.add_ply(m);
  l.stresses = {row};
  l.strains = {row};
  FCE fce = l.evaluator();
  EXPECT_EQ(error_text([&] { fce.eval_puck(f, 6); }), expected);
  for (const failure_value& v : l.table[0]) EXPECT_EQ(v, failure_value(0.0, M::NONE));

  // The spatial form's weights are checked before its search, for any state.
  auto spatial = puck_all<3>(true);
  spatial.wf_pd(0.0);
  const std::string weight = error_text([&] { spatial(row[0], *m, env); });
  EXPECT_NE(weight, "no error");
  EXPECT_EQ(error_text([&] { spatial.material_step(*m, env); }), weight);

  // LaRC's plane form reads the fibre strain limit only in fibre tension.
  LarcCriteria<2> larc(true, false, false, false, 1, 1, 1, 1);
  auto no_strain = larc_material();
  no_strain->at(OM::PropertyType::STRAIN_LIMITS)
      .set_const({0.0, -0.008, 0.004, -0.02, 0.004, -0.02, 0.01, 0.01, 0.01, 0.01});
  const auto larc_terms = larc.material_step(*no_strain, 0.2, false, env);
  EXPECT_EQ(larc.point_step(larc_terms, stress(-10, 0), stress(-1e-3, 0)),
            failure_value(0.0, M::NONE));
  const std::string fibre = error_text([&] {
    larc(stress(10, 0), stress(1e-3, 0), *no_strain, 0.2, false, env);
  });
  EXPECT_NE(fibre, "no error");
  EXPECT_EQ(error_text([&] { larc.point_step(larc_terms, stress(10, 0), stress(1e-3, 0)); }), fibre);
}

}  // namespace
