/*
 * Runs ply failure evaluators on small hand-built laminates and solver elements and compares
 * value, failure mode and error text with results that can be worked out by hand. A test fills
 * materials, strain rows and stress rows, takes an evaluator from the fixture, passes it a
 * criterion and reads the merged result per ply and point. That result table outlives a single
 * evaluation, so within a test the order of the runs matters. The woven tests swap in a recording
 * criterion to see which stresses reach it, and the last test checks how the equivalent materials
 * behind those stresses are built from a model graph.
 */
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <functional>
#include <limits>
#include <string>

#include "orvo_utils/src/assertion.hpp"
#include "orvo_utils/src/graph/mutable_graph.hpp"
#include "tamrel/csm/elements.hpp"
#include "tamrel/src/csm/element_factory.hpp"
#include "tamrel/src/csm/woven_characterization.hpp"
#include "tests/failure/criteria_test_support.hpp"
#include "tests/failure/evaluator_test_support.hpp"
#include "vexa/cpp/kest/vexa/failure_instances.hpp"
#include "vexa/cpp/kest/vexa/laminate_instances.hpp"

namespace {

using namespace tamrel::csm;
using namespace kest::failure_tests;
using OM = OrthotropicMaterial;
using M = PostprocTypes;

// Strains share the Vector6 layout of the stresses, so the stress helper fills both. The
// out-of-plane arguments come as 13 and then 23, the same order that the helper takes.
Vector6 strain_of(double e11, double e22, double e33 = 0.0, double e12 = 0.0, double e13 = 0.0,
                  double e23 = 0.0) {
  return stress(e11, e22, e33, e12, e13, e23);
}

// Solver elements hold one row with a value per point. Giving all points the same vector lets a
// test check whichever index it likes.
std::vector<Vector6> uniform(std::size_t n, const Vector6& v) { return std::vector<Vector6>(n, v); }


// The fixture's own limits are replaced so that the expected values stay simple: a uniaxial stress
// of 125 against the limit of 250 gives a von Mises value of 0.5.
boost::shared_ptr<OM> metal() {
  auto m = kest::fixtures::isotropic_metal();
  m->at(OM::PropertyType::STRESS_LIMITS)
      .set_const({250, -250, 250, -250, 250, -250, 125, 125, 125, 250});
  return m;
}

// Four plies sit in one laminate: unidirectional, woven, metal and a second unidirectional one. A
// method that ignores the ply type would change a row that has to stay at (0.0, NONE).
TEST(PlyCriteriaMethods, EachMethodRatesItsPlyTypeOnly) {
  Laminate l;
  const Vector6 s = stress(0, 20);  // Yt of T300/5208 is 40: 0.5
  l.add_ply(kest::fixtures::t300_5208(), Vector6::Zero(), s);
  l.add_ply(kest::fixtures::woven_fabric(), Vector6::Zero(), s);
  l.add_ply(metal(), Vector6::Zero(), stress(125, 0));
  // Same material and stress as ply 0, but with the last argument false. Ply 0 gets 0.5 and this
  // one stays at zero, so the flag alone makes the difference.
  l.add_ply(kest::fixtures::t300_5208(), Vector6::Zero(), s, false);
  FCE fce = l.evaluator();

  hashin_criteria<2> hashin(false, true, false, 1, 1, 1);
  fce.uni_directional_ply_stress_failure_criteria(hashin);
  EXPECT_EQ(l.table[0][0], failure_value(0.5, M::HASHIN_MATRIX));
  for (std::size_t ply : {1, 2, 3}) EXPECT_EQ(l.table[ply][0], failure_value(0.0, M::NONE)) << ply;

  // The metal ply carries 125 against 250, hence 0.5. Index 3 is the last of the ply's four
  // points, while the woven ply is looked at again to see that it is still untouched.
  VonMisesCriteria von_mises(false, true, 1, 1);
  fce.eval_isotropic_failure_criteria(von_mises);
  EXPECT_EQ(l.table[2][3], failure_value(0.5, M::VON_MISES_STRESS));
  EXPECT_EQ(l.table[1][0], failure_value(0.0, M::NONE));

  // The table still holds the Hashin results. Cuntze also reaches 20 / 40 = 0.5 on ply 0, and a
  // merge replaces an entry just for a strictly greater value, so the mode written first remains.
  // Swapping the two runs would change the expected mode.
  CuntzeCriteria<2> cuntze(false, false, true, false, false, 1, 1, 1, 1, 1.2);
  fce.uni_directional_ply_strain_stress_failure_criteria(cuntze);
  EXPECT_EQ(l.table[0][0], failure_value(0.5, M::HASHIN_MATRIX));  // equal: kept
  EXPECT_EQ(l.table[1][0], failure_value(0.0, M::NONE));
  EXPECT_EQ(l.table[3][0], failure_value(0.0, M::NONE));
}

// The transverse stress equals Yt, so matrix tension has to come out at 40 / 40 = 1.0. A ply
// treated as embedded, with a strength raised above Yt, would fall below 1.0.
TEST(PlyCriteriaMethods, LarcIsCalledAsARegularNotEmbeddedPly) {
  Laminate l;
  auto m = kest::fixtures::t300_5208();
  std::vector<double> row;
  // set_const takes its values by position, so the row is built by walking larc_names__ itself.
  // The test then keeps working if the names are reordered.
  for (const std::string& n : OM::larc_names__)
    row.push_back(n == "fracture_angle_under_compression" ? 53.0
                  : n == "thin_ply_thickness_limit"       ? 0.1  // below the ply's 0.2
                                                          : 0.3);
  m->create_property_set(OM::PropertyType::LARC_CONSTANTS).set_const(row);
  l.add_ply(m, Vector6::Zero(), stress(0, 40));  // Yt
  l.add_ply(kest::fixtures::woven_fabric(), Vector6::Zero(), stress(0, 40));
  FCE fce = l.evaluator();
  LarcCriteria<2> plane(false, false, true, false, 1, 1, 1, 1);
  fce.uni_directional_ply_strain_stress_failure_criteria(plane);
  EXPECT_NEAR(l.table[0][0].first, 1.0, 1e-12);
  EXPECT_EQ(l.table[0][0].second, M::LARC_MATRIX_TENSION);
  EXPECT_EQ(l.table[1][0], failure_value(0.0, M::NONE));
  // The table is not cleared between the two runs. The plane result of 1.0 is still there, and a
  // 3D value above it would replace it and break the check at the last point.
  LarcCriteria<3> spatial(false, false, true, false, 1, 1, 1, 1);
  fce.uni_directional_ply_strain_stress_failure_criteria(spatial);
  EXPECT_NEAR(l.table[0][3].first, 1.0, 1e-12);
  EXPECT_EQ(l.table[0][3].second, M::LARC_MATRIX_TENSION);
}

// Strains and stresses are matched point by point, so rows of unequal length must be refused
// before anything is written. The message counts plies from zero: the second ply is reported as
// Ply 1.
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
  // Ply 0 has matching rows and could have been rated. An empty table therefore shows that the
  // rows of both plies are compared before the first result is stored.
  EXPECT_TRUE(l.table.empty());

