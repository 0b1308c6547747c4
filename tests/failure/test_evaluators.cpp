#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>

#include "orvo/log/capture_sink.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/elements.hpp"
#include "tamrel/src/csm/element_factory.hpp"
#include "tests/failure/criteria_test_support.hpp"
#include "tests/failure/evaluator_test_support.hpp"
#include "tests/fixtures/material_builders.hpp"
#include "tests/fixtures/model_builders.hpp"
#include "vexa/cpp/kest/vexa/laminate_instances.hpp"
#include "vexa/cpp/kest/vexa/failure_instances.hpp"

namespace {

using namespace tamrel::csm;
using namespace kest::failure_tests;
using OM = OrthotropicMaterial;
using M = PostprocTypes;

/// Reports component 11 of the point as its value, with a fixed mode; raises
/// on a point whose component 33 is not zero.
struct EchoCriterion {
  M::entity_enum mode;
  failure_value operator()(const Vector6& s, const OrthotropicMaterial&, const environment_data&) {
    if (s[2] != 0.0) ORVO_RUNTIME_ERROR("echo: bad point");
    return {s[0], mode};
  }
};

std::vector<Vector6> points(std::initializer_list<double> values) {
  std::vector<Vector6> out;
  for (double v : values) out.push_back(stress(v, 0));
  return out;
}

std::vector<failure_value> row_of(std::initializer_list<std::pair<double, M::entity_enum>> v) {
  return {v.begin(), v.end()};
}

TEST(FailureCriteriaEvaluator, CriticalBlockIsMergedWhole) {
  Laminate l;
  l.add_ply(kest::fixtures::t300_5208());
  l.add_ply(kest::fixtures::t300_5208());
  l.add_ply(kest::fixtures::t300_5208());
  const ply_point_vectors input = {
      // Second block holds the maximum 6: merged whole, also where the first
      // block is larger (5 at point 0).
      points({5, 1, 1, 1, 1, 6, 0.5, 0.5}),
      // Equal maxima in both blocks: the first block is critical.
      points({6, 1, 1, 1, 1, 6, 2, 2}),
      // Zero and negative values never replace (0.0, 9999).
      points({0, -1, 0, -2})};
  FCE fce = l.evaluator();
  EchoCriterion echo{M::TSAI_WU};
  fce.non_isotropic_ply_failure_criteria(input, echo);
  const auto tw = M::TSAI_WU;
  const auto none = M::NONE;
  EXPECT_EQ(l.table[0], row_of({{1, tw}, {6, tw}, {0.5, tw}, {0.5, tw}}));
  EXPECT_EQ(l.table[1], row_of({{6, tw}, {1, tw}, {1, tw}, {1, tw}}));
  EXPECT_EQ(l.table[2], row_of({{0, none}, {0, none}, {0, none}, {0, none}}));

  // A second criterion: larger values replace, equal ones keep the first mode.
  EchoCriterion hill{M::TSAI_HILL};
  fce.non_isotropic_ply_failure_criteria(
      {points({1, 7, 0.5, 0.6, 0, 0, 0, 0}), points({0, 0, 0, 0, 6, 1, 3, 0}), points({0, 0, 0, 0})},
      hill);
  EXPECT_EQ(l.table[0], row_of({{1, tw}, {7, M::TSAI_HILL}, {0.5, tw}, {0.6, M::TSAI_HILL}}));
  EXPECT_EQ(l.table[1], row_of({{6, tw}, {1, tw}, {3, M::TSAI_HILL}, {1, tw}}));
}

// The merge's scan for the largest value and for values that are not finite
// reads a row in groups of values: a spike or a bad value at any place of
// rows of one to three blocks, for elements of 3, 4 and 5 in-plane points
// (rows that fill the groups and rows that leave a rest), among positive and
// among negative values.
TEST(FailureCriteriaEvaluator, EveryPlaceOfARowIsScanned) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const LayeredShell3N tri(7);
  const LayeredShell4N quad(7);
  const LayeredShell4NQM6 quad5(7);
  for (const LayeredElement* element : {static_cast<const LayeredElement*>(&tri),
                                        static_cast<const LayeredElement*>(&quad),
                                        static_cast<const LayeredElement*>(&quad5)}) {
    const std::size_t n = element->num_int_points();
    for (std::size_t blocks = 1; blocks <= 3; ++blocks) {
      const std::size_t m = n * blocks;
      for (std::size_t k = 0; k < m; ++k) {
        for (const double base : {1.0, -3.0}) {
          SCOPED_TRACE("n " + std::to_string(n) + ", m " + std::to_string(m) + ", spike at " +
                       std::to_string(k) + ", base " + std::to_string(base));
          Laminate l;
          l.add_ply(kest::fixtures::t300_5208());
          // Each value tells its place; the spike is the largest.
          ply_point_vectors input(1);
          for (std::size_t j = 0; j < m; ++j)
            input[0].push_back(stress(j == k ? base + 2.0 : base - 0.001 * static_cast<double>(j), 0));
          EchoCriterion echo{M::TSAI_WU};
          FCE fce(&l.graph, *element, l.strains, l.stresses, l.temperatures, l.plies, l.properties,
                  l.woven, l.table);
          fce.non_isotropic_ply_failure_criteria(input, echo);
          const std::size_t start = k / n * n;
          ASSERT_EQ(l.table.size(), 1u);
          ASSERT_EQ(l.table[0].size(), n);
          for (std::size_t p = 0; p < n; ++p) {
            const double v = input[0][start + p][0];
            EXPECT_EQ(l.table[0][p], v > 0.0 ? failure_value(v, M::TSAI_WU) : failure_value(0.0, M::NONE))
                << p;
          }
          for (const double bad : {nan, inf, -inf}) {
            Laminate b;
            b.add_ply(kest::fixtures::t300_5208());
            ply_point_vectors broken = input;
            broken[0][k][0] = bad;
            FCE f(&b.graph, *element, b.strains, b.stresses, b.temperatures, b.plies, b.properties,
                  b.woven, b.table);
            const std::string text = error_text([&] { f.non_isotropic_ply_failure_criteria(broken, echo); });
            EXPECT_NE(text.find("Failure criterion Tsai-Wu gives a value that is not finite"), std::string::npos)
                << text;
            EXPECT_NE(text.find(", point " + std::to_string(k) + "."), std::string::npos) << text;
          }
        }
      }
    }
  }
}

TEST(FailureCriteriaEvaluator, SkipsPliesByTypeAndPostMode) {
  Laminate l;
  l.add_ply(kest::fixtures::t300_5208());
  l.add_ply(kest::fixtures::woven_fabric());
  l.add_ply(kest::fixtures::isotropic_metal());
  l.add_ply(kest::fixtures::honeycomb_core());
  l.add_ply(kest::fixtures::t300_5208(), false);
  // Skipped plies may even hold rows of any length.
  const ply_point_vectors input = {points({1, 1, 1, 1}), points({2, 2, 2, 2}), points({3}),
                                   points({}), points({5, 5, 5, 5})};
  FCE fce = l.evaluator();
  EchoCriterion echo{M::HOFFMAN};
  fce.non_isotropic_ply_failure_criteria(input, echo);
  ASSERT_EQ(l.table.size(), 5u);
  EXPECT_EQ(l.table[0][3], failure_value(1, M::HOFFMAN));
  EXPECT_EQ(l.table[1][0], failure_value(2, M::HOFFMAN));
  for (std::size_t i : {2, 3, 4})
    EXPECT_EQ(l.table[i], std::vector<failure_value>(4, failure_value(0.0, M::NONE))) << i;
}

