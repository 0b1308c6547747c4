#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <string>

#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/elements.hpp"
#include "tamrel/src/csm/element_factory.hpp"
#include "tests/failure/criteria_test_support.hpp"
#include "vexa/cpp/kest/vexa/failure_instances.hpp"
#include "vexa/cpp/kest/vexa/laminate_instances.hpp"

namespace {

using namespace tamrel::csm;
using namespace kest::failure_tests;
using OM = OrthotropicMaterial;
using M = PostprocTypes;
using FCE = FailureCriteriaEvaluator<ModelGraph>;
using NIPE = NumIntPostEvaluator<ModelGraph>;

std::vector<Vector6> uniform(std::size_t n, const Vector6& v) { return std::vector<Vector6>(n, v); }

template <typename F>
std::string error_text(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

/// A 4-node layered shell (4 in-plane points) and its plies.
struct Laminate {
  ModelGraph graph;
  LayeredShell4N element{7};
  std::vector<boost::shared_ptr<AnalysisPly>> plies;
  std::vector<boost::shared_ptr<ElemWisePlyProperty>> properties;
  woven_material_map woven;
  ply_irf_table table;
  ply_point_vectors strains, stresses;
  std::vector<std::vector<double>> temperatures;

  void add_ply(const boost::shared_ptr<OrthotropicMaterial>& material, const Vector6& strain,
               const Vector6& stress, bool active = true) {
    auto ply = boost::make_shared<AnalysisPly>();
    ply->material(material);
    ply->active_in_post_mode(active);
    plies.push_back(ply);
    properties.push_back(boost::make_shared<ElemWisePlyProperty>(
        0.0, 0.0, 90.0, 0.2, 1.0, true, static_cast<std::uint32_t>(properties.size())));
    strains.push_back(uniform(4, strain));
    stresses.push_back(uniform(4, stress));
  }
  FCE evaluator() {
    return FCE(&graph, element, strains, stresses, temperatures, plies, properties, woven, table);
  }
};

boost::shared_ptr<OM> metal() {
  auto m = kest::fixtures::isotropic_metal();
  m->at(OM::PropertyType::STRESS_LIMITS)
      .set_const({250, -250, 250, -250, 250, -250, 125, 125, 125, 250});
  return m;
}

TEST(PlyCriteriaMethods, EachMethodRatesItsPlyTypeOnly) {
  Laminate l;
  const Vector6 s = stress(0, 20);  // Yt of T300/5208 is 40: 0.5
  l.add_ply(kest::fixtures::t300_5208(), Vector6::Zero(), s);
  l.add_ply(kest::fixtures::woven_fabric(), Vector6::Zero(), s);
  l.add_ply(metal(), Vector6::Zero(), stress(125, 0));
  l.add_ply(kest::fixtures::t300_5208(), Vector6::Zero(), s, false);
  FCE fce = l.evaluator();

  hashin_criteria<2> hashin(false, true, false, 1, 1, 1);
  fce.uni_directional_ply_stress_failure_criteria(hashin);
  EXPECT_EQ(l.table[0][0], failure_value(0.5, M::HASHIN_MATRIX));
  for (std::size_t ply : {1, 2, 3}) EXPECT_EQ(l.table[ply][0], failure_value(0.0, M::NONE)) << ply;

  VonMisesCriteria von_mises(false, true, 1, 1);
  fce.eval_isotropic_failure_criteria(von_mises);
  EXPECT_EQ(l.table[2][3], failure_value(0.5, M::VON_MISES_STRESS));
  EXPECT_EQ(l.table[1][0], failure_value(0.0, M::NONE));

  CuntzeCriteria<2> cuntze(false, false, true, false, false, 1, 1, 1, 1, 1.2);
  fce.uni_directional_ply_strain_stress_failure_criteria(cuntze);
  EXPECT_EQ(l.table[0][0], failure_value(0.5, M::HASHIN_MATRIX));  // equal: kept
  EXPECT_EQ(l.table[1][0], failure_value(0.0, M::NONE));
  EXPECT_EQ(l.table[3][0], failure_value(0.0, M::NONE));
}

TEST(PlyCriteriaMethods, PairedRowsAreCheckedBeforeAnyEvaluation) {
  Laminate l;
  l.add_ply(kest::fixtures::t300_5208(), Vector6::Zero(), stress(0, 20));
  l.add_ply(kest::fixtures::t300_5208(), Vector6::Zero(), stress(0, 20));
  l.strains[1].resize(3);  // shorter strain row on the second ply
  FCE fce = l.evaluator();
  CuntzeCriteria<2> cuntze(true, true, true, true, true, 1, 1, 1, 1, 1);
  EXPECT_EQ(error_text([&] { fce.uni_directional_ply_strain_stress_failure_criteria(cuntze); }),
            "Assertion 'n_first == n_second' failed. "
            "uni_directional_ply_strain_stress_failure_criteria: Ply 1 holds 3 strain points and 4 "
            "stress points.");
  EXPECT_TRUE(l.table.empty());

  Laminate iso;
  iso.add_ply(metal(), Vector6::Zero(), stress(100, 0));
  iso.stresses[0].resize(2);
  FCE fce_iso = iso.evaluator();
  VonMisesCriteria von_mises(false, true, 1, 1);
  EXPECT_EQ(error_text([&] { fce_iso.eval_isotropic_failure_criteria(von_mises); }),
            "Assertion 'n_first == n_second' failed. eval_isotropic_failure_criteria: Ply 0 holds "
            "4 strain points and 2 stress points.");

  struct Row {
    std::size_t strain_rows, stress_rows;
    const char* text;
  };
  const Row rows[] = {
      // Both short: the stresses are checked first.
      {1, 1, "Assertion 'stresses__.size() == num_plies' failed. Number of layers mismatch within "
             "stress result entity."},
      {1, 2, "Assertion 'strains__.size() == num_plies' failed. Number of layers mismatch within "
             "strain result entity."},
  };
  for (const Row& r : rows) {
    Laminate two;
    two.add_ply(kest::fixtures::t300_5208(), Vector6::Zero(), stress(0, 20));
    two.add_ply(kest::fixtures::t300_5208(), Vector6::Zero(), stress(0, 20));
    two.strains.resize(r.strain_rows);
    if (r.stress_rows != 2) two.stresses.resize(r.stress_rows);
    FCE f = two.evaluator();
    EXPECT_EQ(error_text([&] { f.uni_directional_ply_strain_stress_failure_criteria(cuntze); }),
              r.text);
  }
}

/// A layered polyhedron with a solver element's data.
struct SolverElement {
  ModelGraph graph;
  std::uint64_t parent = create_element(graph, entity_base::LAYERED_POLYHEDRON, 1);
  Hexa8N element{12};  // 8 integration points
  boost::shared_ptr<OrthotropicMaterial> material;
  ply_point_vectors strains, stresses;
  std::vector<std::vector<double>> temperatures;
  woven_material_map woven;
  std::vector<failure_value> results;

  explicit SolverElement(boost::shared_ptr<OrthotropicMaterial> m) : material(std::move(m)) {
    const std::uint64_t other = create_element(graph, entity_base::LAYERED_SHELL4N, 2);
    orvo::graph::add_edge(graph, parent, other,
                          new ElemWisePlyProperty(0.0, 0.0, 90.0, 0.2, 1.0, true, 0), false, false);
  }
  NIPE evaluator() {
    return NIPE(&graph, element, parent, *material, strains, stresses, temperatures, woven, results);
  }
};

TEST(PlyCriteriaMethods, SolverElements) {
  {
    SolverElement s(kest::fixtures::t300_5208());
    s.stresses = {uniform(8, stress(0, 20))};
    s.strains = {uniform(8, Vector6::Zero())};
    NIPE nipe = s.evaluator();
    hashin_criteria<3> hashin(false, true, false, 1, 1, 1);
    nipe.uni_directional_ply_stress_failure_criteria(hashin);
    EXPECT_EQ(s.results[7], failure_value(0.5, M::HASHIN_MATRIX));
    VonMisesCriteria von_mises(false, true, 1, 1);
    nipe.eval_isotropic_failure_criteria(von_mises);  // not isotropic: unchanged
    EXPECT_EQ(s.results[7], failure_value(0.5, M::HASHIN_MATRIX));
    s.strains = {uniform(7, Vector6::Zero())};
    CuntzeCriteria<3> cuntze(true, true, true, true, true, 1, 1, 1, 1, 1);
    EXPECT_EQ(error_text([&] { nipe.uni_directional_ply_stress_strain_failure_criteria(cuntze); }),
              "Assertion 'n_first == n_second' failed. "
              "uni_directional_ply_stress_strain_failure_criteria: Element 12 holds 7 strain "
              "points and 8 stress points.");
  }
  {
    SolverElement s(kest::fixtures::woven_fabric());
    s.stresses = {uniform(8, stress(0, 20))};
    s.strains = {uniform(8, Vector6::Zero())};
    NIPE nipe = s.evaluator();
    hashin_criteria<3> hashin(true, true, true, 1, 1, 1);
    nipe.uni_directional_ply_stress_failure_criteria(hashin);
    CuntzeCriteria<3> cuntze(true, true, true, true, true, 1, 1, 1, 1, 1);
    nipe.uni_directional_ply_stress_strain_failure_criteria(cuntze);
    EXPECT_EQ(s.results[0], failure_value(0.0, M::NONE));
  }
  {
    SolverElement s(metal());
    s.stresses = {uniform(8, stress(125, 0))};
    s.strains = {};
    NIPE nipe = s.evaluator();
    VonMisesCriteria von_mises(false, true, 1, 1);
    EXPECT_EQ(error_text([&] { nipe.eval_isotropic_failure_criteria(von_mises); }),
              "Assertion 'strains__.size() == 1' failed. eval_isotropic_failure_criteria: Strain "
              "result vector has inconsistent size.");
    s.strains = {uniform(8, Vector6::Zero())};
    nipe.eval_isotropic_failure_criteria(von_mises);
    EXPECT_EQ(s.results[0], failure_value(0.5, M::VON_MISES_STRESS));
  }
}

}  // namespace