  Laminate iso;
  iso.add_ply(metal(), Vector6::Zero(), stress(100, 0));
  // This time the stress row is the short one, 2 points against 4. The isotropic method checks the
  // pair as well, although von Mises is rated from the stress.
  iso.stresses[0].resize(2);
  FCE fce_iso = iso.evaluator();
  VonMisesCriteria von_mises(false, true, 1, 1);
  EXPECT_EQ(error_text([&] { fce_iso.eval_isotropic_failure_criteria(von_mises); }),
            "Assertion 'n_first == n_second' failed. eval_isotropic_failure_criteria: Ply 0 holds "
            "4 strain points and 2 stress points.");

  // Each case gives the number of strain and stress rows left for a laminate of two plies, with
  // the message expected for it. This is a mismatch in the number of plies, not in the points
  // within a ply.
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
    // With {1, 2} both stress rows stay, so the stress check passes and the strain check is the
    // one that raises. With {1, 1} the stress message hides the strain one.
    two.strains.resize(r.strain_rows);
    if (r.stress_rows != 2) two.stresses.resize(r.stress_rows);
    FCE f = two.evaluator();
    EXPECT_EQ(error_text([&] { f.uni_directional_ply_strain_stress_failure_criteria(cuntze); }),
              r.text);
  }
}