TEST(FailureCriteriaEvaluator, ShapeErrors) {
  auto what = [](auto&& f) {
    try {
      f();
    } catch (const orvo::assertion_error& e) {
      return std::string(e.what());
    }
    return std::string("none");
  };
  Laminate l;
  l.add_ply(kest::fixtures::t300_5208());
  l.add_ply(kest::fixtures::t300_5208());
  EchoCriterion echo{M::TSAI_WU};
  FCE fce = l.evaluator();

  EXPECT_EQ(what([&] { fce.non_isotropic_ply_failure_criteria({points({1, 1, 1, 1})}, echo); }),
            "Assertion 'input_data_.size() == num_plies' failed. "
            "non_isotropic_ply_failure_criteria: Number of layers mismatch within result "
            "entities.");
  EXPECT_TRUE(l.table.empty());  // nothing evaluated, nothing sized

  // A short second ply is found before the first ply is evaluated.
  EXPECT_EQ(what([&] {
              fce.non_isotropic_ply_failure_criteria({points({1, 1, 1, 1}), points({1, 1, 1, 1, 1})},
                                                     echo);
            }),
            "Assertion 'n_points >= num_in_plane_ips__ && n_points % num_in_plane_ips__ == 0' "
            "failed. non_isotropic_ply_failure_criteria: Ply 1 holds 5 points, not a positive "
            "whole multiple of the 4 in-plane integration points.");
  EXPECT_TRUE(l.table.empty());
  EXPECT_NE(what([&] {
              fce.non_isotropic_ply_failure_criteria({points({1, 1, 1, 1}), points({})}, echo);
            }),
            "none");

  l.table.assign(3, std::vector<failure_value>(4, failure_value(0.0, M::NONE)));
  EXPECT_EQ(what([&] { fce.init_elem_irfs_vector(); }),
            "Assertion 'elem_irfs_at_int_point__.size() == analysis_plies__.size()' failed. "
            "init_elem_irfs_vector: Number of layers mismatch within result entities.");
}

// An error at a point leaves the plies merged before it and drops the
// current ply's results.
TEST(FailureCriteriaEvaluator, ErrorKeepsEarlierPlies) {
  Laminate l;
  for (int i = 0; i < 3; ++i) l.add_ply(kest::fixtures::t300_5208());
  ply_point_vectors input = {points({1, 1, 1, 1}), points({2, 2, 2, 2}), points({3, 3, 3, 3})};
  input[1][2][2] = 1.0;  // third point of the second ply raises
  FCE fce = l.evaluator();
  EchoCriterion echo{M::TSAI_WU};
  EXPECT_THROW(fce.non_isotropic_ply_failure_criteria(input, echo), orvo::runtime_error);
  EXPECT_EQ(l.table[0][0], failure_value(1, M::TSAI_WU));
  EXPECT_EQ(l.table[1][0], failure_value(0, M::NONE));
  EXPECT_EQ(l.table[2][0], failure_value(0, M::NONE));
}

TEST(FailureCriteriaEvaluator, OneArgumentFormsPickTheirInput) {
  Laminate l;
  l.add_ply(kest::fixtures::t300_5208());
  const auto d = kest::fixtures::t300_5208_data();
  // Strains at half the tensile strain limit, stresses at a quarter of Xt.
  l.strains = {std::vector<Vector6>(4, stress(0.5 * d.xt / d.e1, 0))};
  l.stresses = {std::vector<Vector6>(4, stress(0.25 * d.xt, 0))};
  {
    FCE fce = l.evaluator();
    max_strain_criteria strain(true, false, false, false, false, false, 1, 1, 1, 1, 1, 1, false);
    fce.non_isotropic_ply_failure_criteria(strain);
  }
  EXPECT_NEAR(l.table[0][0].first, 0.5, 1e-12);
  EXPECT_EQ(l.table[0][0].second, M::MAX_STRAIN_E1);
  l.table.clear();
  {
    FCE fce = l.evaluator();
    max_stress_criteria stress_c(true, false, false, false, false, false, 1, 1, 1, 1, 1, 1);
    fce.non_isotropic_ply_failure_criteria(stress_c);
    tsai_hill_criteria<2> hill(1.0);
    fce.non_isotropic_ply_failure_criteria(hill);  // 0.25 too: the first mode stays
  }
  EXPECT_NEAR(l.table[0][0].first, 0.25, 1e-12);
  EXPECT_EQ(l.table[0][0].second, M::MAX_STRESS_S1);
}

/// The T300/5208 lamina with limits that depend on one field: from `from`
/// to `to` they fall to 70 %, linearly; `from` is the field's default.
boost::shared_ptr<OrthotropicMaterial> field_material(const std::string& field, double from,
                                                      double to, std::pair<double, double> bounds) {
  auto m = kest::fixtures::t300_5208();
  std::vector<std::vector<double>> columns(10);
  const auto d = kest::fixtures::t300_5208_data();
  const double base[] = {d.xt, d.xc, d.yt, d.yc, d.zt, d.zc, d.sxy, d.sxz, d.syz, 0.0};
  for (int c = 0; c < 10; ++c) columns[c] = {base[c], base[c] * 0.7};
  m->at(OM::PropertyType::STRESS_LIMITS)
      .set({field}, {{from, to}}, {bounds}, {from}, columns, "Linear", false, false);
  return m;
}

/// A ply whose limits depend on temperature, with two point temperatures.
boost::shared_ptr<OrthotropicMaterial> hot_material() {
  return field_material("Temperature", 20.0, 150.0, {-50.0, 200.0});
}


TEST(FailureCriteriaEvaluator, BatchPathEqualsCallOperatorBitForBit) {
  Laminate l;
  l.add_ply(hot_material());
  l.temperatures = {{20.0, 20.0, 97.3, 97.3, 20.0, 20.0, 97.3, 97.3}};
  std::vector<Vector6> row;
  for (int j = 0; j < 8; ++j)
    row.push_back(stress(300.0 + 91.7 * j, 3.0 + 7.1 * j, 1.0 + 0.2 * j, 20.0 + 3.3 * j, 4.0, -5.0));
  l.stresses = {row};
  tsai_wu_criteria<3> wu(1.3);
  HoffmanCriteria<2> hoffman(0.9);
  tsai_hill_criteria<3> hill(1.1);
  max_stress_criteria ms(true, true, true, true, true, true, 1, 1, 1, 1, 1, 1);
  auto check = [&](auto& criterion) {
    l.table.clear();
    FCE fce = l.evaluator();
    fce.non_isotropic_ply_failure_criteria(criterion);
    std::vector<failure_value> direct;
    for (std::size_t j = 0; j < row.size(); ++j)
      direct.push_back(criterion(row[j], *l.plies[0]->material(), fce.env_point(0, j)));
    // The critical block of the direct values, as the merge picks it.
    std::size_t m = 0;
    for (std::size_t j = 1; j < direct.size(); ++j)
      if (direct[j].first > direct[m].first) m = j;
    for (std::size_t p = 0; p < 4; ++p) {
      const failure_value& expected = direct[m / 4 * 4 + p];
      ASSERT_GT(expected.first, 0.0) << p << " mode " << expected.second << " " << row[m / 4 * 4 + p].transpose();
      EXPECT_TRUE(same_bits(l.table[0][p], expected)) << l.table[0][p].first << " " << expected.first;
    }
    // The temperature matters: the hot points differ from cold evaluation.
    EXPECT_NE(criterion(row[2], *l.plies[0]->material(), fce.env_point(0, 2)).first,
              criterion(row[2], *l.plies[0]->material(), fce.env_point(0, 0)).first);
  };
  check(wu);
  check(hoffman);
  check(hill);
  check(ms);
}

