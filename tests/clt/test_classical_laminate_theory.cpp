// Laminate stiffness against textbook values: the isotropic plate, the
// WWFE-I carbon/epoxy cross-ply and a rotated T300/5208 ply.

#include <gtest/gtest.h>

#include <Eigen/LU>
#include <boost/make_shared.hpp>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/classical_laminate_theory.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/ply_stiffness.hpp"
#include "tests/fixtures/material_builders.hpp"
#include "tests/support/thrown_text.hpp"

namespace {

using tamrel::csm::ClassicalLaminateTheory;
using tamrel::csm::OrthotropicMaterial;
using Matrix8 = ClassicalLaminateTheory::Matrix8;
using Material = boost::shared_ptr<OrthotropicMaterial>;

// Ply angles are handed to the laminate in degrees; std::cos, std::sin and the analysis ply's
// stiffness take radians.
constexpr double deg = M_PI / 180.0;

// One layer of a test laminate, with its angle in degrees. In a vector of these the first entry is
// the bottom layer.
struct Ply {
  Material material;
  double thickness;
  double angle;
};

// Fills the laminate's parallel lists, one entry in each per ply, so that the same position always
// means the same ply. The offset is the height z of the laminate's bottom face: minus half the
// thickness puts the mid-plane at z = 0.
ClassicalLaminateTheory laminate(const std::vector<Ply>& plies, double offset) {
  ClassicalLaminateTheory clt;
  for (const Ply& p : plies) {
    clt.add_material(p.material);
    clt.add_ap_thickness(p.thickness);
    // The scaled thickness is the one that stacks; giving both the same value keeps the reported
    // and the computed laminate equal.
    clt.add_ap_scaled_thickness(p.thickness);
    clt.add_ap_angle(p.angle);
    clt.add_ap_mat_id(p.material->id());
  }
  clt.offset_type(ClassicalLaminateTheory::laminate_bottom);
  clt.offset(offset);
  return clt;
}

Material carbon() { return kest::fixtures::wwfe_lamina(kest::fixtures::WwfeLamina::t300_bsl914c); }

// Plies of thickness 1 around the mid-plane.
std::vector<Ply> layup(const Material& m, const std::vector<double>& angles) {
  std::vector<Ply> plies;
  for (double a : angles) plies.push_back({m, 1.0, a});
  return plies;
}

// Counts plies instead of adding thicknesses, so it holds only for layup() results left at
// thickness 1: four plies give -2.
double mid(const std::vector<Ply>& plies) { return -0.5 * double(plies.size()); }

// A(i, j), B(i, j), D(i, j), H(i, j) as 8 x 8 positions.
enum Block { A, B, D, H };
// The indices are local to the block and start at 0, up to 2 for A, B and D and up to 1 for H. D16
// is D(0, 2) and is read from k(3, 5).
double at(const Matrix8& k, Block b, int i, int j) {
  switch (b) {
    case A: return k(i, j);
    case B: return k(i, 3 + j);
    case D: return k(3 + i, 3 + j);
    case H: return k(6 + i, 6 + j);
  }
  // Each enumerator returns above, so only a value outside the enum gets here.
  return 0.0;
}

// One matrix entry to check. The indices are zero-based, so A66 is written 2, 2 and A16 is 0, 2.
// The tolerance is absolute, as several expected values are 0.
struct StiffnessCase {
  const char* what;
  std::vector<Ply> plies;
  double offset;
  Block block;
  int i, j;
  double expected;
  double tolerance;
};

TEST(ClassicalLaminateTheory, StiffnessMatchesTextbookValues) {
  const Material al = kest::fixtures::isotropic_metal();
  const std::vector<Ply> plate = {{al, 1.5, 0.0}};
  // Isotropic shear modulus E / (2 (1 + nu)) with E = 70000 and nu = 0.3, about 26923.
  const double G = 70000.0 / 2.6;
  const Material cf = carbon();
  const auto cross = layup(cf, {0.0, 90.0});
  // Swapping the two plies mirrors the laminate about its mid-plane, which keeps A and turns the
  // sign of B.
  const auto cross_reversed = layup(cf, {90.0, 0.0});
  const auto cross_sym = layup(cf, {0.0, 90.0, 90.0, 0.0});
  const auto angle_sym = layup(cf, {45.0, -45.0, -45.0, 45.0});
  // For the metal, Q11 = 70000 / 0.91 = 76923.077. With t = 1.5, A11 = Q11 t = 115384.615, D11 =
  // Q11 t^3 / 12 = 21634.615, and B11 with the bottom at z = 0 is Q11 t^2 / 2 = 86538.462. For
  // [0/90] the 0 ply fills z from -1 to 0 and the 90 ply 0 to 1, so B11 = (11069.174 - 138867.823)
  // / 2 = -63899.32. The transverse shear terms carry the correction factor 5/6.
  const std::vector<StiffnessCase> cases = {
      {"isotropic A11", plate, -0.75, A, 0, 0, 115384.615, 1e-3},
      {"isotropic A12", plate, -0.75, A, 0, 1, 34615.385, 1e-3},
      {"isotropic A66", plate, -0.75, A, 2, 2, 40384.615, 1e-3},
      {"isotropic A16", plate, -0.75, A, 0, 2, 0.0, 1e-9},
      {"isotropic D11", plate, -0.75, D, 0, 0, 21634.615, 1e-3},
      {"isotropic B11 about the mid-plane", plate, -0.75, B, 0, 0, 0.0, 1e-9},
      {"isotropic H11", plate, -0.75, H, 0, 0, 5.0 / 6.0 * G * 1.5, 1e-6},
      {"isotropic H22", plate, -0.75, H, 1, 1, 5.0 / 6.0 * G * 1.5, 1e-6},
      {"isotropic H12", plate, -0.75, H, 0, 1, 0.0, 1e-9},
      {"isotropic B11 on the bottom", plate, 0.0, B, 0, 0, 86538.462, 1e-3},
      {"0 ply Q11", layup(cf, {0.0}), -0.5, A, 0, 0, 138867.823, 1e-3},
      {"0 ply Q22", layup(cf, {0.0}), -0.5, A, 1, 1, 11069.174, 1e-3},
      {"0 ply Q12", layup(cf, {0.0}), -0.5, A, 0, 1, 3099.369, 1e-3},
      {"0 ply Q66", layup(cf, {0.0}), -0.5, A, 2, 2, 5500.0, 1e-9},
      {"90 ply A11", layup(cf, {90.0}), -0.5, A, 0, 0, 11069.174, 1e-3},
      {"90 ply A22", layup(cf, {90.0}), -0.5, A, 1, 1, 138867.823, 1e-3},
      // G31 = G12 = 5500, G23 = 11000 / 2.8: turned by 90 they swap.
      {"90 ply H11", layup(cf, {90.0}), -0.5, H, 0, 0, 5.0 / 6.0 * 11000.0 / 2.8, 1e-6},
      {"90 ply H22", layup(cf, {90.0}), -0.5, H, 1, 1, 5.0 / 6.0 * 5500.0, 1e-6},
      {"[0/90] A11", cross, mid(cross), A, 0, 0, 149936.998, 1e-3},
      {"[0/90] B11, 0 at the bottom", cross, mid(cross), B, 0, 0, -63899.324, 1e-3},
      {"[90/0] B11", cross_reversed, mid(cross_reversed), B, 0, 0, 63899.324, 1e-3},
      {"[0/90]s B11", cross_sym, mid(cross_sym), B, 0, 0, 0.0, 1e-8},
      {"[0/90]s B22", cross_sym, mid(cross_sym), B, 1, 1, 0.0, 1e-8},
      {"[+45/-45]s A16", angle_sym, mid(angle_sym), A, 0, 2, 0.0, 1e-8},
      {"[+45/-45]s A26", angle_sym, mid(angle_sym), A, 1, 2, 0.0, 1e-8},
      {"[+45/-45]s B16", angle_sym, mid(angle_sym), B, 0, 2, 0.0, 1e-8},
      // Q16(45) = (Q11 - Q22) / 4; the outer plies give 14/3 of it, the inner
      // ones -2/3: D16 = 4 Q16(45) = Q11 - Q22.
      {"[+45/-45]s D16", angle_sym, mid(angle_sym), D, 0, 2, 138867.823 - 11069.174, 1e-2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Matrix8 k = laminate(c.plies, c.offset).eval_stiffness_matrix();
    EXPECT_NEAR(at(k, c.block, c.i, c.j), c.expected, c.tolerance);
    // Symmetry is checked on the whole matrix in every case, relative to its size, and so covers
    // entries no row names.
    EXPECT_LT((k - k.transpose()).norm(), 1e-9 * k.norm());
  }
}

TEST(ClassicalLaminateTheory, IsotropicConstantsAndPolarProperties) {
  const auto clt = laminate({{kest::fixtures::isotropic_metal(), 1.5, 0.0}}, -0.75);
  // An isotropic plate has the same constants in every direction, so turning the axes by 30
  // degrees must change nothing.
  for (const double alpha : {0.0, 30.0}) {
    SCOPED_TRACE(alpha);
    const auto props = clt.get_laminate_props(alpha);
    EXPECT_DOUBLE_EQ(props.at("thickness"), 1.5);
    EXPECT_NEAR(props.at("Ex"), 70000.0, 1e-6);
    EXPECT_NEAR(props.at("Ey"), 70000.0, 1e-6);
    EXPECT_NEAR(props.at("Gxy"), 26923.077, 1e-3);
    EXPECT_NEAR(props.at("nuxy"), 0.3, 1e-12);
    EXPECT_NEAR(props.at("nuyx"), 0.3, 1e-12);
    EXPECT_NEAR(props.at("Exb"), 70000.0, 1e-6);
    EXPECT_NEAR(props.at("Eyb"), 70000.0, 1e-6);
    EXPECT_NEAR(props.at("Gxyb"), 26923.077, 1e-3);
    EXPECT_NEAR(props.at("nuxyb"), 0.3, 1e-12);
  }
  const auto polar = clt.get_polar_props();
  // Membrane and bending agree here because the values are normalised by thickness: a homogeneous
  // plate has the same stiffness in both.
  ASSERT_EQ(polar.size(), 2u);
  for (const char* key : {"membrane", "bending"}) {
    SCOPED_TRACE(key);
    const auto& p = polar.at(key);
    ASSERT_EQ(p.size(), 6u);
    // The first two entries are the isotropic moduli: (Q11 - 2 Q12 + 4 Q66 + Q22) / 8 = 26923.077
    // and (Q11 + 2 Q12 + Q22) / 8 = 25000. The next two measure anisotropy and vanish. The last
    // two are angles, which have no meaning while those are 0, so they are not checked.
    EXPECT_NEAR(p[0], 26923.077, 1e-3);
    EXPECT_NEAR(p[1], 25000.0, 1e-6);
    EXPECT_NEAR(p[2], 0.0, 1e-9);
    EXPECT_NEAR(p[3], 0.0, 1e-9);
  }
}

TEST(ClassicalLaminateTheory, UnidirectionalPlyConstantsFollowTheAxes) {
  // One 0 ply: the laminate constants are the lamina's; in axes turned by 90
  // the two moduli swap.
  const auto clt = laminate(layup(carbon(), {0.0}), -0.5);
  const auto at0 = clt.get_laminate_props(0.0);
  EXPECT_NEAR(at0.at("Ex"), 138000.0, 1e-6);
  EXPECT_NEAR(at0.at("Ey"), 11000.0, 1e-6);
  EXPECT_NEAR(at0.at("Gxy"), 5500.0, 1e-9);
  EXPECT_NEAR(at0.at("nuxy"), 0.28, 1e-12);
  // Reciprocity: nuyx / Ey = nuxy / Ex, which gives about 0.0223.
  EXPECT_NEAR(at0.at("nuyx"), 0.28 * 11000.0 / 138000.0, 1e-12);
  const auto at90 = clt.get_laminate_props(90.0);
  EXPECT_NEAR(at90.at("Ex"), 11000.0, 1e-6);
  EXPECT_NEAR(at90.at("Ey"), 138000.0, 1e-6);
}

TEST(ClassicalLaminateTheory, PlyStressOfARotatedPlyUnderMembraneLoad) {
  // A single 60 degree T300/5208 ply about its mid-plane under N = (2, -3, 4) t:
  // the ply stresses are the load turned into the ply axes.
  const Material m = kest::fixtures::t300_5208();
  const double t = 0.25;
  const auto clt = laminate({{m, t, 60.0}}, -t / 2);
  const Matrix8 k = clt.eval_stiffness_matrix();
  // Force per length is stress times thickness, so the mean stress in laminate axes is (2, -3, 4)
  // whatever t is.
  const Eigen::Vector3d N = Eigen::Vector3d(2.0, -3.0, 4.0) * t;
  // The membrane block alone is enough: the ply is centred on z = 0, so B is zero and the load
  // causes no curvature.
  const Eigen::Vector3d eps = k.block<3, 3>(0, 0).fullPivLu().solve(N);
  const double c = std::cos(60.0 * deg), s = std::sin(60.0 * deg);
  Eigen::Matrix3d T;  // strains (engineering shear) into the ply axes
  // Filled row by row. With engineering shear strain the factor 2 stands in the last row; for
  // stresses it would stand in the last column.
  T << c * c, s * s, c * s, s * s, c * c, -c * s, -2 * c * s, 2 * c * s, c * c - s * s;
  // Angle 0, because the strains are already in the ply axes.
  const Eigen::Vector3d sigma = tamrel::csm::eval_ply_stiffness(*m, 0.0) * (T * eps);
  // The load turned by hand with c^2 = 0.25, s^2 = 0.75 and c s = 0.4330: 0.5 - 2.25 + 3.4641 =
  // 1.7141, then 1.5 - 0.75 - 3.4641 = -2.7141, and -5 * 0.4330 - 2 = -4.1651. The material
  // constants cancel out.
  EXPECT_NEAR(sigma[0], 1.7141, 1e-4);
  EXPECT_NEAR(sigma[1], -2.7141, 1e-4);
  EXPECT_NEAR(sigma[2], -4.1651, 1e-4);
}

TEST(ClassicalLaminateTheory, ComplianceIsTheInverseAndNormalisationGivesModuli) {
  const Material cf = carbon();
  const std::vector<Ply> plies = {{cf, 0.2, 30.0}, {kest::fixtures::honeycomb_core(), 3.0, 0.0},
                                  {cf, 0.2, -60.0}, {cf, 0.1, 10.0}};
  // The mid-plane would need -1.75. With -1 the laminate sits off centre, so the coupling block is
  // filled and its scaling gets tested too.
  const auto clt = laminate(plies, -1.0);
  const Matrix8 k = clt.eval_stiffness_matrix();
  EXPECT_LT((k * clt.eval_compliance_matrix() - Matrix8::Identity()).norm(), 1e-8);
  const Matrix8 n = clt.eval_normalized_stiffness_matrix();
  EXPECT_LT((n * clt.eval_normalized_compliance_matrix() - Matrix8::Identity()).norm(), 1e-8);
  const double t = clt.total_thickness();
  EXPECT_DOUBLE_EQ(t, 3.5);
  // Each block has its own factor: A / t, 2 B / t^2, 12 D / t^3 and H / t. This brings all of them
  // to the unit of a modulus.
  EXPECT_NEAR(n(0, 0), k(0, 0) / t, 1e-9 * k(0, 0));
  EXPECT_NEAR(n(0, 3), 2.0 * k(0, 3) / (t * t), 1e-9 * std::abs(k(0, 3)));
  EXPECT_NEAR(n(4, 1), 2.0 * k(4, 1) / (t * t), 1e-9 * std::abs(k(4, 1)));
  EXPECT_NEAR(n(3, 3), 12.0 * k(3, 3) / (t * t * t), 1e-9 * k(3, 3));
  EXPECT_NEAR(n(6, 6), k(6, 6) / t, 1e-9 * k(6, 6));
}

TEST(ClassicalLaminateTheory, TurningEveryPlyTurnsOnlyThePolarAngles) {
  const Material cf = carbon();
  const std::vector<double> base = {10.0, -35.0, 80.0};
  const auto polar_of = [&](double turn) {
    std::vector<double> angles;
    for (double a : base) angles.push_back(a + turn);
    auto plies = layup(cf, angles);
    // Uneven thicknesses, together with angles that follow no pattern, avoid a symmetry that could
    // make an anisotropic part vanish and leave its angle undefined.
    plies[1].thickness = 0.5;
    return laminate(plies, -1.1).get_polar_props();
  };
  // Folds a difference of angles into plus or minus half a period, so that equal directions
  // compare as 0. For period 90, -80 becomes 10 and 89.9 becomes -0.1; std::fmod keeps the sign of
  // d, hence the two corrections.
  const auto wrap = [](double d, double period) {
    d = std::fmod(d, period);
    if (d > period / 2) d -= period;
    if (d < -period / 2) d += period;
    return d;
  };
  const auto p0 = polar_of(0.0);
  for (const double alpha : {17.0, 55.0, -70.0}) {
    SCOPED_TRACE(alpha);
    const auto p = polar_of(alpha);
    for (const char* key : {"membrane", "bending"}) {
      SCOPED_TRACE(key);
      const auto &a = p0.at(key), &b = p.at(key);
      // The first four entries do not depend on the axes. The tolerance scales with the first of
      // them, since others may be small.
      for (int i = 0; i < 4; ++i) EXPECT_NEAR(b[i], a[i], 1e-8 * a[0]);
      // This angle belongs to the part of the stiffness that repeats every 90 degrees, the next
      // one to the part that repeats every 180. Each must move by exactly the turn, up to its own
      // period.
      EXPECT_NEAR(wrap(b[4] - a[4] - alpha, 90.0), 0.0, 1e-8);
      EXPECT_NEAR(wrap(b[5] - a[5] - alpha, 180.0), 0.0, 1e-8);
    }
  }
}

TEST(ClassicalLaminateTheory, SingleLayerStiffnessIsTheAnalysisPlyStiffness) {
  // The analysis ply and the laminate share one ply stiffness.
  tamrel::csm::AnalysisPly ply("A1");
  ply.material(kest::fixtures::t300_5208());
  for (const double angle : {0.0, 25.0, -70.0, 135.0}) {
    SCOPED_TRACE(angle);
    // With t = 2 and the bottom at -1, A / t and 12 D / t^3 both reduce to the ply stiffness
    // itself. Off centre, the bending block would gain an extra term.
    const auto k = laminate({{ply.material(), 2.0, angle}}, -1.0).eval_normalized_stiffness_matrix();
    const Eigen::Matrix3d q = ply.eval_material_stiffness_matrix(angle * deg);
    EXPECT_LT((k.block<3, 3>(0, 0) - q).norm(), 1e-9 * q.norm());
    EXPECT_LT((k.block<3, 3>(3, 3) - q).norm(), 1e-9 * q.norm());
  }
}

TEST(ClassicalLaminateTheory, LayupListsEveryKeyEvenWhenEmpty) {
  auto clt = laminate({{carbon(), 0.25, 45.0}}, 0.0);
  clt.add_pp_thickness(0.25);
  clt.add_pp_scaled_thickness(0.25);
  clt.add_pp_angle(45.0);
  // No material of this name is added: the lists report identifiers as they were given, without
  // looking them up.
  clt.add_pp_mat_id("Fabric");
  // Hides the layup() helper for the rest of this test.
  const auto layup = clt.get_layup();
  EXPECT_EQ(layup.size(), 6u);
  EXPECT_EQ(layup.at("ap_angle"), std::vector<double>{45.0});
  EXPECT_EQ(layup.at("pp_thickness"), std::vector<double>{0.25});
  // at() throws on a missing key, so this shows that the key exists with an empty list, though
  // nothing was ever added to this group.
  EXPECT_TRUE(layup.at("mp_thickness").empty());
  EXPECT_TRUE(layup.at("mp_angle").empty());
  const auto scaled = clt.get_scaled_thicknesses();
  EXPECT_EQ(scaled.size(), 3u);
  EXPECT_TRUE(scaled.at("mp_scaled_thickness").empty());
  const auto ids = clt.get_material_ids();
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids.at("ap_material"), std::vector<std::string>{"T300/BSL914C"});
  EXPECT_EQ(ids.at("pp_material"), std::vector<std::string>{"Fabric"});
  EXPECT_TRUE(ids.at("mp_material").empty());
}

TEST(ClassicalLaminateTheory, ScaledThicknessStacksThePlies) {
  // The thickness is what is reported; the scaled thickness is what stacks.
  ClassicalLaminateTheory clt;
  clt.add_material(kest::fixtures::isotropic_metal());
  clt.add_ap_thickness(1.0);
  clt.add_ap_scaled_thickness(2.0);
  // No material identifier follows, so the stiffness is computed without one.
  clt.add_ap_angle(0.0);
  // Half the scaled thickness. Stacking the plain thickness of 1 instead would fill only z from -1
  // to 0, halving A11 and making B11 nonzero.
  clt.offset(-1.0);
  EXPECT_DOUBLE_EQ(clt.total_thickness(), 2.0);
  // Q11 = E / (1 - 0.3^2), with 0.91 as the divisor, times the scaled thickness 2.
  EXPECT_NEAR(clt.eval_stiffness_matrix()(0, 0), 2.0 * 70000.0 / 0.91, 1e-6);
  EXPECT_NEAR(clt.eval_stiffness_matrix()(0, 3), 0.0, 1e-9);
}

// Gives the message of whatever standard exception the call throws. The second argument stands in
// when nothing is thrown, so a missing refusal shows up as "no error" in the failed search.
std::string error_of(const std::function<void()>& f) {
  return kest::test_support::thrown_text<std::exception>(f, "no error");
}

TEST(ClassicalLaminateTheory, RefusesWhatItCannotCompute) {
  const Material cf = carbon();
  // The fifth and sixth constants are the transverse shear moduli G23 and G31. At 0 they empty the
  // H block, so the matrix is singular although its membrane part is sound.
  auto no_shear = boost::make_shared<OrthotropicMaterial>("NoShear");
  no_shear->ply_type(OrthotropicMaterial::PlyTypes::REGULAR);
  no_shear->create_property_set(OrthotropicMaterial::PropertyType::ENGINEERING_CONSTANTS)
      .set_const({138000.0, 11000.0, 11000.0, 5500.0, 0.0, 0.0, 0.28, 0.28, 0.4});
  auto unset = boost::make_shared<OrthotropicMaterial>("Unset");
  unset->ply_type(OrthotropicMaterial::PlyTypes::REGULAR);
  // The set is created but no constant is stored, so the error must name both the material and the
  // first constant it lacks, E1.
  unset->create_property_set(OrthotropicMaterial::PropertyType::ENGINEERING_CONSTANTS);
  auto no_g23 = boost::make_shared<OrthotropicMaterial>("NoG23");
  no_g23->ply_type(OrthotropicMaterial::PlyTypes::REGULAR);
  no_g23->create_property_set(OrthotropicMaterial::PropertyType::ENGINEERING_CONSTANTS)
      .set_const({138000.0, 11000.0, 11000.0, 5500.0, NAN, 5500.0, 0.28, 0.28, 0.4});
  auto other_offset = laminate(layup(cf, {0.0}), 0.0);
  // Any type but laminate_bottom is refused, and the message gives the enumerator as a number.
  other_offset.offset_type(ClassicalLaminateTheory::middle);
  struct Case {
    const char* what;
    ClassicalLaminateTheory clt;
    // Every one of these must occur somewhere in the message; the rest of the wording is free.
    std::vector<std::string> texts;
  };
  const std::vector<Case> cases = {
      {"empty laminate", ClassicalLaminateTheory(), {"Laminate stiffness matrix is singular."}},
      {"no shear stiffness", laminate({{no_shear, 1.0, 0.0}}, 0.0), {"Laminate stiffness matrix is singular."}},
      {"offset type", other_offset, {"offset type 1"}},
      {"unset constants", laminate({{unset, 1.0, 0.0}}, 0.0), {"Unset", "E1"}},
      {"G23 not a number", laminate({{no_g23, 1.0, 0.0}}, 0.0), {"NoG23", "G23"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // All five must refuse each laminate. Even the plain stiffness matrix is rejected when
    // singular, not just the results that need its inverse.
    const std::function<void()> calls[] = {
        [&] { c.clt.eval_stiffness_matrix(); },     [&] { c.clt.eval_compliance_matrix(); },
        [&] { c.clt.eval_normalized_stiffness_matrix(); }, [&] { c.clt.get_laminate_props(0.0); },
        [&] { c.clt.get_polar_props(); }};
    for (const auto& call : calls) {
      const std::string text = error_of(call);
      for (const auto& expected : c.texts) EXPECT_NE(text.find(expected), std::string::npos) << text;
    }
  }
  // The layup is no computation: it is there whatever the plies.
  EXPECT_EQ(ClassicalLaminateTheory().get_layup().size(), 6u);
}

}  // namespace
