// Ply numbers nest in blocks of 10^6, so that integer division leads from an
// analysis ply to its production ply and modeling ply.

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <cmath>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/sequence_entity.hpp"

namespace {

using namespace tamrel::csm;

TEST(PlyNumbers, DivisionLeadsBackToTheParents) {
  ProductionPly pp;
  // Gives 5 * 10^6 + 2 = 5000002. The analysis ply below appends its own block to that,
  // 5000002000003, so dividing by 10^6 yields the production ply and dividing by 10^12 the
  // modeling ply.
  pp.pp_ply_nr(5, 2);
  EXPECT_EQ(pp.pp_ply_nr() / 1000000, 5u);
  EXPECT_EQ(pp.pp_ply_nr() % 1000000, 2u);
  AnalysisPly ap;
  ap.ap_ply_nr(pp.pp_ply_nr(), 3);
  EXPECT_EQ(ap.ap_ply_nr() / 1000000, pp.pp_ply_nr());
  EXPECT_EQ(ap.ap_ply_nr() / 1000000000000ull, 5u);
  InterfaceLayer layer;
  // An interface layer has no production or analysis part, so its number is 2 * 10^12 with zeros
  // in both lower blocks.
  layer.ply_nr(2);
  EXPECT_EQ(layer.ap_ply_nr(), 2000000000000ull);
}

TEST(PlyNumbers, LaterPliesGetLargerNumbers) {
  ProductionPly a, b, c;
  // The largest layer of ply 5 gives 5999999, just below 6000000 for layer 0 of ply 6, so sorting
  // by number keeps the order of the parents.
  a.pp_ply_nr(5, 999999);
  b.pp_ply_nr(6, 0);
  c.pp_ply_nr(6, 1);
  EXPECT_LT(a.pp_ply_nr(), b.pp_ply_nr());
  EXPECT_LT(b.pp_ply_nr(), c.pp_ply_nr());
}

TEST(PlyNumbers, OutOfRangeLayersAreRefused) {
  ProductionPly pp("P1");
  // A layer of 10^6 would carry into the parent's block: ply 1 would become 2000000, which reads
  // as ply 2, layer 0.
  EXPECT_THROW(pp.pp_ply_nr(1, 1000000), orvo::assertion_error);
  AnalysisPly ap("A1");
  // Analysis layers start at 1, unlike production layers, where 0 is accepted. A refused call must
  // not leave a half-made number behind.
  EXPECT_THROW(ap.ap_ply_nr(1000001, 0), orvo::assertion_error);
  EXPECT_THROW(ap.ap_ply_nr(1000001, 1000000), orvo::assertion_error);
  EXPECT_EQ(ap.ap_ply_nr(), 0u) << "0 stands for no number and stays";
}

TEST(AnalysisPly, CoreFollowsItsMaterial) {
  AnalysisPly ply;
  EXPECT_FALSE(ply.is_core());
  auto material = boost::make_shared<OrthotropicMaterial>("Foam");
  ply.material(material);
  EXPECT_EQ(ply.material(), material);
  const struct {
    OrthotropicMaterial::PlyTypes::type type;
    bool core;
  } rows[] = {{OrthotropicMaterial::PlyTypes::REGULAR, false},
              {OrthotropicMaterial::PlyTypes::ORTHOTROPIC_HOMOGENEOUS_CORE, true},
              {OrthotropicMaterial::PlyTypes::HONEYCOMB_CORE, true},
              {OrthotropicMaterial::PlyTypes::ISOTROPIC, false}};
  for (const auto& row : rows) {
    // The material is changed after it was given to the ply, so is_core has to ask the shared
    // material each time; a flag stored on assignment would be stale from the second row on.
    material->ply_type(row.type);
    EXPECT_EQ(ply.is_core(), row.core) << row.type;
  }
}

}  // namespace