TEST(FailureCriteriaEvaluator, SharedFunctorsInParallelEqualSerial) {
  constexpr int n_elements = 64;
  Laminate l;
  l.add_ply(hot_material());
  l.add_ply(kest::fixtures::woven_fabric());
  l.temperatures = {{20.0, 40.0, 60.0, 80.0}, {50.0}};
  std::vector<ply_point_vectors> inputs(n_elements);
  for (int e = 0; e < n_elements; ++e)
    for (int ply = 0; ply < 2; ++ply) {
      std::vector<Vector6> row;
      for (int j = 0; j < 4; ++j)
        row.push_back(stress(100.0 * std::sin(e + j + ply), 20.0 * std::cos(e * j + 1.0), 5.0,
                             30.0 * std::sin(e - j), 2.0, -3.0));
      inputs[e].push_back(row);
    }
  tsai_wu_criteria<3> wu(1.0);
  HoffmanCriteria<3> hoffman(1.0);
  tsai_hill_criteria<2> hill(1.0);
  max_strain_criteria strain(true, true, true, true, true, true, 1, 1, 1, 1, 1, 1, false);
  auto run = [&](int e, ply_irf_table& table) {
    FCE fce(&l.graph, l.element, inputs[e], inputs[e], l.temperatures, l.plies, l.properties,
            l.woven, table);
    fce.non_isotropic_ply_failure_criteria(wu);
    fce.non_isotropic_ply_failure_criteria(hoffman);
    fce.non_isotropic_ply_failure_criteria(hill);
    fce.non_isotropic_ply_failure_criteria(strain);
  };
  std::vector<ply_irf_table> serial(n_elements), parallel(n_elements);
  for (int e = 0; e < n_elements; ++e) run(e, serial[e]);
#pragma omp parallel for schedule(dynamic, 1)
  for (int e = 0; e < n_elements; ++e) run(e, parallel[e]);
  for (int e = 0; e < n_elements; ++e)
    for (int ply = 0; ply < 2; ++ply)
      for (int p = 0; p < 4; ++p)
        EXPECT_TRUE(same_bits(serial[e][ply][p], parallel[e][ply][p])) << e << " " << ply << " " << p;
}

// The loops keep their criteria's material steps from one element to the
// next. Elements that differ in material, temperature or shear angle, and
// criteria that share a terms type (Tsai-Wu and Hoffman) or a type but not
// their constants (two Puck functors), must each give the table that steps
// redone per element give, bit for bit; a failing step is kept nowhere and
// fails again at the next element.
TEST(FailureCriteriaEvaluator, MaterialStepsKeptAcrossElements) {
  // Limits that change with temperature or with shear angle, so that a
  // material step reused at another value shows.
  const auto hot = field_material("Temperature", 0.0, 30.0, {-90.0, 200.0});
  const auto angled = field_material("Shear Angle", 0.0, 30.0, {-90.0, 200.0});
  const auto other = limits_material({1200, -1000, 50, -200, 50, -200, 70, 70, 40});
  struct Element {
    boost::shared_ptr<OrthotropicMaterial> material;
    double shear_angle;
    std::vector<double> temperatures;  // of the first ply; empty: none found
  };
  const Element elements[] = {
      {hot, 0.0, {20.0}},     {hot, 0.0, {20.0}},   {hot, 0.0, {9.7}},     {other, 0.0, {9.7}},
      {angled, 0.0, {}},      {angled, 15.0, {}},   {angled, 15.0, {}},    {hot, 0.0, {}},
      {hot, 0.0, {20.0, 20.0, 9.7, 9.7}},           {angled, 0.0, {20.0}}, {hot, 0.0, {20.0}},
  };
  tsai_wu_criteria<2> wu(1.0);
  HoffmanCriteria<2> hoffman(1.0);
  max_stress_criteria max_stress(true, true, true, true, true, true, 1, 1, 1, 1, 1, 1);
  hashin_criteria<2> hashin(true, true, false, 1, 1, 1);
  auto puck = [](double p21) {
    puck_criteria<2> f(true, p21, 0.275, 0.225, 0.225, 0.5, 0.5, 0.8, true);
    for (int bit = 0; bit < 4; ++bit) f.failure_modes_[bit] = true;
    return f;
  };
  puck_criteria<2> puck_a = puck(0.325), puck_b = puck(0.2);
  const std::vector<std::function<void(FCE&)>> criteria = {
      [&](FCE& e) { e.non_isotropic_ply_failure_criteria(wu); },
      [&](FCE& e) { e.non_isotropic_ply_failure_criteria(hoffman); },
      [&](FCE& e) { e.non_isotropic_ply_failure_criteria(max_stress); },
      [&](FCE& e) { e.uni_directional_ply_stress_failure_criteria(hashin); },
      [&](FCE& e) { e.eval_puck(puck_a, 6); },
      [&](FCE& e) { e.eval_puck(puck_b, 6); },
  };
  material_step_cache steps;
  for (std::size_t k = 0; k < std::size(elements); ++k) {
    const Element& el = elements[k];
    Laminate l;
    for (int ply = 0; ply < 2; ++ply) {
      std::vector<Vector6> row;
      for (int j = 0; j < 4; ++j)
        row.push_back(stress(900.0 * std::sin(3.0 * k + j + ply), 60.0 * std::cos(2.0 * k * j + ply),
                             0.0, 50.0 * std::sin(1.0 * k - j)));
      l.add_ply(ply == 0 ? el.material : hot, row[0], row[0]);
      l.stresses.back() = row;
      l.properties.back() = boost::make_shared<ElemWisePlyProperty>(
          0.0, 0.0, 90.0 + el.shear_angle, 0.2, 1.0, true, static_cast<std::uint32_t>(ply));
    }
    if (!el.temperatures.empty()) l.temperatures = {el.temperatures, {20.0}};
    for (std::size_t c = 0; c < criteria.size(); ++c) {
      ply_irf_table kept, redone;
      FCE with(&l.graph, l.element, l.strains, l.stresses, l.temperatures, l.plies, l.properties,
               l.woven, kept, &steps);
      criteria[c](with);
      FCE without(&l.graph, l.element, l.strains, l.stresses, l.temperatures, l.plies, l.properties,
                  l.woven, redone);
      criteria[c](without);
      for (std::size_t ply = 0; ply < 2; ++ply)
        for (std::size_t p = 0; p < 4; ++p)
          EXPECT_TRUE(same_bits(kept[ply][p], redone[ply][p]))
              << "element " << k << " criterion " << c << " ply " << ply << " point " << p << ": "
              << kept[ply][p].first << " vs " << redone[ply][p].first;
    }
  }

  // The material's own Puck constants are missing: raised at every element.
  puck_criteria<2> own_constants = puck(0.325);
  own_constants.force_global_constants(false);
  for (int k = 0; k < 2; ++k) {
    Laminate l;
    l.add_ply(hot, stress(100, 10), stress(100, 10));
    ply_irf_table table;
    FCE fce(&l.graph, l.element, l.strains, l.stresses, l.temperatures, l.plies, l.properties,
            l.woven, table, &steps);
    EXPECT_EQ(error_text([&] { fce.eval_puck(own_constants, 6); }),
              "Assertion 'pc.is_set_and_ready()' failed. Puck constants of material T300/5208 is "
              "not defined. Check material definition.")
        << k;
  }
}

