/*
 * Checks small dense linear algebra routines and the engineering constants of a face sheet against
 * hand-worked or fixture values. The LU tests fill a matrix, factor it in place with a pivot
 * record, then inspect the return code and pivots or hand both to the substitution, so factoring
 * has to come first. The face sheet tests stack plies around a core and ask for the constants of
 * one side. Singular or empty input shows up as a code, a false return or non-finite numbers, not
 * as an exception.
 */
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cmath>
#include <limits>

#include "tamrel/src/csm/dense_linear_algebra.hpp"
#include "tamrel/src/csm/face_sheet_constants.hpp"
#include "tests/fixtures/material_builders.hpp"

namespace {

using namespace tamrel::csm;
using orvo::linalg::Matrix3;

// Fills the matrix row by row, so a literal reads as it would on paper. The list must hold nine
// values, because the iterator is not compared with the end.
Matrix3 rows(std::initializer_list<double> v) {
  Matrix3 m;
  auto it = v.begin();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m(r, c) = *it++;
  return m;
}

TEST(QuadraticRoots, Table) {
  // Coefficients of p*x^2 + q*x + r and the expected pair. The order matches (-q + sqrt(q^2 -
  // 4pr)) / 2p coming first: for (-1, 0, 4) that is 4 / -2 = -2, so a negative p puts the smaller
  // root first. Roots that do not exist are reported as 0.
  struct Row {
    double p, q, r, x1, x2;
  };
  const Row table[] = {
      {0, 2, -1, 0.5, 0},     // linear
      {1, 0, -4, 2, -2},      // two roots, larger first for p > 0
      {1, 0, 4, 0, 0},        // negative discriminant
      {1e-12, 2, -1, 0, 0},   // |p| exactly 1e-12 falls through both branches
      {1e-13, 2, -1, 0.5, 0}, // negligible p: linear
      {0, 0, 3, 0, 0},        // nothing to solve
      {-1, 0, 4, -2, 2},
  };
  for (const auto& t : table) {
    SCOPED_TRACE(testing::Message() << t.p << " " << t.q << " " << t.r);
    const auto [x1, x2] = quadratic_roots(t.p, t.q, t.r);
    EXPECT_DOUBLE_EQ(x1, t.x1);
    EXPECT_DOUBLE_EQ(x2, t.x2);
  }
}

TEST(LuDecompose, PivotRecordAndZeroPivots) {
  DenseMatrix diag(3, 3);
  // The off-diagonal entries are not written, so the expected pivots rely on a new matrix starting
  // at zero.
  diag(0, 0) = 2;
  diag(1, 1) = 4;
  diag(2, 2) = 8;
  std::vector<std::int32_t> pivots;
  EXPECT_EQ(lu_decompose(diag, pivots), 0);
  // Pivot rows are recorded counting from 1; each column keeping its own row gives 1, 2, 3.
  EXPECT_EQ(pivots, (std::vector<std::int32_t>{1, 2, 3}));

  // The fill value -7 makes it visible whether the output was written: replaced on success here,
  // kept on failure below.
  Matrix3 inverse = Matrix3::Constant(-7);
  EXPECT_TRUE(invert_3x3_lu(rows({2, 0, 0, 0, 4, 0, 0, 0, 8}), inverse));
  EXPECT_TRUE(inverse.isApprox(rows({0.5, 0, 0, 0, 0.25, 0, 0, 0, 0.125})));

  // A zero first column stops at column 1; the output stays untouched.
  DenseMatrix zero_col(3, 3);
  zero_col(0, 1) = 1;
  zero_col(1, 2) = 1;
  zero_col(2, 1) = 3;
  EXPECT_EQ(lu_decompose(zero_col, pivots), 1);
  Matrix3 untouched = Matrix3::Constant(-7);
  EXPECT_FALSE(invert_3x3_lu(rows({0, 1, 0, 0, 0, 1, 0, 3, 0}), untouched));
  EXPECT_EQ(untouched, Matrix3::Constant(-7));

  // Column 2 has only zeros below the first pivot row.
  DenseMatrix second(3, 3);
  // Column 2 is twice column 1. With 3 as the first pivot, elimination leaves 2 - 6/3 = 0 and 4 -
  // 2*6/3 = 0, so column 2 has no pivot and the code is 2.
  const Matrix3 s = rows({1, 2, 3, 2, 4, 5, 3, 6, 7});
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) second(r, c) = s(r, c);
  EXPECT_EQ(lu_decompose(second, pivots), 2);

