/*
 * Checks the plane and spatial LaRC criteria: strengths that must give exactly 1, the choice of
 * the reported mode, the order and text of the material checks, and materials loaded from a
 * document. A call takes stress, strain, material, ply thickness, an embedded flag and an
 * environment point. The compression modes search a table of trial fracture planes, and a second,
 * slower-path evaluation of the same search serves as reference; most value tests run both and
 * demand identical bits. The expected numbers rest on one fixture material whose LaRC constants
 * can be changed one at a time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include <boost/make_shared.hpp>
#include <sstream>

#include "orvo_utils/src/graph/graph_property_traits.hpp"
#include "tamrel/csm/unit_system.hpp"
#include "tamrel/src/csm/larc_criteria.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/io/mat_ledger/mat_ledger.hpp"
#include "tests/failure/criteria_test_support.hpp"
#include "vexa/cpp/kest/vexa/failure_instances.hpp"

namespace {

using namespace tamrel::csm;
using namespace kest::failure_tests;
using OM = OrthotropicMaterial;
using M = PostprocTypes;

// One degree in radians. The plane table test adds this value up and compares for equality, so its
// last digit matters.
constexpr double degree = 0.017453292519943295;



// Defaults that pass the checks of both forms. A test alters single members to trigger one
// particular refusal.
struct Constants {
  double alpha0 = 53.0, g = 0.3, thin = 0.7, gic = 0.2, giic = 0.8;
};

/// T300/5208 (Xt 1500, Xc -1500, Yt 40, Yc -246, Sxy 68, G12 7170) with
/// LaRC constants set by name and a fibre strain limit of 0.008.
boost::shared_ptr<OM> larc_material(const Constants& c = {}) {
  auto m = kest::fixtures::t300_5208();
  PropertySet& lc = m->create_property_set(OM::PropertyType::LARC_CONSTANTS);
  std::vector<double> row;
  // The row is built in the order in which the property set lists its names, so the test does not
  // depend on the column order. Names without a member in Constants, such as the friction
  // coefficients, get 0.5.
  for (const std::string& n : lc.value_names())
    row.push_back(n == "fracture_angle_under_compression" ? c.alpha0
                  : n == "fracture_toughness_ratio"       ? c.g
                  : n == "thin_ply_thickness_limit"       ? c.thin
                  : n == "fracture_toughness_mode_1"      ? c.gic
                  : n == "fracture_toughness_mode_2"      ? c.giic
                                                          : 0.5);
  lc.set_const(row);
  m->create_property_set(OM::PropertyType::STRAIN_LIMITS)
      .set_const({0.008, -0.008, 0.004, -0.02, 0.004, -0.02, 0.01, 0.01, 0.01, 0.01});
  return m;
}

// Switches in the order fibre tension, fibre compression, matrix tension, matrix compression, with
// weights of 1 so that values compare directly with the strengths.
template <int Dim>
LarcCriteria<Dim> larc(bool lft, bool lfc, bool lmt, bool lmc) {
  return LarcCriteria<Dim>(lft, lfc, lmt, lmc, 1.0, 1.0, 1.0, 1.0);
}

/// Both search forms of a criterion on one state; they must agree.
template <int Dim>
failure_value both_forms(const LarcCriteria<Dim>& f, const Vector6& s, const Vector6& e,
                         const OM& m, double thickness = 0.125) {
  // The embedded flag stays false, since both forms refuse embedded plies. The result of the table
  // search is returned for both, as the check has just required the two to be identical.
  const auto env = plain_env();
  const failure_value table = f(s, e, m, thickness, false, env);
  const failure_value reference = f.evaluate_reference(s, e, m, thickness, false, env);
  EXPECT_TRUE(same_bits(table, reference));
  return table;
}

TEST(LarcCriteria, DefaultObjectAndCopy) {
  LarcCriteria<2> d;
  EXPECT_TRUE(d.failure_modes().none());
  EXPECT_EQ(d.wf_lft(), 1.0);
  EXPECT_EQ(d.wf_lfc(), 1.0);
  EXPECT_EQ(d.wf_lmt(), 1.0);
  EXPECT_EQ(d.wf_lmc(), 1.0);
  // The limits of a default object exist and are ready but hold zeros. Zero means that the
  // criterion has no limit of its own and the material's value applies.
  ASSERT_TRUE(d.strain_limits().is_set_and_ready());
  EXPECT_EQ(d.strain_limits().value_names(), OM::strain_limit_names__);
  for (const std::string& n : OM::strain_limit_names__) EXPECT_EQ(d.strain_limits().query(n), 0.0);
  // Assignment carries the criterion's own strain limits over.
  LarcCriteria<2> src = larc<2>(true, false, false, false);
  std::vector<double> row(OM::strain_limit_names__.size(), 0.0);
  row[0] = 0.01;
  src.strain_limits().set_const(row);
  // The target has its own, different limits before the assignment, so the check would fail if
  // only the flags and weights were assigned.
  d = src;
  EXPECT_EQ(d.strain_limits().query("eXt"), 0.01);
  EXPECT_TRUE(d.failure_modes()[0]);
}

TEST(LarcCriteria, StrengthIdentities) {
  const auto m = larc_material();
  const Vector6 no_strain = stress(0, 0);
  struct Row {
    const char* what;
    int dim;
    Vector6 s, e;
    M::entity_enum mode;
  };
  // The fibre tension rows show where the forms differ. The plane form works with the strain: s1 =
  // 1000 is below Xt, yet e1 = 0.008 against the limit 0.008 gives 1. The spatial form works with
  // the stress and reaches 1 at s1 = 1500 without any strain. With the four modes on, the other
  // modes must also stay below the expected one.
  const Row rows[] = {
      {"2D s2 = Yt", 2, stress(0, 40), no_strain, M::LARC_MATRIX_TENSION},
      {"2D t12 = Sxy", 2, stress(0, 0, 0, 68), no_strain, M::LARC_MATRIX_TENSION},
      {"2D t12 = -Sxy", 2, stress(0, 0, 0, -68), no_strain, M::LARC_MATRIX_TENSION},
      {"2D e1 = eXt", 2, stress(1000, 0), stress(0.008, 0), M::LARC_FIBER_TENSION},
      {"3D s2 = Yt", 3, stress(0, 40), no_strain, M::LARC_MATRIX_TENSION},
      {"3D t12 = Sxy", 3, stress(0, 0, 0, 68), no_strain, M::LARC_MATRIX_TENSION},
      {"3D t12 = -Sxy", 3, stress(0, 0, 0, -68), no_strain, M::LARC_MATRIX_TENSION},
      {"3D s1 = Xt", 3, stress(1500, 0), no_strain, M::LARC_FIBER_TENSION},
  };
  for (const Row& r : rows) {
    // The dimension is a template argument, so the table's run-time value has to pick between two
    // instantiations.
    const failure_value v = r.dim == 2 ? both_forms(larc<2>(true, true, true, true), r.s, r.e, *m)
                                       : both_forms(larc<3>(true, true, true, true), r.s, r.e, *m);
    EXPECT_NEAR(v.first, 1.0, 1e-12) << r.what;
    EXPECT_EQ(v.second, r.mode) << r.what;
  }
}

TEST(LarcCriteria, PlaneFormModes) {
  const auto m = larc_material();
  const Vector6 e = stress(0.004, 0);
  // Fibre tension off: nothing from the fibre part, whatever lfc says.
  EXPECT_EQ(both_forms(larc<2>(false, true, false, false), stress(500, 0), e, *m),
            failure_value(0.0, M::NONE));
  // Kinking under strong transverse compression: the bracket gives 0, the mode stays.
  EXPECT_EQ(both_forms(larc<2>(false, true, false, false), stress(-100, -200), e, *m),
            failure_value(0.0, M::LARC_FIBER_KINKING));
  // Weights scale the value.
  LarcCriteria<2> weighted(false, false, true, false, 1.0, 1.0, 2.0, 1.0);
  EXPECT_NEAR(both_forms(weighted, stress(0, 40), e, *m).first, 2.0, 1e-12);
  // A positive eXt of the criterion replaces the material's.
  LarcCriteria<2> own = larc<2>(true, false, false, false);
  // The remaining limits stay zero. The strain 0.004 against the criterion's own 0.016 gives 0.25,
  // while the material's 0.008 gives 0.5 in the check after it.
  std::vector<double> row(OM::strain_limit_names__.size(), 0.0);
  row[0] = 0.016;
  own.strain_limits().set_const(row);
  EXPECT_NEAR(both_forms(own, stress(500, 0), e, *m).first, 0.25, 1e-15);
  EXPECT_NEAR(both_forms(larc<2>(true, false, false, false), stress(500, 0), e, *m).first, 0.5,
              1e-15);
  // Equal fibre and matrix values keep the fibre mode.
  const failure_value tie =
      both_forms(larc<2>(true, false, true, false), stress(0, 40), stress(0.008, 0), *m);
  // Both parts are exactly 1 here: 0.008 / 0.008 and 40 / 40. The matrix result may replace the
  // fibre result only when it is strictly larger. The state also has s1 = 0, which still counts as
  // fibre tension.
  EXPECT_EQ(tie.second, M::LARC_FIBER_TENSION);
}

TEST(LarcCriteria, MaterialStrainLimitOnlyReadInFibreTension) {
  auto m = larc_material();
  // Creating the set again leaves it without values, so any attempt to read eXt ends in the
  // assertion. That makes the reading itself observable.
  m->create_property_set(OM::PropertyType::STRAIN_LIMITS);  // present, not set
  const auto env = plain_env();
  const Vector6 e = stress(0.004, 0);
  const std::string text =
      "Assertion 'm.at(OrthotropicMaterial::PropertyType::STRAIN_LIMITS).is_set_and_ready() && "
      "eXt > 0.' failed. Strain limit eXt of material T300/5208 is not defined. Check material "
      "definition.";
  // The strain is 0.004 in the three calls. Only the first has both fibre tension switched on and
  // a positive s1, and only that one may ask for the limit; the sign of the stress decides, not
  // that of the strain.
  EXPECT_EQ(error_text([&] { larc<2>(true, true, true, true)(stress(10, 0), e, *m, 0.1, false, env); }),
            text);
  EXPECT_EQ(error_text([&] { larc<2>(false, true, true, true)(stress(10, 0), e, *m, 0.1, false, env); }),
            "no error");
  EXPECT_EQ(error_text([&] { larc<2>(true, true, true, true)(stress(-10, 0), e, *m, 0.1, false, env); }),
            "no error");
}

TEST(LarcCriteria, EmbeddedFlagAlwaysRaises) {
  const auto m = larc_material();  // thin ply limit 0.7
  const auto env = plain_env();
  const Vector6 s = stress(0, 10), e = stress(0, 0);
  struct Row {
    int dim;
    double thickness;
    const char* text;
  };
  // The two forms treat a thickness equal to the limit of 0.7 differently: the plane form calls it
  // thin, the spatial form thick. The middle row of each group pins this down.
  const Row rows[] = {
      {2, 1.0, "LaRC03 is not implemented (tested) for thick embedded plies."},
      {2, 0.7, "LaRC03 is not implemented (tested) for thin embedded plies."},
      {2, 0.1, "LaRC03 is not implemented (tested) for thin embedded plies."},
      {3, 1.0, "LaRC04 is not implemented (tested) for thick embedded plies."},
      {3, 0.7, "LaRC04 is not implemented (tested) for thick embedded plies."},
      {3, 0.1, "LaRC04 is not implemented (tested) for thin embedded plies."},
  };
  for (const Row& r : rows) {
    // Even with every mode off.
    for (bool on : {false, true}) {
      // The refusal must not depend on the switches, so the embedded flag has to be looked at
      // before the modes are.
      const std::string got = error_text([&] {
        if (r.dim == 2)
          larc<2>(on, on, on, on)(s, e, *m, r.thickness, true, env);
        else
          larc<3>(on, on, on, on)(s, e, *m, r.thickness, true, env);
      });
      EXPECT_EQ(got, r.text) << r.dim << " " << r.thickness;
    }
  }
}

TEST(LarcCriteria, CheckTextsInOrder) {
  const Vector6 s = stress(0, 10), e = stress(0, 0);
  const auto env = plain_env();
  auto call = [&](int dim, const OM& m, const environment_data& en = plain_env()) {
    return error_text([&] {
      if (dim == 2)
        larc<2>(true, true, true, true)(s, e, m, 0.1, false, en);
      else
        larc<3>(true, true, true, true)(s, e, m, 0.1, false, en);
    });
  };
  // Takes the defaults, lets the caller spoil some of them and builds a material from the result,
  // so a row shows only what is wrong with it.
  auto with = [](auto change) {
    Constants c;
    change(c);
    return larc_material(c);
  };
  struct Row {
    const char* what;
    int dim;
    boost::shared_ptr<OM> m;
    environment_data env;
    const char* text;
  };
  // Creating the set again replaces the fixture's strengths by an empty set, which must be
  // reported like missing limits.
  auto no_limits = larc_material();
  no_limits->create_property_set(OM::PropertyType::STRESS_LIMITS);
  auto no_larc = kest::fixtures::t300_5208();
  const environment_data bad_env{{"a", "b"}, {1.0}};
  // Most rows break more than the check they name, and the text shows which check came first. The
  // plane form goes through stress limits, environment, constants, GIc, GIIc, g and thin ply
  // limit. The spatial rows give stress limits, constants, GIc, GIIc, g, the lower and then the
  // upper bound of alpha0, and the thin ply limit. For example, gic = 0 together with alpha0 = 95
  // must complain about GIc.
  const Row rows[] = {
      {"2D stress limits before env", 2, no_limits, bad_env,
       "Assertion 'm.at(OrthotropicMaterial::PropertyType::STRESS_LIMITS).is_set_and_ready()' "
       "failed. Stress limits of material T300/5208 are not defined. Check material definition."},
      {"2D env before constants", 2, no_larc, bad_env,
       "Assertion 'env_point_.first.size() == env_point_.second.size()' failed. larc_criteria: "
       "environment point names and data do not match in size."},
      {"2D constants", 2, no_larc, env,
       "Assertion 'm.at(OrthotropicMaterial::PropertyType::LARC_CONSTANTS).is_set_and_ready()' "
       "failed. LaRC Constants of material T300/5208 are not defined. Check material definition."},
      {"2D GIc before the rest", 2, with([](Constants& c) { c.gic = 0; c.giic = 0; c.g = 0; c.thin = 0; }), env,
       "Assertion 'GIc > 0.' failed. LaRC 2D criterion: Fracture toughness Mode I (GIc) must be "
       "greater than 0. Check the LaRC constants of material T300/5208."},
      {"2D GIIc", 2, with([](Constants& c) { c.giic = -1; c.g = 0; }), env,
       "Assertion 'GIIc > 0.' failed. LaRC 2D criterion: Fracture toughness Mode II (GIIc) must be "
       "greater than 0. Check the LaRC constants of material T300/5208."},
      {"2D g", 2, with([](Constants& c) { c.g = 0; c.thin = 0; }), env,
       "Assertion 'g > 0.' failed. LaRC 2D criterion: Fracture toughness ratio g must be greater "
       "than 0."},
      {"2D thin ply", 2, with([](Constants& c) { c.thin = 0; }), env,
       "Assertion 'm.at(OrthotropicMaterial::PropertyType::LARC_CONSTANTS).query("
       "\"thin_ply_thickness_limit\") > 0.' failed. LaRC 2D criterion: Thin ply thickness limit "
       "must be greater than 0."},
      {"3D stress limits", 3, no_limits, env,
       "Assertion 'm.at(OrthotropicMaterial::PropertyType::STRESS_LIMITS).is_set_and_ready()' "
       "failed. LaRC04 (3D): Stress limits of material T300/5208 are not defined. Check material "
       "definition."},
      {"3D constants", 3, no_larc, env,
       "Assertion 'lc.is_set_and_ready()' failed. LaRC04 (3D): LaRC constants of material "
       "T300/5208 are not defined. Check material definition."},
      {"3D GIc", 3, with([](Constants& c) { c.gic = 0; c.alpha0 = 95; }), env,
       "Assertion 'GIc > 0.' failed. LaRC 3D criterion: Fracture Toughness Mode I (GIc) must be "
       "greater than 0. Check the LaRC constants of material T300/5208."},
      {"3D GIIc", 3, with([](Constants& c) { c.giic = 0; c.g = 0; }), env,
       "Assertion 'GIIc > 0.' failed. LaRC 3D criterion: Fracture Toughness Mode II (GIIc) must be "
       "greater than 0. Check the LaRC constants of material T300/5208."},
      {"3D g", 3, with([](Constants& c) { c.g = 0; c.alpha0 = -1; }), env,
       "Assertion 'g > 0.' failed. LaRC 3D criterion: Fracture toughness ratio must be greater "
       "than 0."},
      {"3D alpha0 negative", 3, with([](Constants& c) { c.alpha0 = -1; c.thin = 0; }), env,
       "Assertion 'alpha0 >= 0.' failed. LaRC 3D criterion: Fracture angle must be greater or "
       "equal 0."},
      {"3D alpha0 90", 3, with([](Constants& c) { c.alpha0 = 90; c.thin = 0; }), env,
       "Assertion 'alpha0 < 90.' failed. LaRC 3D criterion: Fracture angle must be smaller than 90."},
      {"3D thin ply", 3, with([](Constants& c) { c.thin = 0; }), env,
       "Assertion 'lc.query(\"thin_ply_thickness_limit\") > 0.' failed. Thin ply thickness limit "
       "of LaRC constants of material T300/5208 is not defined. Check material definition."},
  };
  for (const Row& r : rows) EXPECT_EQ(call(r.dim, *r.m, r.env), r.text) << r.what;
}

/// The LaRC constants of T300/5208 as a material document gives them (in
/// J/m^2 for the toughness), loaded into a model in MPa and set on the
/// fixture material. A document without the toughness values loads, and
/// both forms then refuse the material by name.
boost::shared_ptr<OM> larc_from_document(bool toughness) {
  const auto details = [](const std::string& id, const std::string& name, const std::string& units) {
    return "<ParameterDetails id=\"" + id + "\"><Name>" + name + "</Name>" + units + "</ParameterDetails>";
  };
  const auto value = [](const std::string& id, const std::string& number) {
    return "<ParameterValue parameter=\"" + id + "\" format=\"float\"><Data>" + number + "</Data></ParameterValue>";
  };
  // kg/s^2 is the same as J/m^2 or N/m. In a model in MPa and mm the value is divided by 1000, so
  // 200 becomes 0.2 N/mm.
  const std::string energy_per_area =
      "<Units><Unit><Name>kg</Name></Unit><Unit power=\"-2\"><Name>s</Name></Unit></Units>";
  std::string metadata = "<PropertyDetails id=\"p\"><Name>LaRc03/04 Constants</Name></PropertyDetails>" +
                         details("a", "Fracture Angle Under Compression", "") +
                         details("g", "Fracture Toughness Ratio", "") +
                         details("l", "Longitudinal Friction Coefficient", "") +
                         details("t", "Transverse Friction Coefficient", "");
  std::string values = value("a", "53") + value("g", "0.3") + value("l", "0.5") + value("t", "0.5");
  // Name and value go in together. Leaving out only one of them would test a malformed document
  // instead of one that lacks the toughness.
  if (toughness) {
    metadata += details("g1", "Fracture Toughness Mode I", energy_per_area) +
                details("g2", "Fracture Toughness Mode II", energy_per_area);
    values += value("g1", "200") + value("g2", "800");
  }
  std::istringstream document(
      "<MaterialLedger><Materials><MatML_Doc><Metadata>" + metadata +
      "</Metadata><Material><BulkDetails><Name>T300/5208</Name><PropertyData property=\"p\">"
      "<Data format=\"string\">-</Data>" +
      values + "</PropertyData></BulkDetails></Material></MatML_Doc></Materials></MaterialLedger>");
  ModelGraph g;
  // The unit system has to be in place before the loading, because the values are converted to the
  // units of the model while they are read.
  orvo::graph::graph_property_traits<ModelGraph>::get(g).unit_system =
      boost::make_shared<UnitSystem>(make_unit_system("MPA"));
  EXPECT_EQ(tamrel::io::mat_ledger::load_materials(document, "larc.xml", g), 1u);
  auto m = kest::fixtures::t300_5208();
  // Looks for the material among the vertices of the graph and takes over its LaRC constants
  // alone. The strengths and strain limits remain those of the fixture, so a difference in the
  // results points to the constants.
  for (std::size_t vd = 0; vd < num_vertices(g); ++vd)
    if (g[vd].type() == OM::type())
      m->create_property_set(OM::PropertyType::LARC_CONSTANTS) =
          g[vd].get<OM>()->at(OM::PropertyType::LARC_CONSTANTS);
  return m;
}

TEST(LarcCriteria, MaterialsFromADocument) {
  const auto env = plain_env();
  // 200 and 800 J/m^2 are 0.2 and 0.8 N/mm: the same constants as set by name.
  const auto loaded = larc_from_document(true);
  const auto by_name = larc_material();
  const auto loaded_row = loaded->at(OM::PropertyType::LARC_CONSTANTS).get_gil().rows.at(0);
  const auto by_name_row = by_name->at(OM::PropertyType::LARC_CONSTANTS).get_gil().rows.at(0);
  ASSERT_EQ(loaded_row.size(), by_name_row.size());
  // The document gives no thin ply limit, so the comparison also requires the loaded set to arrive
  // with 0.7 for it. The tolerance is relative and allows only the rounding of the unit
  // conversion.
  for (std::size_t i = 0; i < loaded_row.size(); ++i)
    EXPECT_NEAR(loaded_row[i], by_name_row[i], 1e-15 * by_name_row[i]) << OM::larc_names__[i];
  // The states cover matrix tension, fibre compression, matrix compression without fibre load, and
  // matrix compression with s1 below Yc. The two materials get their strain limits from different
  // places, so a state governed by fibre tension in the plane form would compare those limits as
  // well.
  const Vector6 states[] = {stress(0, 40), stress(-1200, 10, 0, 30), stress(0, -120, -30, 20, 10, 15),
                            stress(-300, -120, -30, 20, 10, 15)};
  for (const Vector6& s : states) {
    const Vector6 e = stress(0.001, 0);
    const failure_value a2 = larc<2>(true, true, true, true)(s, e, *loaded, 0.125, false, env);
    const failure_value b2 = larc<2>(true, true, true, true)(s, e, *by_name, 0.125, false, env);
    const failure_value a3 = larc<3>(true, true, true, true)(s, e, *loaded, 0.125, false, env);
    const failure_value b3 = larc<3>(true, true, true, true)(s, e, *by_name, 0.125, false, env);
    EXPECT_TRUE(same_bits(a2, b2));
    EXPECT_TRUE(same_bits(a3, b3));
    EXPECT_GT(a2.first, 0.0);
    EXPECT_GT(a3.first, 0.0);
  }

  // The missing toughness values must not stop the loading. The refusal comes on evaluation, where
  // GIc is the first constant to be checked.
  const auto without = larc_from_document(false);
  const Vector6 s = stress(0, 40), e = stress(0, 0);
  EXPECT_EQ(error_text([&] { larc<2>(true, true, true, true)(s, e, *without, 0.125, false, env); }),
            "Assertion 'GIc > 0.' failed. LaRC 2D criterion: Fracture toughness Mode I (GIc) must be "
            "greater than 0. Check the LaRC constants of material T300/5208.");
  EXPECT_EQ(error_text([&] { larc<3>(true, true, true, true)(s, e, *without, 0.125, false, env); }),
            "Assertion 'GIc > 0.' failed. LaRC 3D criterion: Fracture Toughness Mode I (GIc) must be "
            "greater than 0. Check the LaRC constants of material T300/5208.");
}

TEST(LarcCriteria, EqualTransverseStressesGiveNoRotation) {
  // With s2 = s3 the usual angle formula divides by s2 - s3 = 0. The function then returns the
  // angle 0 and leaves the stresses as they are, even though a shear of 20 in the transverse plane
  // remains.
  const detail::larc_rotation r = detail::larc_rotate_23(stress(0, -50, -50, 10, 5, 20));
  EXPECT_EQ(r.psi, 0.0);
  EXPECT_EQ(r.s2, -50.0);
  EXPECT_EQ(r.s3, -50.0);
  EXPECT_EQ(r.t12, 10.0);
  EXPECT_EQ(r.t31, 5.0);
  // Otherwise the rotation lands on the principal transverse stresses.
  const detail::larc_rotation p = detail::larc_rotate_23(stress(0, -50, -10, 0, 0, 15));
  // Half the difference is 20 and the shear 15, so the radius is 25 and the principal stresses are
  // -5 and -55. Comparing maximum and minimum leaves open which axis receives which.
  const double mean = -30.0, radius = std::hypot(20.0, 15.0);
  EXPECT_NEAR(std::max(p.s2, p.s3), mean + radius, 1e-12);
  EXPECT_NEAR(std::min(p.s2, p.s3), mean - radius, 1e-12);
}

TEST(LarcCriteria, MatrixCompressionUnderFibreCompression) {
  const auto m = larc_material();  // Yc -246
  const Vector6 e = stress(0, 0);
  struct Row {
    double s1;
    M::entity_enum mode;
  };
  // Strictly below Yc the misalignment frame is searched; at Yc and above the ply axes.
  const Row rows[] = {{-300, M::LARC_MATRIX_COMPRESSION_FIBER_COMPRESSION},
                      {-246, M::LARC_MATRIX_COMPRESSION},
                      {-100, M::LARC_MATRIX_COMPRESSION},
                      {50, M::LARC_MATRIX_COMPRESSION}};
  for (const Row& r : rows) {
    const Vector6 s = stress(r.s1, -120, -30, 20, 10, 15);
    const failure_value v2 = both_forms(larc<2>(false, false, false, true), s, e, *m);
    const failure_value v3 = both_forms(larc<3>(false, false, false, true), s, e, *m);
    EXPECT_EQ(v2.second, r.mode) << r.s1;
    EXPECT_EQ(v3.second, r.mode) << r.s1;
    EXPECT_GT(v2.first, 0.0);
    EXPECT_GT(v3.first, 0.0);
  }
  // Pure transverse compression at the strength: the plane at the fracture
  // angle carries the whole of it.
  const failure_value yc = both_forms(larc<2>(false, false, false, true), stress(0, -246), e, *m);
  // The tolerance is wide compared with the other identities because the value is the maximum over
  // trial planes one degree apart, not a closed formula.
  EXPECT_NEAR(yc.first, 1.0, 1e-3);
  EXPECT_EQ(yc.second, M::LARC_MATRIX_COMPRESSION);
}

TEST(LarcCriteria, PlaneTables) {
  // The two bounds enclose the last angle: a table that is one plane short or one plane too long
  // falls outside them.
  struct Row {
    const char* what;
    const std::vector<detail::larc_plane>* table;
    std::size_t count;
    double first;
    double last_below;
    double last_at_least;
  };
  const double pi = 3.141592653589793;
  // The tables run from 0 to 89, from 1 to 180 and from 0 to 180 degrees. The plane at 180 degrees
  // belongs to the last two, although its angle must be strictly below pi: the sum of rounded
  // steps ends slightly short of it.
  const Row rows[] = {
      {"2D", &detail::larc_plane_table_2d(), 90, 0.0, 89.5 * degree, 88.5 * degree},
      {"3D misaligned", &detail::larc_plane_table_3d_misaligned(), 180, degree, pi, 179.5 * degree},
      {"3D", &detail::larc_plane_table_3d(), 181, 0.0, pi, 179.5 * degree},
  };
  for (const Row& r : rows) {
    const auto& t = *r.table;
    ASSERT_EQ(t.size(), r.count) << r.what;
    EXPECT_EQ(t.front().theta, r.first) << r.what;
    EXPECT_LT(t.back().theta, r.last_below) << r.what;
    EXPECT_GE(t.back().theta, r.last_at_least) << r.what;
    // Repeats the running sum of a loop that adds one degree at a time. Multiplying the index by
    // the step would differ in the last bits, and the equality below would fail.
    double theta = r.first;
    for (const auto& p : t) {
      EXPECT_EQ(p.theta, theta) << r.what;  // accumulated, not multiplied
      EXPECT_EQ(p.sin, std::sin(p.theta));
      EXPECT_EQ(p.cos, std::cos(p.theta));
      // The double angle functions must be evaluated at 2 theta. Forming them as 2 sin cos could
      // round differently and break the agreement with the reference search.
      EXPECT_EQ(p.sin2, std::sin(2.0 * p.theta));
      EXPECT_EQ(p.cos2, std::cos(2.0 * p.theta));
      theta += degree;
    }
  }
}

TEST(LarcCriteria, TableAndReferenceSearchAgreeBitForBit) {
  const auto m = larc_material();
  const auto env = plain_env();
  // Hand-picked states for the branches that random numbers practically never hit: pure in-plane
  // shear, equal transverse stresses with and without shear, and a nearly vanishing compression.
  // Two of them have s1 below Yc, which leads to the search in the misalignment frame.
  std::vector<Vector6> states = {stress(0, 0, 0, 50),           stress(0, -100, -20, 10, 5, 3),
                                 stress(-400, -60, -60, 0, 0, 30), stress(0, -60, -60),
                                 stress(-300, -150, 0, 40),     stress(0, -1e-3)};
  std::mt19937_64 rng(20261213);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  // Shifting s2 by -75 puts it between -225 and 75, so about three quarters of the states are in
  // transverse compression, where the plane search matters.
  for (int i = 0; i < 10000; ++i)
    states.push_back(stress(800 * u(rng), 150 * u(rng) - 75, 150 * u(rng), 80 * u(rng),
                            80 * u(rng), 80 * u(rng)));
  const Vector6 e = stress(0.001, 0);
  const LarcCriteria<2> f2 = larc<2>(true, true, true, true);
  const LarcCriteria<3> f3 = larc<3>(true, true, true, true);
  // A weight other than 1 and two modes switched off show that the weight is applied in the same
  // way in both searches.
  const LarcCriteria<3> weighted(false, true, false, true, 1.0, 1.0, 1.0, 0.7);
  int differing = 0;
  for (const Vector6& s : states) {
    // Counts mismatches instead of reporting them singly: with 10006 states and three comparisons
    // per state, a broken table would flood the output. Equality in every bit is required, so both
    // searches must also settle ties between planes alike.
    if (!same_bits(f2(s, e, *m, 0.1, false, env), f2.evaluate_reference(s, e, *m, 0.1, false, env)))
      ++differing;
    for (const LarcCriteria<3>* c : {&f3, &weighted})
      if (!same_bits((*c)(s, e, *m, 0.1, false, env), c->evaluate_reference(s, e, *m, 0.1, false, env)))
        ++differing;
  }
  EXPECT_EQ(differing, 0);
}

}  // namespace