// A ply whose material reads the same everywhere runs its material step
// once, without reading its property or its point temperatures, but only
// in a model without user fields. Every other combination must still give
// the call operator's value at each point's own environment point, and a
// user-field row that does not exist must still raise.
TEST(FailureCriteriaEvaluator, MaterialsAlikeEverywhereRunOnceOnlyWithoutUserFields) {
  const auto constant = kest::fixtures::t300_5208();
  const auto hot = field_material("Temperature", 0.0, 100.0, {-90.0, 200.0});
  const auto angled = field_material("Shear Angle", 0.0, 30.0, {-90.0, 200.0});
  const auto degraded = field_material("Degradation", 0.0, 1.0, {0.0, 1.0});
  const std::vector<double> none, uniform = {60.0}, varying = {0.0, 20.0, 20.0, 90.0};
  struct Case {
    const char* what;
    boost::shared_ptr<OrthotropicMaterial> material;
    bool user_fields;
    std::uint32_t row;  // the ply property's user-field row
    std::vector<double> temperatures;
    double shear_angle;
  };
  const Case cases[] = {
      {"constant, no fields", constant, false, 0, varying, 15.0},
      {"constant, fields", constant, true, 1, varying, 15.0},
      {"constant, fields, row beyond the data", constant, true, 7, none, 0.0},
      {"constant, no fields, row beyond the data", constant, false, 7, none, 0.0},
      {"temperature, no fields, varying", hot, false, 0, varying, 0.0},
      {"temperature, no fields, uniform", hot, false, 0, uniform, 0.0},
      {"shear angle, no fields", angled, false, 0, none, 15.0},
      {"user field, fields, row 0", degraded, true, 0, none, 0.0},
      {"user field, fields, row 1", degraded, true, 1, uniform, 0.0},
  };
  tsai_wu_criteria<2> wu(1.0);
  max_stress_criteria max_stress(true, true, true, true, true, true, 1, 1, 1, 1, 1, 1);
  const std::vector<std::function<failure_value(const Vector6&, const OrthotropicMaterial&,
                                                const environment_data&)>>
      direct = {[&](const Vector6& s, const OrthotropicMaterial& m, const environment_data& env) {
                  return wu(s, m, env);
                },
                [&](const Vector6& s, const OrthotropicMaterial& m, const environment_data& env) {
                  return max_stress(s, m, env);
                }};
  const std::vector<std::function<void(FCE&)>> method = {
      [&](FCE& e) { e.non_isotropic_ply_failure_criteria(wu); },
      [&](FCE& e) { e.non_isotropic_ply_failure_criteria(max_stress); }};
  // One cache for all cases, as one loop over elements of several kinds.
  material_step_cache steps;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Laminate l;
    if (c.user_fields) {
      auto& record = orvo::graph::graph_property_traits<ModelGraph>::get(l.graph);
      record.user_field_names = {"Degradation"};
      record.user_field_data = {{0.1}, {0.8}};
    }
    std::vector<Vector6> row;
    for (int j = 0; j < 4; ++j) row.push_back(stress(900.0 - 500.0 * j, 60.0 - 25.0 * j, 0.0, 40.0));
    l.add_ply(c.material, row[0], row[0]);
    l.stresses.back() = row;
    l.properties.back() =
        boost::make_shared<ElemWisePlyProperty>(0.0, 0.0, 90.0 + c.shear_angle, 0.2, 1.0, true, c.row);
    if (!c.temperatures.empty()) l.temperatures = {c.temperatures};
    for (std::size_t k = 0; k < method.size(); ++k) {
      SCOPED_TRACE(k);
      for (material_step_cache* cache : {&steps, static_cast<material_step_cache*>(nullptr)}) {
        ply_irf_table table;
        FCE fce(&l.graph, l.element, l.strains, l.stresses, l.temperatures, l.plies, l.properties,
                l.woven, table, cache);
        const std::string expected_error = error_text([&] { fce.env_point(0, 0); });
        if (expected_error != "no error") {
          EXPECT_EQ(error_text([&] { method[k](fce); }), expected_error);
          continue;
        }
        method[k](fce);
        std::vector<failure_value> values;
        for (std::size_t j = 0; j < row.size(); ++j)
          values.push_back(direct[k](row[j], *c.material, fce.env_point(0, j)));
        ASSERT_EQ(table.size(), 1u);
        for (std::size_t p = 0; p < 4; ++p)
          EXPECT_TRUE(same_bits(table[0][p], values[p])) << p << ": " << table[0][p].first << " vs "
                                                         << values[p].first;
      }
    }
  }
  // The cases must be able to tell the paths apart: each field changes the
  // values of the material that depends on it.
  const Vector6 s = stress(900.0, 60.0, 0.0, 40.0);
  EXPECT_NE(wu(s, *hot, {{"Temperature", "Shear Angle"}, {90.0, 0.0}}).first, wu(s, *hot, plain_env()).first);
  EXPECT_NE(wu(s, *angled, {{"Shear Angle"}, {15.0}}).first, wu(s, *angled, plain_env()).first);
  EXPECT_NE(wu(s, *degraded, {{"Degradation", "Shear Angle"}, {0.8, 0.0}}).first,
            wu(s, *degraded, {{"Degradation", "Shear Angle"}, {0.1, 0.0}}).first);
}

// Tsai-Wu through the call operator alone: no material step kept, no value
// pass of its own; the evaluator takes its general path for it.
template <typename F>
struct ByCall {
  static constexpr const char* criterion_name = F::criterion_name;
  const F& f;
  failure_value operator()(const Vector6& s, const OrthotropicMaterial& m, const environment_data& env) const {
    return f(s, m, env);
  }
};