  // Singular only in the last diagonal element: passes, with non-finite entries.
  Matrix3 last;
  // A true return therefore does not promise finite entries; a caller that needs them has to test
  // the result itself.
  EXPECT_TRUE(invert_3x3_lu(rows({1, 0, 0, 0, 1, 0, 0, 0, 0}), last));
  EXPECT_FALSE(last.allFinite());
}

TEST(LuDecompose, FirstOfEqualPivotsWins) {
  DenseMatrix a(3, 3);
  // The first column is 1, -3, 3: pivots are compared by magnitude, and a later equal one must not
  // displace the earlier.
  const Matrix3 s = rows({1, 1, 0, -3, 2, 1, 3, 5, 2});
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) a(r, c) = s(r, c);
  std::vector<std::int32_t> pivots;
  ASSERT_EQ(lu_decompose(a, pivots), 0);
  EXPECT_EQ(pivots[0], 2);  // rows 2 and 3 tie at |3|: row 2 is taken
}

TEST(InvertLu, ProductIsIdentity) {
  // The second matrix starts with a zero, so it can be inverted only after a row exchange; the
  // third mixes magnitudes from 1e-3 to 5e3.
  const Matrix3 table[] = {
      rows({4, 1, 2, 1, 3, 0, 2, 0, 5}),
      rows({0, 1, 2, 1, 0, 3, 4, -3, 8}),
      rows({1e-3, 2, 3, 4, 5e3, 6, 7, 8, 9}),
      rows({181000, 2900, 0, 2900, 10300, 0, 0, 0, 7170}),
  };
  for (const auto& m : table) {
    Matrix3 inverse;
    ASSERT_TRUE(invert_3x3_lu(m, inverse));
    EXPECT_TRUE((m * inverse).isApprox(Matrix3::Identity(), 1e-10)) << m;
  }
}

TEST(InvertLu, SolvesThroughSubstitution) {
  DenseMatrix a(3, 3);
  const Matrix3 s = rows({2, 1, 1, 4, -6, 0, -2, 7, 2});
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) a(r, c) = s(r, c);
  std::vector<std::int32_t> pivots;
  ASSERT_EQ(lu_decompose(a, pivots), 0);
  std::vector<double> x;
  // Here a already holds the factors, not the system, and must be paired with the pivots of the
  // same call. The vector x goes in empty and is sized by the substitution.
  lu_substitute(a, pivots, {5, -2, 9}, x);  // textbook system with solution (1, 1, 2)
  EXPECT_NEAR(x[0], 1, 1e-12);
  EXPECT_NEAR(x[1], 1, 1e-12);
  EXPECT_NEAR(x[2], 2, 1e-12);
}

TEST(PrincipalValues, DescendingOrder) {
  Eigen::Matrix2d m2;
  m2 << 1, 0, 0, 3;
  const auto p2 = principal_values_2d(m2);
  EXPECT_DOUBLE_EQ(p2[0], 3);
  EXPECT_DOUBLE_EQ(p2[1], 1);
  // The upper 2x2 block has the values 2 + 1 and 2 - 1, and the separate 5 has to be sorted in
  // front of them.
  const auto p3 = principal_values_3d(rows({2, 1, 0, 1, 2, 0, 0, 0, 5}));
  EXPECT_NEAR(p3[0], 5, 1e-12);
  EXPECT_NEAR(p3[1], 3, 1e-12);
  EXPECT_NEAR(p3[2], 1, 1e-12);
  // Only the lower triangle is read.
  const auto lower = principal_values_3d(rows({2, 99, 99, 1, 2, 99, 0, 0, 5}));
  EXPECT_TRUE(lower.isApprox(p3));
}

TEST(DenseMatrix, ViewsShareStorage) {
  DenseMatrix a(3, 3);
  // Ranges exclude their end: 1 to 3 covers indices 1 and 2, so v(0, 0) is a(1, 1) and the view
  // has two rows.
  DenseMatrix v = a.view(1, 3, 1, 3);
  v(0, 0) = 4;
  v(1, 1) = 9;
  EXPECT_EQ(a(1, 1), 4);
  EXPECT_EQ(a(2, 2), 9);
  EXPECT_EQ(v.rows(), 2);
}

}  // namespace