// A solver element has one material and one row of eight points, so its results are indexed by
// point directly, without a ply index. The blocks cover a unidirectional, a woven and an isotropic
// material in turn.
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
    // The evaluator was created before this change and still reports 7 strain points, so it works
    // on the element's current rows and not on a snapshot taken at creation.
    s.strains = {uniform(7, Vector6::Zero())};
    // The solver method has stress_strain in its name where the laminate one has strain_stress.
    // The error text repeats the method name, so the two expected messages differ there too.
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
    // All three mode flags are on and the stress is not zero, so a result of (0.0, NONE) has to
    // come from the ply type and not from a disabled mode.
    hashin_criteria<3> hashin(true, true, true, 1, 1, 1);
    nipe.uni_directional_ply_stress_failure_criteria(hashin);
    CuntzeCriteria<3> cuntze(true, true, true, true, true, 1, 1, 1, 1, 1);
    nipe.uni_directional_ply_stress_strain_failure_criteria(cuntze);
    EXPECT_EQ(s.results[0], failure_value(0.0, M::NONE));
  }
  {
    SolverElement s(metal());
    s.stresses = {uniform(8, stress(125, 0))};
    // One strain row is required even for a criterion rated from stress. After the error the same
    // evaluator is used again with the row filled in, and then gives 125 / 250 = 0.5.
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

// ---------------------------------------------------------------- eval_puck

// A criterion value that is not finite never wins the strictly-greater
// merge: the ply stayed at (0.0, 9999), as if not failed, with no word. Now
// the evaluation of the point fails, naming the criterion, element, ply and
// point. Here a strength that is not a number (Xt) reaches the criteria:
// before, Tsai-Wu and Hoffman turned it into 0 and the others dropped it.
TEST(NonFiniteValues, EvaluationFailsNamingCriterionElementAndPly) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto broken = limits_material({nan, -1500, 40, -246, 40, -246, 68, 68, 40});
  // The longitudinal stress and the strain below are both positive, so the fibre tension terms,
  // which divide by Xt, take part in the criteria.
  const Vector6 s = stress(100, 10, -5, 3, 2, 1);
  const Vector6 e = strain_of(1e-3, 0);
  // The name is spliced into the expected message, so it must match the criterion's own label,
  // dimension included. std::function hides the different criterion types and evaluator methods
  // behind one signature.
  struct Row {
    const char* name;
    std::function<void(FCE&)> run;
  };
  const Row rows[] = {
      {"Tsai-Wu 2D", [](FCE& f) { tsai_wu_criteria<2> c; f.non_isotropic_ply_failure_criteria(c); }},
      {"Tsai-Hill 3D", [](FCE& f) { tsai_hill_criteria<3> c; f.non_isotropic_ply_failure_criteria(c); }},
      {"Hoffman 3D", [](FCE& f) { HoffmanCriteria<3> c; f.non_isotropic_ply_failure_criteria(c); }},
      {"Hashin 3D",
       [](FCE& f) {
         hashin_criteria<3> c(true, true, true, 1, 1, 1);
         f.uni_directional_ply_stress_failure_criteria(c);
       }},
      {"Cuntze 3D",
       [](FCE& f) {
         CuntzeCriteria<3> c(true, true, true, true, true, 1, 1, 1, 1, 1);
         f.uni_directional_ply_strain_stress_failure_criteria(c);
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Laminate l;
    l.add_ply(kest::fixtures::t300_5208(), e, s);
    l.add_ply(broken, e, s);
    // Ply 0 is sound and passes; the broken material sits in the second ply. The message
    // identifies that ply by its id, P2, and not by its index as the row length checks do.
    l.plies[1]->id("P2");
    FCE f = l.evaluator();
    const std::string text = error_text([&] { r.run(f); });
    EXPECT_NE(text.find(std::string("Failure criterion ") + r.name +
                        " gives a value that is not finite (nan) at element 7, ply P2, point 0."),
              std::string::npos)
        << text;
  }
  // A solver element names its material.
  SolverElement solver(broken);
  solver.stresses = {uniform(8, s)};
  NIPE nipe = solver.evaluator();
  tsai_hill_criteria<2> hill;
  const std::string text = error_text([&] { nipe.non_isotropic_ply_failure_criteria(hill); });
  EXPECT_NE(text.find("Failure criterion Tsai-Hill 2D gives a value that is not finite (nan) at "
                      "element 12 (material Limits), point 0."),
            std::string::npos)
      << text;
}

// Rotating by theta and back by -theta must restore the strain. In addition, the sum of the
// in-plane normal strains does not depend on the angle, here 0.002 - 0.001 = 0.001. The tolerance
// of 1e-18 is about two steps of a double near 0.002, so it leaves room for rounding alone.
TEST(WovenStress, StrainRotation) {
  const Vector6 e = strain_of(0.002, -0.001, 0.0005, 0.003, 0.0007, -0.0004);
  for (double theta : {0.3, -1.1, 0.7853981633974483, 1.5707963267948966}) {
    const Vector6 back = woven::rotate_strain(woven::rotate_strain(e, theta), -theta);
    EXPECT_LT((back - e).cwiseAbs().maxCoeff(), 1e-18) << theta;
    const Vector6 r = woven::rotate_strain(e, theta);
    EXPECT_NEAR(r[0] + r[1], e[0] + e[1], 1e-18) << theta;
    // Exact equality is intended: a rotation about the thickness axis has no reason to touch the
    // normal strain through the thickness, so not even rounding is allowed.
    EXPECT_EQ(r[2], e[2]);
  }
}

/// Records the stresses it sees; its value is the stress 11 of the point.
struct RecordingCriterion {
  // Pairs of material id and stress in call order. The tests read this after eval_puck returns, so
  // the evaluator has to call the caller's object and not a copy of it.
  std::vector<std::pair<std::string, Vector6>> seen;
  M::entity_enum mode = M::PUCK_PMA;
  failure_value operator()(const Vector6& s, const OrthotropicMaterial& m, const environment_data&) {
    seen.emplace_back(m.id(), s);
    return {s[0], mode};
  }
};

// A laminate with one woven ply and its two equivalent unidirectional materials already in place,
// so eval_puck can be tested without building them from a graph.
struct WovenLaminate : Laminate {
  boost::shared_ptr<OM> fabric = kest::fixtures::woven_fabric();
  boost::shared_ptr<OM> ud1 = kest::fixtures::t300_5208();
  boost::shared_ptr<OM> ud2 = kest::fixtures::t300_5208();
  WovenLaminate(const Vector6& e, const Vector6& s) {
    // The row starts with the angles of the two equivalent plies, 0 and 90 degrees. The stresses
    // expected in the tests come from the stiffness of ud1 and ud2, not from the 1s that fill the
    // rest.
    fabric->create_property_set(OM::PropertyType::WOVEN_CHARACTERIZATION)
        .set_const({0, 90, 1, 1, 1, 1, 0.1, 1, 1, 1, 1, 0.1});
    // The pair is stored under the id of the fabric, so the entry has to use the id of the same
    // material that the ply is given.
    woven[fabric->id()] = {ud1, ud2};
    add_ply(fabric, e, s);
  }
};

TEST(EvalPuck, WovenShellPlyUsesTheEquivalentMaterials) {
  const Vector6 e = strain_of(0.0, 0.001);
  WovenLaminate l(e, stress(0, 0, 5, 0, 4, 3));  // s3 5, s13 4, s23 3
  FCE fce = l.evaluator();
  RecordingCriterion rec;
  // The second argument is the element kind. With 6 the in-plane stresses are computed from the
  // strain; a later case shows that 4 yields zero stress.
  fce.eval_puck(rec, 6);
  // Four points for each of two equivalent materials. All points of UD1 come first, so index 0 is
  // its first point and index 4 is the first point of UD2.
  ASSERT_EQ(rec.seen.size(), 8u);
  // Both equivalent plies use the same kind of material, so one stiffness matrix serves for both
  // expectations. Just the transverse strain of 0.001 is set, which leaves one column of it to
  // multiply.
  const auto q = l.ud1->get_material_matrix(OM::shell_3d{}, plain_env());
  // UD1 at 0 degrees: the strain as it is, the element's s3 and shear.
  const Vector6& s1 = rec.seen[0].second;
  EXPECT_EQ(rec.seen[0].first, l.ud1->id());
  EXPECT_NEAR(s1[0], q(0, 1) * 0.001, 1e-12);
  EXPECT_NEAR(s1[1], q(1, 1) * 0.001, 1e-12);
  EXPECT_EQ(s1[2], 5.0);
  // The vector keeps s23 at index 4 and s13 at index 5, although the helper takes s13 first. The
  // arguments 4 and 3 are therefore read back as 3 and 4.
  EXPECT_NEAR(s1[4], 3.0, 1e-15);
  EXPECT_NEAR(s1[5], 4.0, 1e-15);
  // UD2 at 90 degrees: the transverse strain becomes the fibre strain; the
  // transverse shear rotates: s23' = -s13, s13' = s23.
  const Vector6& s2 = rec.seen[4].second;
  EXPECT_EQ(rec.seen[4].first, l.ud2->id());
  EXPECT_NEAR(s2[0], q(0, 0) * 0.001, 1e-9);
  EXPECT_EQ(s2[2], 5.0);
  EXPECT_NEAR(s2[4], -4.0, 1e-12);
  EXPECT_NEAR(s2[5], 3.0, 1e-12);
  // The larger of the two merged: UD2's fibre stress.
  EXPECT_NEAR(l.table[0][0].first, s2[0], 1e-12);
}

TEST(EvalPuck, WovenCases) {
  const Vector6 e = strain_of(0.001, 0.001);
  {
    // Equal values of both equivalent plies: UD1's mode stays.
    WovenLaminate l(e, stress(0, 0));
    FCE fce = l.evaluator();
    // Returns 0.5 on each call but changes the mode after the fourth one. That relies on UD1's
    // four points being rated before those of UD2; the later PUCK_PMB is equal, not greater, and
    // does not replace PUCK_PMA.
    struct TwoModes {
      int calls = 0;
      failure_value operator()(const Vector6&, const OrthotropicMaterial&, const environment_data&) {
        return {0.5, calls++ < 4 ? M::PUCK_PMA : M::PUCK_PMB};
      }
    } two;
    fce.eval_puck(two, 6);
    EXPECT_EQ(l.table[0][0], failure_value(0.5, M::PUCK_PMA));
  }
  {
    // Element kind 4: zero stress.
    WovenLaminate l(e, stress(10, 10, 10, 10, 10, 10));
    FCE fce = l.evaluator();
    RecordingCriterion rec;
    // Strains and stresses are both nonzero here, so neither input could produce the zero vector
    // by itself.
    fce.eval_puck(rec, 4);
    for (const auto& [id, s] : rec.seen) EXPECT_EQ(s, Vector6::Zero());
  }
  {
    // Characterization active but not ready: skipped.
    WovenLaminate l(e, stress(1, 1));
    // Creating the set again discards the values given by the constructor. The map still has the
    // pair for this fabric, so the empty set is what causes the skip.
    l.fabric->create_property_set(OM::PropertyType::WOVEN_CHARACTERIZATION);  // empty again
    FCE fce = l.evaluator();
    RecordingCriterion rec;
    fce.eval_puck(rec, 6);
    EXPECT_TRUE(rec.seen.empty());
  }
  {
    // Missing strain rows: raised before any ply is evaluated.
    WovenLaminate l(e, stress(1, 1));
    l.add_ply(kest::fixtures::t300_5208(), e, stress(1, 1));
    // Two plies are left with one strain row. The woven ply comes first and still has its row, so
    // an unchecked loop would have rated it and filled the record.
    l.strains.pop_back();
    FCE fce = l.evaluator();
    RecordingCriterion rec;
    EXPECT_EQ(error_text([&] { fce.eval_puck(rec, 6); }),
              "Assertion 'strains__.size() == num_plies' failed. eval_puck for woven: Number of "
              "layers mismatch within result entities.");
    EXPECT_TRUE(rec.seen.empty());
  }
}

TEST(EvalPuck, RegularPlyAndSolverElements) {
  Laminate l;
  // The strains are zero, so a value of 1.0 can come just from the stored stress of 40 against Yt.
  // A regular ply is rated on that stress and not on one rebuilt from strain, as a woven ply is.
  l.add_ply(kest::fixtures::t300_5208(), Vector6::Zero(), stress(0, 40));
  FCE fce = l.evaluator();
  auto p2 = puck_criteria<2>(true, 0.325, 0.275, 0.225, 0.225, 0.5, 0.5, 0.8, true);
  p2.failure_modes_[1] = true;
  fce.eval_puck(p2, 6);
  EXPECT_NEAR(l.table[0][3].first, 1.0, 1e-12);
  EXPECT_EQ(l.table[0][3].second, M::PUCK_PMA);

  SolverElement woven(kest::fixtures::woven_fabric());
  woven.material->create_property_set(OM::PropertyType::WOVEN_CHARACTERIZATION)
      .set_const({0, 90, 1, 1, 1, 1, 0.1, 1, 1, 1, 1, 0.1});
  woven.woven[woven.material->id()] = {kest::fixtures::t300_5208(), kest::fixtures::t300_5208()};
  woven.stresses = {uniform(8, stress(0, 0))};
  woven.strains = {uniform(7, strain_of(0.001, 0))};
  NIPE nipe = woven.evaluator();
  RecordingCriterion rec;
  EXPECT_EQ(error_text([&] { nipe.eval_puck(rec); }),
            "Assertion 'n_first == n_second' failed. eval_puck: Element 12 holds 7 strain points "
            "and 8 stress points.");
  woven.strains = {uniform(8, strain_of(0.001, 0))};
  nipe.eval_puck(rec);
  // Eight points for each of two equivalent materials. The record was not reset after the failed
  // call above, so exactly 16 entries also show that the failed call rated nothing.
  ASSERT_EQ(rec.seen.size(), 16u);
  // In the shell case s3 was taken from the element. Here the stored stress is zero, and the
  // strain e11 = 0.001 alone produces s3 through the solid stiffness.
  const auto k = kest::fixtures::t300_5208()->get_material_matrix(OM::solid_3d{}, plain_env());
  EXPECT_NEAR(rec.seen[0].second[2], k(2, 0) * 0.001, 1e-12);  // solid: s3 from the stiffness
}

// ---------------------------------------------------------------- woven map

boost::shared_ptr<OM> woven_with_characterization(const std::string& name) {
  auto m = kest::fixtures::woven_fabric();
  m->name(name);
  // Two angles, then five elastic values for UD1 and five for UD2. The numbers of the two halves
  // differ, as do those of the paired limit and Puck sets below, so a mix-up of UD1 and UD2 would
  // show in the test.
  m->create_property_set(OM::PropertyType::WOVEN_CHARACTERIZATION)
      .set_const({0, 90, 130000, 9000, 5000, 3200, 0.3, 120000, 8000, 4500, 3000, 0.28});
  m->create_property_set(OM::PropertyType::WOVEN_STRESS_LIMITS_1)
      .set_const({1500, -1200, 50, -200, 50, -200, 70, 70, 40, 0});
  m->create_property_set(OM::PropertyType::WOVEN_STRESS_LIMITS_2)
      .set_const({1400, -1100, 45, -190, 45, -190, 65, 65, 35, 0});
  m->create_property_set(OM::PropertyType::WOVEN_PUCK_CONSTANTS_1)
      .set_const({0.3, 0.25, 0.2, 0.2, 0.5, 0.5, 0.8});
  m->create_property_set(OM::PropertyType::WOVEN_PUCK_CONSTANTS_2)
      .set_const({0.35, 0.3, 0.25, 0.25, 0.5, 0.5, 0.8});
  return m;
}

TEST(WovenCharacterization, EquivalentMaterials) {
  ModelGraph graph;
  // A graph without materials gives an empty map, not an error.
  EXPECT_TRUE(create_woven_characterization_materials(graph).empty());
  auto fabric = woven_with_characterization("Fabric");
  auto inactive = kest::fixtures::woven_fabric();  // no characterization set
  inactive->name("Plain fabric");
  orvo::graph::add_vertex(graph, kest::fixtures::t300_5208(), true);
  orvo::graph::add_vertex(graph, fabric, true);
  orvo::graph::add_vertex(graph, inactive, true);
  woven_characterization_map map = create_woven_characterization_materials(graph);
  // Three materials were added, but just the fabric with a characterization gets an entry; the
  // regular ply and the plain fabric are passed over.
  ASSERT_EQ(map.size(), 1u);
  const auto& [u1, u2] = map.at(fabric->id());
  EXPECT_EQ(u1->name(), "UD1");
  EXPECT_EQ(u2->name(), "UD2");
  // The type must change from woven to regular, since the unidirectional criteria leave woven
  // plies unrated.
  EXPECT_EQ(u1->ply_type(), OM::PlyTypes::REGULAR);
  std::vector<double> c;
  u1->at(OM::PropertyType::ENGINEERING_CONSTANTS).query(plain_env(), c);
  // Five values are expanded to nine: 9000 serves both transverse directions, 5000 and 0.3 are
  // each used twice, and the last ratio is computed from 9000 and 3200 instead of being given.
  EXPECT_EQ(c, (std::vector<double>{130000, 9000, 9000, 5000, 3200, 5000, 0.3, 0.3,
                                    OM::compute_nu(9000, 3200)}));
  u2->at(OM::PropertyType::ENGINEERING_CONSTANTS).query(plain_env(), c);
  EXPECT_EQ(c, (std::vector<double>{120000, 8000, 8000, 4500, 3000, 4500, 0.28, 0.28,
                                    OM::compute_nu(8000, 3000)}));
  // 1400 comes from the second limit set and 0.3 from the first Puck set, where the other sets
  // hold 1500 and 0.35. Each material thus has to read the set with its own number.
  EXPECT_EQ(u2->at(OM::PropertyType::STRESS_LIMITS).query("Xt"), 1400.0);
  EXPECT_EQ(u1->at(OM::PropertyType::PUCK_CONSTANTS).query(OM::puck_constants_names__[0]), 0.3);
  // Copies: a later change of the woven sets reaches them only on a rebuild.
  fabric->at(OM::PropertyType::WOVEN_STRESS_LIMITS_1)
      .set_const({999, -1200, 50, -200, 50, -200, 70, 70, 40, 0});
  EXPECT_EQ(u1->at(OM::PropertyType::STRESS_LIMITS).query("Xt"), 1500.0);
  EXPECT_EQ(create_woven_characterization_materials(graph)
                .at(fabric->id())
                .first->at(OM::PropertyType::STRESS_LIMITS)
                .query("Xt"),
            999.0);
}

}  // namespace