// Tsai-Wu merges a ply's values in one pass where the ply's material reads
// the same everywhere. On rows of one to three blocks of 3, 4 and 5
// in-plane points, with the largest value in each place, ties, zero
// stresses, non-finite stresses and a zero strength, over a table already
// holding another criterion's values, the table and any error must be the
// point-by-point path's, bit for bit and word for word, with the loop's
// kept terms and without.
TEST(FailureCriteriaEvaluator, TsaiWuInOnePassEqualsThePointByPointPath) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const LayeredShell3N tri(7);
  const LayeredShell4N quad(7);
  const LayeredShell4NQM6 quad5(7);
  const auto lamina = kest::fixtures::t300_5208();
  const auto no_shear_strength = limits_material({1500, -1500, 40, -246, 40, -246, 0.0, 68, 68});
  struct Row {
    const char* what;
    boost::shared_ptr<OrthotropicMaterial> material;
    std::size_t spike;  // the point of the largest state; beyond the row: none
    double bad;         // put into component s1 of point `spike`, when not 0
    std::size_t twin = 99;  // a second point holding the largest state, when in the row
  };
  const Row rows[] = {
      {"spike", lamina, 0, 0.0},        {"spike", lamina, 1, 0.0},       {"spike", lamina, 2, 0.0},
      {"spike", lamina, 4, 0.0},        {"spike", lamina, 6, 0.0},       {"spike", lamina, 9, 0.0},
      {"spike", lamina, 11, 0.0},       {"spike", lamina, 14, 0.0},      {"no spike", lamina, 99, 0.0},
      {"not a number", lamina, 5, nan}, {"infinite", lamina, 7, inf},    {"minus infinite", lamina, 0, -inf},
      {"zero shear strength", no_shear_strength, 3, 0.0},
      // Two equal largest values, in neighbouring lanes of two rounds of
      // four states and further apart, either first: the earlier one's
      // block is merged.
      {"twin spikes", lamina, 3, 0.0, 4}, {"twin spikes", lamina, 4, 0.0, 3},   {"twin spikes", lamina, 1, 0.0, 9},
      {"twin spikes", lamina, 10, 0.0, 2}, {"twin spikes", lamina, 5, 0.0, 14},
  };
  tsai_wu_criteria<2> wu2(1.3);
  tsai_wu_criteria<3> wu3(0.8);
  HoffmanCriteria<3> hoffman(1.0);
  material_step_cache steps;
  for (const LayeredElement* element : {static_cast<const LayeredElement*>(&tri),
                                        static_cast<const LayeredElement*>(&quad),
                                        static_cast<const LayeredElement*>(&quad5)}) {
    const std::size_t n = element->num_int_points();
    for (std::size_t blocks = 1; blocks <= 3; ++blocks)
      for (const Row& r : rows) {
        const std::size_t m = n * blocks;
        if ((r.spike < 99 && r.spike >= m) || (r.twin < 99 && r.twin >= m)) continue;
        SCOPED_TRACE(std::string(r.what) + ", n " + std::to_string(n) + ", m " + std::to_string(m) + ", at " +
                     std::to_string(r.spike) + (r.twin < 99 ? " and " + std::to_string(r.twin) : std::string()));
        Laminate l;
        l.add_ply(r.material);
        l.add_ply(lamina);
        ply_point_vectors input(2);
        for (std::size_t ply = 0; ply < 2; ++ply)
          for (std::size_t j = 0; j < m; ++j) {
            const double k = static_cast<double>(j + 7 * ply);
            // Points 2 and 3 of a block hold the same state (ties); point 1
            // of the first block is free of stress (value 0).
            const double t = j % n == 3 ? k - 1.0 : k;
            input[ply].push_back(j == 1 ? stress(0.0, 0.0)
                                        : stress(700.0 * std::sin(t), 30.0 * std::cos(2.0 * t), 20.0 * std::sin(3.0 * t),
                                                 40.0 * std::cos(t), 10.0, -15.0));
          }
        if (r.spike < m) input[0][r.spike] = stress(1400.0, -200.0, 30.0, 60.0, 20.0, 30.0);
        if (r.twin < m) input[0][r.twin] = input[0][r.spike];
        if (r.bad != 0.0) input[0][r.spike][0] = r.bad;
        auto compare = [&](auto& criterion) {
          ByCall<std::remove_reference_t<decltype(criterion)>> general{criterion};
          for (material_step_cache* cache : {&steps, static_cast<material_step_cache*>(nullptr)}) {
            ply_irf_table fused, expected;
            // Broken rows fail here too, after the same plies.
            for (ply_irf_table* table : {&fused, &expected}) {
              FCE fce(&l.graph, *element, input, input, l.temperatures, l.plies, l.properties, l.woven, *table,
                      cache);
              error_text([&] { fce.non_isotropic_ply_failure_criteria(input, hoffman); });
            }
            FCE a(&l.graph, *element, input, input, l.temperatures, l.plies, l.properties, l.woven, fused, cache);
            FCE b(&l.graph, *element, input, input, l.temperatures, l.plies, l.properties, l.woven, expected);
            const std::string fused_error = error_text([&] { a.non_isotropic_ply_failure_criteria(input, criterion); });
            const std::string expected_error =
                error_text([&] { b.non_isotropic_ply_failure_criteria(input, general); });
            EXPECT_EQ(fused_error, expected_error);
            const bool broken = r.bad != 0.0 || r.material == no_shear_strength;
            EXPECT_EQ(expected_error == "no error", !broken) << expected_error;
            for (std::size_t ply = 0; ply < 2; ++ply)
              for (std::size_t p = 0; p < n; ++p)
                EXPECT_TRUE(same_bits(fused[ply][p], expected[ply][p]))
                    << "ply " << ply << " point " << p << ": " << fused[ply][p].first << " vs "
                    << expected[ply][p].first;
          }
        };
        compare(wu2);
        compare(wu3);
      }
  }
}