namespace {

using namespace tamrel::csm;

// Two parallel lists: entry i of both describes the same ply, and adding through one method keeps
// their lengths equal.
struct FaceSheet {
  std::vector<boost::shared_ptr<AnalysisPly>> plies;
  std::vector<boost::shared_ptr<ElemWisePlyProperty>> properties;
  void add(const boost::shared_ptr<OrthotropicMaterial>& m, double angle, double thickness) {
    auto ply = boost::make_shared<AnalysisPly>();
    ply->material(m);
    plies.push_back(ply);
    properties.push_back(
        boost::make_shared<ElemWisePlyProperty>(angle, 0.0, 90.0, thickness, 1.0, true, 0));
  }
};

struct NoCriterion {};

TEST(FaceSheetConstants, SinglePlies) {
  const auto d = kest::fixtures::t300_5208_data();
  // Reciprocity of an orthotropic ply, nu21 / e2 = nu12 / e1, gives the second Poisson ratio.
  const double nu21 = d.nu12 * d.e2 / d.e1;
  struct Row {
    const char* what;
    boost::shared_ptr<OrthotropicMaterial> material;
    // The ply angle is in degrees but the direction is in radians, hence the division by 57.29...
    // in the last row.
    double ply_angle, direction;
    double e1, e2, nu12, nu21;
  };
  const double e = 70000.0, nu = 0.3;
  const Row rows[] = {
      {"isotropic", kest::fixtures::isotropic_metal(), 0.0, 0.0, e, e, nu, nu},
      {"isotropic, any direction", kest::fixtures::isotropic_metal(), 35.0, 1.1, e, e, nu, nu},
      {"UD at 0", kest::fixtures::t300_5208(), 0.0, 0.0, d.e1, d.e2, d.nu12, nu21},
      {"UD at 90", kest::fixtures::t300_5208(), 90.0, 0.0, d.e2, d.e1, nu21, d.nu12},
      {"UD along the direction", kest::fixtures::t300_5208(), 30.0, 30.0 / 57.29577951308232,
       d.e1, d.e2, d.nu12, nu21},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // The face sheet below a core at index 1, and the one above a core at 0.
    for (bool bottom : {true, false}) {
      FaceSheet f;
      if (bottom) {
        f.add(r.material, r.ply_angle, 0.4);
        f.add(kest::fixtures::honeycomb_core(), 0.0, 10.0);
      } else {
        f.add(kest::fixtures::honeycomb_core(), 0.0, 10.0);
        f.add(r.material, r.ply_angle, 0.4);
      }
      double e1 = 0, e2 = 0, nu12 = 0, n21 = 0;
      // The index names the core. With the bottom flag set the plies before it are used, otherwise
      // those after it, so both stacks must give the same constants.
      face_sheet_engineering_constants(NoCriterion{}, r.direction, f.plies, f.properties, bottom ? 1 : 0,
                                       bottom, e1, e2, nu12, n21);
      EXPECT_NEAR(e1, r.e1, 1e-9 * r.e1);
      EXPECT_NEAR(e2, r.e2, 1e-9 * r.e2);
      EXPECT_NEAR(nu12, r.nu12, 1e-9);
      EXPECT_NEAR(n21, r.nu21, 1e-9);
    }
  }
}

TEST(FaceSheetConstants, NoFaceSheetPlyGivesNonFiniteConstants) {
  FaceSheet f;
  f.add(kest::fixtures::honeycomb_core(), 0.0, 10.0);
  f.add(kest::fixtures::t300_5208(), 0.0, 0.4);
  double e1 = 0, e2 = 0, nu12 = 0, nu21 = 0;
  // No ply lies before index 0, so the sheet is empty; this yields infinite moduli and undefined
  // ratios without an error.
  face_sheet_engineering_constants(NoCriterion{}, 0.0, f.plies, f.properties, 0, true, e1, e2, nu12,
                                   nu21);
  EXPECT_TRUE(std::isinf(e1));
  EXPECT_TRUE(std::isinf(e2));
  EXPECT_TRUE(std::isnan(nu12));
  EXPECT_TRUE(std::isnan(nu21));
  // The top sheet of the same laminate is the UD ply.
  face_sheet_engineering_constants(NoCriterion{}, 0.0, f.plies, f.properties, 0, false, e1, e2,
                                   nu12, nu21);
  EXPECT_NEAR(e1, 181000.0, 1e-6);
}

}  // namespace