namespace {

using tamrel::csm::AnalysisPly;
using tamrel::csm::OrthotropicMaterial;
using orvo::linalg::Matrix3;

boost::shared_ptr<OrthotropicMaterial> t300_914c() {
  auto material = boost::make_shared<OrthotropicMaterial>("T300/914C");
  material->ply_type(OrthotropicMaterial::PlyTypes::REGULAR);
  // E1 E2 E3 G12 G23 G31 nu12 nu13 nu23, MPa.
  material->create_property_set(OrthotropicMaterial::PropertyType::ENGINEERING_CONSTANTS)
      .set_const({138000.0, 11000.0, 11000.0, 5500.0, 3980.0, 5500.0, 0.28, 0.28, 0.4});
  return material;
}

// The rotated stiffness written the other way round: material strains are
// T times the strains in the element axes, so the element-axes stiffness
// is T^T Q T.
Matrix3 rotated_by_strain_transformation(const Matrix3& Q, double theta) {
  const double c = std::cos(theta), s = std::sin(theta);
  Matrix3 T;
  // The factor 2 sits in the bottom row only because the third strain is the engineering shear
  // strain. T is therefore not orthogonal, and its transpose must not be replaced by its inverse.
  T << c * c, s * s, c * s, s * s, c * c, -c * s, -2 * c * s, 2 * c * s, c * c - s * s;
  return T.transpose() * Q * T;
}

TEST(AnalysisPlyStiffness, ReducedStiffnessOfCarbonEpoxy) {
  AnalysisPly ply("A1");
  ply.material(t300_914c());
  const Matrix3 Q = ply.eval_material_stiffness_matrix(0.0);
  // nu21 = 0.28 * 11000 / 138000 = 0.0223188; 1 - nu12 nu21 = 0.9937507.
  EXPECT_NEAR(Q(0, 0), 138867.8, 0.1);
  // Plane stress: Q11 = E1 / 0.9937507, Q22 = E2 / 0.9937507 and Q12 = nu12 Q22 = 0.28 * 11069.2.
  // Shear is uncoupled in the material axes, so Q66 is G12 itself.
  EXPECT_NEAR(Q(1, 1), 11069.2, 0.1);
  EXPECT_NEAR(Q(0, 1), 3099.4, 0.1);
  EXPECT_DOUBLE_EQ(Q(2, 2), 5500.0);
  EXPECT_EQ(Q(0, 2), 0.0);
  EXPECT_EQ(Q(1, 2), 0.0);

  // A quarter turn swaps the two normal stiffnesses. The tolerance allows for cos(pi / 2) not
  // being exactly zero in floating point.
  const Matrix3 Q90 = ply.eval_material_stiffness_matrix(M_PI / 2);
  EXPECT_NEAR(Q90(0, 0), Q(1, 1), 1e-8);
  EXPECT_NEAR(Q90(1, 1), Q(0, 0), 1e-8);
  EXPECT_NEAR(Q90(0, 2), 0.0, 1e-8);

  // At 45 degrees the two normal stiffnesses agree and equal
  // (Q11 + Q22 + 2 Q12 + 4 Q66) / 4.
  const Matrix3 Q45 = ply.eval_material_stiffness_matrix(M_PI / 4);
  const double expected = (Q(0, 0) + Q(1, 1) + 2 * Q(0, 1) + 4 * Q(2, 2)) / 4;
  EXPECT_NEAR(Q45(0, 0), expected, 1e-8);
  EXPECT_NEAR(Q45(1, 1), expected, 1e-8);
  // The positive sign fixes the sense of rotation; turning by -45 degrees would give the same
  // magnitude with a minus.
  EXPECT_NEAR(Q45(0, 2), (Q(0, 0) - Q(1, 1)) / 4, 1e-8);
}

TEST(AnalysisPlyStiffness, MatchesTheStrainTransformationAtAnyAngle) {
  AnalysisPly ply("A1");
  ply.material(t300_914c());
  const Matrix3 Q = ply.eval_material_stiffness_matrix(0.0);
  // Negative angles and angles beyond 90 degrees reveal sign errors in the shear coupling terms,
  // which 0 and 90 degrees would hide because those terms vanish there.
  for (const double degrees : {-60.0, -15.0, 30.0, 45.0, 75.0, 120.0, 200.0}) {
    SCOPED_TRACE(degrees);
    const double theta = degrees * M_PI / 180.0;
    const Matrix3 expected = rotated_by_strain_transformation(Q, theta);
    const Matrix3 actual = ply.eval_material_stiffness_matrix(theta);
    // Stiffnesses are of the order of 10^5, so the bound is taken relative to the norm of Q.
    EXPECT_LT((actual - expected).norm(), 1e-8 * Q.norm());
    EXPECT_LT((actual - actual.transpose()).norm(), 1e-9 * Q.norm());
  }
}

TEST(AnalysisPlyStiffness, IsotropicPlyIsTheSameAtEveryAngle) {
  AnalysisPly ply("A1");
  auto aluminium = boost::make_shared<OrthotropicMaterial>("Al");
  aluminium->ply_type(OrthotropicMaterial::PlyTypes::ISOTROPIC);
  // Only E1 = 70000 and nu12 = 0.3 are given. For an isotropic ply the rest must be derived: the
  // normal term is E / (1 - 0.09) and the shear term E / (2 * 1.3), about 26923, although G12 is
  // zero in the row.
  aluminium->create_property_set(OrthotropicMaterial::PropertyType::ENGINEERING_CONSTANTS)
      .set_const({70000.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.3, 0.0, 0.0});
  ply.material(aluminium);
  const Matrix3 Q = ply.eval_material_stiffness_matrix(0.0);
  EXPECT_NEAR(Q(0, 0), 70000.0 / 0.91, 1e-6);
  EXPECT_NEAR(Q(2, 2), 70000.0 / 2.6, 1e-6);
  EXPECT_LT((ply.eval_material_stiffness_matrix(0.7) - Q).norm(), 1e-8 * Q.norm());
}

TEST(AnalysisPlyStiffness, LaminateMatricesOfASymmetricCrossPly) {
  AnalysisPly zero("A0"), ninety("A90");
  zero.material(t300_914c());
  ninety.material(t300_914c());
  // [0/90/90/0], plies 0.125 thick: B vanishes, A is the thickness-weighted mean.
  Matrix3 A = Matrix3::Zero(), B = Matrix3::Zero(), D = Matrix3::Zero();
  const double t = 0.125;
  const AnalysisPly* stack[] = {&zero, &ninety, &ninety, &zero};
  const double angles[] = {0.0, M_PI / 2, M_PI / 2, 0.0};
  // Each call adds the ply's share to B and A in place and returns its share of D, which the
  // caller sums. Heights run from -0.25 to 0.25 about the mid-plane.
  for (int k = 0; k < 4; ++k)
    D += stack[k]->eval_a_b_and_d_stiffness_matrix(B, A, angles[k], -0.25 + k * t,
                                                   -0.25 + (k + 1) * t);
  const Matrix3 Q = zero.eval_material_stiffness_matrix(0.0);
  // Each ply's share of B goes with the difference of its squared heights, so the plies below the
  // mid-plane cancel their mirror images above it.
  EXPECT_LT(B.norm(), 1e-9 * Q.norm());
  // Each direction has two plies of 0.125, hence 0.25 of thickness.
  EXPECT_NEAR(A(0, 0), 0.25 * (Q(0, 0) + Q(1, 1)), 1e-8);
  // Outer plies from 0.125 to 0.25 carry 7/8 of the bending stiffness.
  EXPECT_NEAR(D(0, 0), 2.0 * (Q(0, 0) * (0.25 * 0.25 * 0.25 - t * t * t) + Q(1, 1) * t * t * t) / 3.0,
              1e-8);
}

TEST(AnalysisPlyStiffness, RefusesAPlyWithoutMaterialData) {
  AnalysisPly ply("A7");
  try {
    ply.eval_material_stiffness_matrix(0.0);
    FAIL();
  } catch (const orvo::runtime_error& e) {
    // The message must name the ply, so that the one lacking a material can be found in a layup.
    EXPECT_NE(std::string(e.what()).find("A7"), std::string::npos);
  }
  // A material without engineering constants is refused as well, just like no material at all.
  ply.material(boost::make_shared<OrthotropicMaterial>("Bare"));
  EXPECT_THROW(ply.eval_material_stiffness_matrix(0.0), orvo::runtime_error);
}

}  // namespace