// Neighbouring plies of one material and row length have their Tsai-Wu
// values computed together. Runs broken by another material, by a ply the
// method skips (inactive, isotropic), by a row of another length, runs
// longer than one call takes, one-ply elements, and a value that is not
// finite inside a run: the table and any error must be the point-by-point
// path's, bit for bit and word for word, with the loop's kept terms and
// without.
TEST(FailureCriteriaEvaluator, TsaiWuOverRunsOfPliesEqualsThePointByPointPath) {
  const auto lamina = kest::fixtures::t300_5208();
  const auto other = limits_material({1200, -1000, 50, -200, 50, -200, 70, 70, 40});
  const auto metal = kest::fixtures::isotropic_metal();
  // One letter per ply: A the lamina (a inactive), B another material,
  // I an isotropic ply, L the lamina with two blocks of points, W the
  // lamina with a row of 24 blocks, N the lamina with a state that is not
  // finite at point 2.
  const char* const cases[] = {"A",   "AAAA",  "AABAA", "AAaAA", "AAIAA", "ALLA",  "AAAAAAAAAAAAAAAAAAAA",
                               "WWWWWW", "AWA", "AANAA", "NAA",   "BBAAN"};
  const LayeredShell4N quad(7);
  tsai_wu_criteria<2> wu2(1.3);
  tsai_wu_criteria<3> wu3(0.8);
  HoffmanCriteria<3> hoffman(1.0);
  material_step_cache steps;
  for (const char* plies : cases) {
    SCOPED_TRACE(plies);
    Laminate l;
    ply_point_vectors input;
    for (const char* c = plies; *c != '\0'; ++c) {
      l.add_ply(*c == 'B' ? other : *c == 'I' ? metal : lamina, *c != 'a');
      const std::size_t m = *c == 'L' ? 8 : *c == 'W' ? 96 : 4;
      std::vector<Vector6> row;
      for (std::size_t j = 0; j < m; ++j) {
        const double t = static_cast<double>(j + 5 * input.size());
        row.push_back(stress(700.0 * std::sin(t), 30.0 * std::cos(2.0 * t), 20.0 * std::sin(3.0 * t),
                             40.0 * std::cos(t), 10.0, -15.0));
      }
      if (*c == 'N') row[2][0] = std::numeric_limits<double>::quiet_NaN();
      input.push_back(row);
    }
    const bool broken = std::strchr(plies, 'N') != nullptr;
    auto compare = [&](auto& criterion) {
      ByCall<std::remove_reference_t<decltype(criterion)>> general{criterion};
      for (material_step_cache* cache : {&steps, static_cast<material_step_cache*>(nullptr)}) {
        ply_irf_table fused, expected;
        for (ply_irf_table* table : {&fused, &expected}) {
          // A row that is not finite fails here too, after the same plies.
          FCE fce(&l.graph, quad, input, input, l.temperatures, l.plies, l.properties, l.woven, *table, cache);
          error_text([&] { fce.non_isotropic_ply_failure_criteria(input, hoffman); });
        }
        FCE a(&l.graph, quad, input, input, l.temperatures, l.plies, l.properties, l.woven, fused, cache);
        FCE b(&l.graph, quad, input, input, l.temperatures, l.plies, l.properties, l.woven, expected);
        const std::string fused_error = error_text([&] { a.non_isotropic_ply_failure_criteria(input, criterion); });
        const std::string expected_error = error_text([&] { b.non_isotropic_ply_failure_criteria(input, general); });
        EXPECT_EQ(fused_error, expected_error);
        EXPECT_EQ(expected_error == "no error", !broken) << expected_error;
        ASSERT_EQ(fused.size(), input.size());
        for (std::size_t ply = 0; ply < input.size(); ++ply)
          for (std::size_t p = 0; p < 4; ++p)
            EXPECT_TRUE(same_bits(fused[ply][p], expected[ply][p]))
                << "ply " << ply << " point " << p << ": " << fused[ply][p].first << " vs " << expected[ply][p].first;
      }
    };
    compare(wu2);
    compare(wu3);
  }
}

// A run of Tsai-Wu plies merges each ply's block into its row of a table the
// caller filled. A row of another height inside the run, or a ply with a
// value that is not finite after it, must fail at the same ply with the same
// words as the point-by-point path, the plies before it merged and the
// others untouched.
TEST(FailureCriteriaEvaluator, TsaiWuRunIntoAFilledTableFailsWhereThePointByPointPathDoes) {
  const auto lamina = kest::fixtures::t300_5208();
  struct Case {
    const char* what;
    std::size_t short_row;     // the table row one entry short; 9 for none
    std::size_t not_finite;    // the ply with a state that is not finite; 9 for none
  };
  const Case cases[] = {{"all rows of the usual height", 9, 9},
                        {"the first row short", 0, 9},
                        {"a middle row short", 2, 9},
                        {"the last row short", 4, 9},
                        {"a short row after a ply that is not finite", 3, 1},
                        {"a ply that is not finite after a short row", 1, 3}};
  const LayeredShell4N quad(7);
  tsai_wu_criteria<2> wu2(1.1);
  tsai_wu_criteria<3> wu3(0.9);
  material_step_cache steps;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Laminate l;
    ply_point_vectors input;
    for (std::size_t ply = 0; ply < 5; ++ply) {
      l.add_ply(lamina);
      std::vector<Vector6> row;
      for (std::size_t j = 0; j < 8; ++j) {
        const double t = static_cast<double>(j + 9 * ply);
        row.push_back(stress(600.0 * std::sin(t), 35.0 * std::cos(t), 15.0 * std::sin(2.0 * t), 30.0 * std::cos(3.0 * t),
                             8.0, -12.0));
      }
      if (ply == c.not_finite) row[5][1] = std::numeric_limits<double>::infinity();
      input.push_back(row);
    }
    // Entries some values beat and some do not, so that a merge shows.
    ply_irf_table filled(5, std::vector<failure_value>(4, failure_value(0.4, M::MAX_STRESS_S1)));
    if (c.short_row < filled.size()) filled[c.short_row].pop_back();
    auto compare = [&](auto& criterion) {
      ByCall<std::remove_reference_t<decltype(criterion)>> general{criterion};
      for (material_step_cache* cache : {&steps, static_cast<material_step_cache*>(nullptr)}) {
        ply_irf_table fused = filled, expected = filled;
        FCE a(&l.graph, quad, input, input, l.temperatures, l.plies, l.properties, l.woven, fused, cache);
        FCE b(&l.graph, quad, input, input, l.temperatures, l.plies, l.properties, l.woven, expected);
        const std::string fused_error = error_text([&] { a.non_isotropic_ply_failure_criteria(input, criterion); });
        const std::string expected_error = error_text([&] { b.non_isotropic_ply_failure_criteria(input, general); });
        EXPECT_EQ(fused_error, expected_error);
        EXPECT_EQ(expected_error == "no error", c.short_row == 9 && c.not_finite == 9) << expected_error;
        ASSERT_EQ(fused.size(), expected.size());
        for (std::size_t ply = 0; ply < fused.size(); ++ply) {
          ASSERT_EQ(fused[ply].size(), expected[ply].size());
          for (std::size_t p = 0; p < fused[ply].size(); ++p)
            EXPECT_TRUE(same_bits(fused[ply][p], expected[ply][p]))
                << "ply " << ply << " point " << p << ": " << fused[ply][p].first << " vs " << expected[ply][p].first;
        }
      }
    };
    compare(wu2);
    compare(wu3);
  }
}

// A block of values merged into a row of the table: an entry takes (value,
// mode) only where the value is strictly greater, and is otherwise left as
// it was. Rows of 1 to 9 entries fill the four-entry rounds, the two-entry
// rounds and the single rest of both routines in every combination; ties,
// zeros of either sign and negative values must keep the entry, bit for bit.
TEST(FailureCriteriaEvaluator, BlockMergeTakesOnlyStrictlyGreaterValues) {
  const double values[] = {2.0, 0.5, 3.0, 3.0, -0.0, 0.0, -1.0, 7.25, 1e-300};
  const failure_value before[] = {{1.0, M::MAX_STRESS_S1}, {0.5, M::TSAI_HILL},  {4.0, M::HOFFMAN},
                                  {2.0, M::NONE},          {0.0, M::NONE},       {-0.0, M::MAX_STRAIN_E2},
                                  {-2.0, M::HASHIN_FIBER}, {7.0, M::PUCK_PF},    {0.0, M::NONE}};
  using merge_routine = void (*)(failure_value*, const double*, std::size_t, M::entity_enum);
  const std::pair<const char*, merge_routine> routines[] = {
      {"widest", &detail::merge_block},
      {"pairs", [](failure_value* e, const double* v, std::size_t n, M::entity_enum m) {
         detail::merge_block_pairs(e, v, n, m);
       }}};
  for (const auto& [name, merge] : routines)
    for (std::size_t n = 1; n <= std::size(values); ++n) {
      SCOPED_TRACE(std::string(name) + ", " + std::to_string(n) + " entries");
      std::vector<failure_value> row(before, before + n), expected(before, before + n);
      for (std::size_t p = 0; p < n; ++p)
        if (values[p] > expected[p].first) expected[p] = {values[p], M::TSAI_WU};
      merge(row.data(), values, n, M::TSAI_WU);
      for (std::size_t p = 0; p < n; ++p) {
        EXPECT_TRUE(same_bits(row[p], expected[p])) << p << ": " << row[p].first << " vs " << expected[p].first;
        EXPECT_EQ(row[p].second, expected[p].second) << p;
      }
    }
}

// The loop's table readied for the next element: every row resized to the
// element's points and every entry (0.0, NONE), whatever it held, for rows
// that fill the two-entry rounds and rows that leave a rest.
TEST(FailureCriteriaEvaluator, ReadiedTableHoldsOnlyNeutralEntries) {
  ply_irf_table table;
  const std::pair<std::size_t, std::size_t> shapes[] = {{3, 4}, {5, 3}, {2, 1}, {4, 5}, {1, 0}};
  for (const auto& [plies, points] : shapes) {
    SCOPED_TRACE(std::to_string(plies) + " plies of " + std::to_string(points) + " points");
    for (auto& row : table)
      for (auto& entry : row) entry = {-5.0, M::TSAI_WU};
    reset_ply_irf_table(table, plies, points);
    ASSERT_EQ(table.size(), plies);
    for (const auto& row : table) {
      ASSERT_EQ(row.size(), points);
      for (const auto& entry : row) {
        EXPECT_TRUE(same_bits(entry, failure_value{0.0, M::NONE}));
        EXPECT_EQ(entry.second, M::NONE);
      }
    }
  }
}

// The loop keeps each material's Tsai-Wu terms from one element to the next.
// Whatever they follow from may change between two elements: the strengths
// or constants in place, a set made anew, assigned or moved in, the
// material's sets all replaced by a move, the strengths turned
// into a table over temperature, the ply's material, the criterion's
// weight. The next element must then give what the point-by-point path
// gives, not the kept terms' values.
TEST(FailureCriteriaEvaluator, KeptTsaiWuTermsFollowEveryChange) {
  using PT = OM::PropertyType;
  const auto other = limits_material({1200, -1000, 50, -200, 50, -200, 70, 70, 40}, -0.5, 0.3, -0.2);
  const auto hot = field_material("Temperature", 0.0, 30.0, {-90.0, 200.0});
  struct Change {
    const char* what;
    std::function<void(OrthotropicMaterial&, Laminate&, double& weight)> apply;
  };
  const Change changes[] = {
      {"a strength set in place",
       [](OrthotropicMaterial& m, Laminate&, double&) {
         m.at(PT::STRESS_LIMITS).set_const({1300, -1500, 40, -246, 40, -246, 68, 68, 68, 0});
       }},
      {"a constant set in place",
       [](OrthotropicMaterial& m, Laminate&, double&) { m.at(PT::TSAI_WU_CONSTANTS).set_const({-0.2, -0.7, 0.4}); }},
      {"the strengths assigned from another material",
       [&](OrthotropicMaterial& m, Laminate&, double&) { m.at(PT::STRESS_LIMITS) = other->at(PT::STRESS_LIMITS); }},
      {"the strengths moved in from a copy of another material's",
       [&](OrthotropicMaterial& m, Laminate&, double&) {
         PropertySet copy = other->at(PT::STRESS_LIMITS);
         m.at(PT::STRESS_LIMITS) = std::move(copy);
       }},
      {"the material moved into from a copy of another",
       [&](OrthotropicMaterial& m, Laminate&, double&) {
         OrthotropicMaterial copy(*other);
         m = std::move(copy);
       }},
      {"the constants made anew",
       [](OrthotropicMaterial& m, Laminate&, double&) { m.create_property_set(PT::TSAI_WU_CONSTANTS); }},
      {"the strengths a table over temperature",
       [&](OrthotropicMaterial& m, Laminate& l, double&) {
         m.at(PT::STRESS_LIMITS) = hot->at(PT::STRESS_LIMITS);
         l.temperatures = {{5.0, 5.0, 25.0, 25.0}, {5.0}};
       }},
      {"the ply given another material",
       [&](OrthotropicMaterial&, Laminate& l, double&) { l.plies[0]->material(other); }},
      {"the weight factor", [](OrthotropicMaterial&, Laminate&, double& weight) { weight = 1.7; }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    const auto material = limits_material({1500, -1500, 40, -246, 40, -246, 68, 68, 68}, -1.0, -0.8, -0.6);
    Laminate l;
    std::vector<Vector6> row;
    for (int j = 0; j < 4; ++j) row.push_back(stress(900.0 - 350.0 * j, 30.0 - 15.0 * j, 10.0 * j, 40.0, 5.0, -8.0));
    l.add_ply(material, row[0], row[0]);
    l.add_ply(material, row[1], row[1]);
    l.stresses[0] = row;
    tsai_wu_criteria<2> wu2(1.0);
    tsai_wu_criteria<3> wu3(1.0);
    material_step_cache steps;
    auto evaluate = [&](auto& criterion, material_step_cache* cache) {
      ply_irf_table table;
      FCE fce(&l.graph, l.element, l.strains, l.stresses, l.temperatures, l.plies, l.properties, l.woven, table,
              cache);
      fce.non_isotropic_ply_failure_criteria(criterion);
      return table;
    };
    auto point_by_point = [&](auto& criterion) {
      ByCall<std::remove_reference_t<decltype(criterion)>> general{criterion};
      return evaluate(general, nullptr);
    };
    const ply_irf_table before2 = evaluate(wu2, &steps), before3 = evaluate(wu3, &steps);
    change.apply(*material, l, wu2.wf__);
    wu3.wf__ = wu2.wf__;
    const ply_irf_table after2 = evaluate(wu2, &steps), after3 = evaluate(wu3, &steps);
    const ply_irf_table expected2 = point_by_point(wu2), expected3 = point_by_point(wu3);
    bool changed = false;
    for (std::size_t ply = 0; ply < 2; ++ply)
      for (std::size_t p = 0; p < 4; ++p) {
        EXPECT_TRUE(same_bits(after2[ply][p], expected2[ply][p]))
            << "2-D, ply " << ply << " point " << p << ": " << after2[ply][p].first << " vs " << expected2[ply][p].first;
        EXPECT_TRUE(same_bits(after3[ply][p], expected3[ply][p]))
            << "3-D, ply " << ply << " point " << p << ": " << after3[ply][p].first << " vs " << expected3[ply][p].first;
        changed |= !same_bits(before2[ply][p], expected2[ply][p]) || !same_bits(before3[ply][p], expected3[ply][p]);
      }
    // Else the row could not tell kept terms from new ones.
    EXPECT_TRUE(changed);
  }
}

TEST(NumIntPostEvaluator, ConstructionChecksParentAndSizesResults) {
  SolverElement s;
  s.link_ply_property(3.0);
  s.link_ply_property(5.0);  // only the first edge counts
  {
    NIPE nipe = s.evaluator(s.parent);
    EXPECT_EQ(s.results, std::vector<failure_value>(8, failure_value(0.0, M::NONE)));
    EXPECT_EQ(nipe.env_point(0).second, (std::vector<double>{3.0}));
  }
  // A right-sized vector is used as it is; another size raises.
  s.results[2] = {0.5, M::TSAI_WU};
  { NIPE again = s.evaluator(s.parent); }
  EXPECT_EQ(s.results[2], failure_value(0.5, M::TSAI_WU));
  s.results.resize(9);
  try {
    s.evaluator(s.parent);
    ADD_FAILURE() << "no error";
  } catch (const orvo::assertion_error& e) {
    EXPECT_STREQ(e.what(),
                 "Assertion 'elem_irfs_at_int_point__.size() == element__.num_int_points()' "
                 "failed. init_elem_irfs_vector: Number of integration points mismatch within "
                 "result entities.");
  }
  s.results.clear();
  const std::uint64_t shell = create_element(s.graph, entity_base::LAYERED_SHELL4N, 3);
  try {
    s.evaluator(shell);
    ADD_FAILURE() << "no error";
  } catch (const orvo::assertion_error& e) {
    EXPECT_STREQ(e.what(),
                 "Assertion '(*graph__)[layered_element_vd_].template is<LayeredPolyhedron>()' "
                 "failed. Num int post evaluator: Solver elements are only supported for "
                 "Layered Polyhedron.");
  }
}

TEST(NumIntPostEvaluator, WithoutPlyPropertyLogsThenRaises) {
  SolverElement s;
  s.stresses = {points({1, 2, 3, 4, 5, 6, 7, 8})};
  orvo::log::CaptureSink sink;
  NIPE nipe = s.evaluator(s.parent);
  EXPECT_TRUE(sink.contains(orvo::log::error,
                            "Num int post evaluator: Element-wise material properties cannot be "
                            "evaluated."));
  tsai_hill_criteria<2> hill(1.0);
  try {
    nipe.non_isotropic_ply_failure_criteria(hill);
    ADD_FAILURE() << "no error";
  } catch (const orvo::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "Num int post evaluator: Element-wise material properties cannot be evaluated. "
                 "Element 12");
  }
  EXPECT_EQ(s.results, std::vector<failure_value>(8, failure_value(0.0, M::NONE)));
}

TEST(NumIntPostEvaluator, PointwiseMergeAndShapes) {
  SolverElement s;
  s.link_ply_property(0.0);
  s.stresses = {points({1, 2, 3, 4, 5, 6, 7, 8})};
  NIPE nipe = s.evaluator(s.parent);
  EchoCriterion first{M::TSAI_WU}, second{M::HOFFMAN};
  nipe.non_isotropic_ply_failure_criteria(s.stresses, first);
  nipe.non_isotropic_ply_failure_criteria({points({0, 9, 3, 0, 0, 0, 0, 0})}, second);
  EXPECT_EQ(s.results[0], failure_value(1, M::TSAI_WU));
  EXPECT_EQ(s.results[1], failure_value(9, M::HOFFMAN));
  EXPECT_EQ(s.results[2], failure_value(3, M::TSAI_WU));  // tie keeps the first mode
  EXPECT_EQ(s.results[7], failure_value(8, M::TSAI_WU));

  auto what = [&](const ply_point_vectors& input) {
    try {
      nipe.non_isotropic_ply_failure_criteria(input, first);
    } catch (const orvo::assertion_error& e) {
      return std::string(e.what());
    }
    return std::string("none");
  };
  EXPECT_EQ(what({points({1}), points({1})}),
            "Assertion 'input_data_.size() == 1' failed. non_isotropic_ply_failure_criteria: "
            "Element result vector has inconsistent size.");
  EXPECT_EQ(what({points({1, 2, 3})}),
            "Assertion 'n_points == elem_irfs_at_int_point__.size()' failed. "
            "non_isotropic_ply_failure_criteria: Element 12 holds 3 points, expected 8 "
            "integration points.");
}

TEST(NumIntPostEvaluator, IsotropicMaterialIsSkipped) {
  SolverElement s;
  s.link_ply_property(0.0);
  s.material = kest::fixtures::isotropic_metal();
  s.stresses = {points({1, 2, 3})};  // not even checked
  NIPE nipe = s.evaluator(s.parent);
  tsai_wu_criteria<3> wu(1.0);
  nipe.non_isotropic_ply_failure_criteria(wu);
  EXPECT_EQ(s.results, std::vector<failure_value>(8, failure_value(0.0, M::NONE)));
}

TEST(NumIntPostEvaluator, MaxStrainReadsStrains) {
  SolverElement s;
  s.link_ply_property(0.0);
  const auto d = kest::fixtures::t300_5208_data();
  s.strains = {std::vector<Vector6>(8, stress(0, 0.5 * d.yt / d.e2))};
  s.stresses = {std::vector<Vector6>(8, stress(0, 0))};
  NIPE nipe = s.evaluator(s.parent);
  max_strain_criteria strain(true, true, true, true, true, true, 1, 1, 1, 1, 1, 1, false);
  nipe.non_isotropic_ply_failure_criteria(strain);
  EXPECT_NEAR(s.results[5].first, 0.5, 1e-12);
  EXPECT_EQ(s.results[5].second, M::MAX_STRAIN_E2);
}

}  // namespace

namespace {

// The evaluator on an element of the fixture plate: plies and ply
// properties as the laminate look-ups give them, the shell's point counts.
TEST(FailureCriteriaEvaluator, PlateElement) {
  kest::fixtures::PlateOptions options;
  options.plies = {{0.0}, {90.0}, {45.0}};
  options.derived_plies = true;
  const kest::fixtures::Plate plate = kest::fixtures::make_plate(options);
  const ModelGraph& g = plate.graph;
  g[plate.material].get<OrthotropicMaterial>()
      ->create_property_set(OM::PropertyType::STRESS_LIMITS)
      .set_const({1500, -1000, 40, -200, 40, -200, 70, 70, 40, 0});
  const std::uint64_t el = plate.element(1, 1);
  const auto element = g[el].get<LayeredElement>();
  const auto plies = layered_element::analysis_plies(g, el);
  const auto properties = layered_element::ply_properties(g, el);
  ASSERT_EQ(plies.size(), 3u);
  ASSERT_EQ(element->num_int_points(), 4u);
  // Per ply 3 positions of 4 points; the middle position of ply 1 is loaded most.
  ply_point_vectors stresses(3, std::vector<Vector6>(12, stress(375, 0)));
  for (int p = 4; p < 8; ++p) stresses[1][p] = stress(0, -100);
  const std::vector<std::vector<double>> temperatures;
  const woven_material_map woven;
  ply_irf_table table;
  FCE fce(&g, *element, stresses, stresses, temperatures, plies, properties, woven, table);
  tsai_hill_criteria<2> hill(1.0);
  fce.non_isotropic_ply_failure_criteria(hill);
  ASSERT_EQ(table.size(), 3u);
  for (int p = 0; p < 4; ++p) {
    EXPECT_NEAR(table[0][p].first, 0.25, 1e-12);
    EXPECT_NEAR(table[1][p].first, 0.5, 1e-12);
    EXPECT_EQ(table[1][p].second, M::TSAI_HILL);
  }
}

}  // namespace
