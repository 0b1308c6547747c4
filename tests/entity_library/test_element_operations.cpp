// Result operations of the element classes: strains from nodal values,
// stresses, principal and equivalent values, interlaminar stresses.

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <cmath>
#include <vector>

#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/elements.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/postprocessing_temperatures.hpp"
#include "tamrel/src/csm/layered_helpers.hpp"
#include "tests/fixtures/material_builders.hpp"
#include "tests/fixtures/mesh_builders.hpp"
#include "tests/support/thrown_text.hpp"

namespace {

using namespace tamrel::csm;
using orvo::linalg::Vector3;
using orvo::linalg::Vector6;

constexpr double pi = 3.14159265358979323846;

// The two lists run in parallel: entry i of each describes the same ply, with the material in one
// and the angle and thickness in the other. Plies must go in through add, bottom ply first, or the
// lists lose step.
struct Stack {
  AnalysisPlies plies;
  PlyProperties properties;
  // The ply index is the size of the list before the push, so the first ply gets 0. The
  // corrections 0 and 90 mean no draping shear, which leaves the given angle as the fibre angle.
  void add(const boost::shared_ptr<OrthotropicMaterial>& material, double angle, double t) {
    auto ply = boost::make_shared<AnalysisPly>();
    ply->material(material);
    plies.push_back(ply);
    properties.push_back(boost::make_shared<ElemWisePlyProperty>(
        angle, 0.0, 90.0, t, 1.0, true, static_cast<std::uint32_t>(properties.size())));
  }
};

std::vector<Vector3> coordinates(entity_base::id_type type) {
  return kest::fixtures::reference_coordinates(type);
}

/// Shell nodal values (6 per node) from a displacement and a rotation field.
template <typename U, typename R>
std::vector<double> shell_values(const std::vector<Vector3>& x, U u, R theta) {
  // Values are laid out node by node in the order of x, the three displacements before the three
  // rotations; four nodes give 24 values.
  std::vector<double> v;
  for (const auto& p : x) {
    const Vector3 a = u(p), b = theta(p);
    v.insert(v.end(), {a[0], a[1], a[2], b[0], b[1], b[2]});
  }
  return v;
}

TEST(ElementOperations, ShellMembraneStrainTurnsIntoPlyAxes) {
  const LayeredShell4N shell;
  const auto x = coordinates(entity_base::LAYERED_SHELL4N);
  Stack stack;
  stack.add(kest::fixtures::t300_5208(), 0.0, 0.1);
  stack.add(kest::fixtures::t300_5208(), 45.0, 0.1);
  const double e0 = 1e-3;
  // Only u_x = e0 x is non-zero and the rotations vanish, so the strain is the same at every
  // height and point of the stack.
  const auto values = shell_values(
      x, [&](const Vector3& p) { return Vector3(e0 * p[0], 0.0, 0.0); },
      [](const Vector3&) { return Vector3::Zero(); });
  LayerTensors strains;
  shell.eval_layer_strains(x, values, stack.plies, stack.properties, strains);
  ASSERT_EQ(strains.size(), 2u);
  ASSERT_EQ(strains[0].size(), 12u);  // 3 positions x 4 points
  for (const auto& e : strains[0]) {
    EXPECT_NEAR(e[0], e0, 1e-15);
    EXPECT_NEAR(e[1], 0.0, 1e-15);
  }
  // Turning exx = e0 by 45 degrees gives c² e0 = s² e0 = e0 / 2 for the two direct strains and -2
  // s c e0 = -e0 for the shear. The factor 2 is there because component 3 holds the engineering
  // shear, not the tensor one.
  for (const auto& e : strains[1]) {
    EXPECT_NEAR(e[0], 0.5 * e0, 1e-15);
    EXPECT_NEAR(e[1], 0.5 * e0, 1e-15);
    EXPECT_NEAR(e[3], -e0, 1e-15);
  }
  // A rigid translation strains nothing.
  const auto rigid = shell_values(
      x, [](const Vector3&) { return Vector3(0.3, -0.2, 0.7); },
      [](const Vector3&) { return Vector3::Zero(); });
  // The output still holds the strains of the first call, so the zeros below also show that old
  // contents are replaced and not added to.
  shell.eval_layer_strains(x, rigid, stack.plies, stack.properties, strains);
  for (const auto& layer : strains)
    for (const auto& e : layer) EXPECT_NEAR(e.norm(), 0.0, 1e-15);
}

TEST(ElementOperations, ShellBendingStrainGrowsWithHeight) {
  // theta_y = k x bends the shell about y: exx = z k through the stack.
  const LayeredShell4N shell;
  const auto x = coordinates(entity_base::LAYERED_SHELL4N);
  Stack stack;
  for (int i = 0; i < 2; ++i) stack.add(kest::fixtures::t300_5208(), 0.0, 0.5);
  const double k = 0.01;
  // The deflection -k x² / 2 has the slope -k x, which cancels theta_y = k x in the transverse
  // shear. What remains is pure bending.
  const auto values = shell_values(
      x, [&](const Vector3& p) { return Vector3(0.0, 0.0, -0.5 * k * p[0] * p[0]); },
      [&](const Vector3& p) { return Vector3(0.0, k * p[0], 0.0); });
  LayerTensors strains;
  shell.eval_layer_strains(x, values, stack.plies, stack.properties, strains);
  // Two plies of 0.5 make a stack of height 1 centred on the reference surface. Each row gives the
  // bottom, middle and top of one ply, and z = 0 appears in both because the plies meet there.
  const double z[2][3] = {{-0.5, -0.25, 0.0}, {0.0, 0.25, 0.5}};
  for (int i = 0; i < 2; ++i)
    for (int station = 0; station < 3; ++station)
      for (int p = 0; p < 4; ++p) {
        // A layer's tensors are ordered station by station with the in-plane points inside:
        // station 2, point 1 is entry 2 * 4 + 1 = 9.
        const Vector6& e = strains[i][station * 4 + p];
        EXPECT_NEAR(e[0], z[i][station] * k, 1e-15);
        EXPECT_NEAR(e[1], 0.0, 1e-15);
      }
}

TEST(ElementOperations, NonLinearStrainsEqualLinearWithoutDeflection) {
  const LayeredShell4N shell;
  const auto x = coordinates(entity_base::LAYERED_SHELL4N);
  Stack stack;
  stack.add(kest::fixtures::t300_5208(), 30.0, 0.2);
  auto u = [](const Vector3& p) { return Vector3(1e-3 * p[0] + 2e-4 * p[1], -5e-4 * p[1], 0.0); };
  auto theta = [](const Vector3& p) { return Vector3(0.01 * p[1], 0.02 * p[0], 0.0); };
  LayerTensors linear, nonlinear;
  shell.eval_layer_strains(x, shell_values(x, u, theta), stack.plies, stack.properties, linear);
  shell.eval_nonlinear_layer_strains(x, shell_values(x, u, theta), stack.plies, stack.properties,
                                     nonlinear);
  // Exact equality holds because the deflection is zero. The in-plane gradients, up to 1e-3, add
  // no quadratic term either: their squares would show here as a difference near 1e-6.
  EXPECT_EQ(linear, nonlinear);

  // A deflection w = a x adds 1/2 a^2 to exx.
  const double a = 0.01;
  auto tilt = [&](const Vector3& p) { return Vector3(0.0, 0.0, a * p[0]); };
  // theta_y = -a cancels the slope a of the deflection, so this is a tilt without transverse shear
  // and the linear strains gain nothing from it.
  auto tilt_theta = [&](const Vector3&) { return Vector3(0.0, -a, 0.0); };
  shell.eval_nonlinear_layer_strains(x, shell_values(x, tilt, tilt_theta), stack.plies,
                                     stack.properties, nonlinear);
  shell.eval_layer_strains(x, shell_values(x, tilt, tilt_theta), stack.plies, stack.properties,
                           linear);
  const double c = std::cos(pi / 6), s = std::sin(pi / 6);
  // The extra exx = a² / 2 = 5e-5 is turned into the axes of the 30 degree ply, whose first
  // component takes cos² 30 = 0.75 of it: 3.75e-5.
  EXPECT_NEAR(nonlinear[0][0][0] - linear[0][0][0], c * c * 0.5 * a * a, 1e-15);
}

TEST(ElementOperations, LayeredSolidStrainsFromTheGradient) {
  const LayeredHexa8N solid;
  const auto x = coordinates(entity_base::LAYERED_HEXA8N);
  Stack stack;
  stack.add(kest::fixtures::t300_5208(), 0.0, 0.3);
  stack.add(kest::fixtures::t300_5208(), 90.0, 0.7);
  const double e0 = 2e-3;
  std::vector<double> values;
  // A solid has three values per node and no rotations. This linear field has the constant
  // gradient exx = e0 and ezz = e0 / 2.
  for (const auto& p : x) values.insert(values.end(), {e0 * p[0], 0.0, 0.5 * e0 * p[2]});
  LayerTensors strains;
  solid.eval_layer_strains(x, values, stack.plies, stack.properties, strains);
  // A layer of this solid holds two stations of four points, where the shells above hold three
  // stations.
  ASSERT_EQ(strains[1].size(), 8u);
  for (const auto& e : strains[0]) {
    EXPECT_NEAR(e[0], e0, 1e-14);
    EXPECT_NEAR(e[2], 0.5 * e0, 1e-14);
  }
  // In the 90 degree ply the fibre lies along y, so the strain along x moves from component 0 to
  // component 1.
  for (const auto& e : strains[1]) {
    EXPECT_NEAR(e[0], 0.0, 1e-14);
    EXPECT_NEAR(e[1], e0, 1e-14);
  }
}

TEST(ElementOperations, StressOfAZeroDegreePly) {
  const LayeredShell4N shell;
  const auto material = kest::fixtures::t300_5208();
  const auto data = kest::fixtures::t300_5208_data();
  Stack stack;
  stack.add(material, 0.0, 0.2);
  // The strain is given directly in ply axes, with the transverse strain held at zero; that
  // restraint brings in the Poisson term of the expected stress.
  Vector6 e = Vector6::Zero();
  e[0] = 1e-3;
  const LayerTensors strains{std::vector<Vector6>(12, e)};
  LayerTensors stresses;
  shell.eval_layer_stresses(strains, stack.plies, {}, stresses);
  // Reciprocity, nu12 / E1 = nu21 / E2, gives the minor ratio. The plane stress stiffness along
  // the fibre is then E1 / (1 - nu12 nu21), not plain E1.
  const double nu21 = data.nu12 * data.e2 / data.e1;
  EXPECT_NEAR(stresses[0][5][0], data.e1 * 1e-3 / (1.0 - data.nu12 * nu21), 1e-9);
  EXPECT_NEAR(stresses[0][5][2], 0.0, 1e-15);
}

TEST(ElementOperations, KindsWithoutTheOperationRaise) {
  const Hexa8N hexa;
  const auto x = coordinates(entity_base::HEXA8N);
  LayerTensors out;
  // The message names the concrete class, so a caller that mixes element kinds can see which one
  // was refused.
  EXPECT_EQ(kest::test_support::thrown_text<std::exception>(
                [&] { hexa.eval_layer_strains(x, std::vector<double>(24), {}, {}, out); }),
            "Element operation not available for Hexa8N.");
  const LayeredHexa8N solid;
  // A layered solid does have the linear operation, as used above; only the non-linear one raises.
  EXPECT_EQ(kest::test_support::thrown_text<std::exception>([&] {
              solid.eval_nonlinear_layer_strains(coordinates(entity_base::LAYERED_HEXA8N),
                                                 std::vector<double>(24), {}, {}, out);
            }),
            "Element operation not available for LayeredHexa8N.");
}

TEST(ElementOperations, PrincipalValuesHalveStrainShearsOnly) {
  Vector6 uniaxial = Vector6::Zero(), shear = Vector6::Zero();
  uniaxial[0] = 3e-3;
  shear[3] = 2e-3;
  LayerPrincipalValues p;
  Element::eval_principal_strains({{uniaxial, shear}}, p);
  // Strain component 3 is an engineering shear: 2e-3 counts as a tensor shear of 1e-3, giving
  // principal values of plus and minus 1e-3. Results are sorted from largest to smallest.
  EXPECT_NEAR((p[0][0] - Vector3(3e-3, 0, 0)).norm(), 0.0, 1e-18);
  EXPECT_NEAR((p[0][1] - Vector3(1e-3, 0, -1e-3)).norm(), 0.0, 1e-18);
  // The same numbers scaled to 3 and 2 are now stresses. Shear stress is not halved, so pure shear
  // of 2 gives 2, 0, -2.
  Element::eval_principal_stresses({{uniaxial * 1000.0, shear * 1000.0}}, p);
  EXPECT_NEAR((p[0][0] - Vector3(3, 0, 0)).norm(), 0.0, 1e-14);
  EXPECT_NEAR((p[0][1] - Vector3(2, 0, -2)).norm(), 0.0, 1e-14);

  LayerScalars vm;
  Element::eval_von_mises_stresses({{uniaxial * 1000.0, shear * 1000.0}}, vm);
  EXPECT_NEAR(vm[0][0], 3.0, 1e-14);
  // In pure shear the equivalent stress is sqrt(3) times the shear, here about 3.46; in uniaxial
  // stress it equals the stress itself.
  EXPECT_NEAR(vm[0][1], std::sqrt(3.0) * 2.0, 1e-14);
}

TEST(ElementOperations, ElasticVonMisesStrainOfUniaxialStrain) {
  auto data = kest::fixtures::t300_5208_data();
  data.nu12 = 0.5;
  const auto material = kest::fixtures::make_material(data);
  LayerScalars out;
  Element::eval_elastic_von_mises_strains({{Vector3(-4e-3, 0, 0)}}, {material.get()}, out);
  // The equivalent of the three principal strains is 4e-3, divided by 1 + nu = 1.5 to give about
  // 2.67e-3. The input is compressive, but the result is positive.
  EXPECT_NEAR(out[0][0], 4e-3 / 1.5, 1e-15);
}

TEST(ElementOperations, ShellInterlaminarShearFromTransverseShearForces) {
  const LayeredShell4N shell;
  const auto material = kest::fixtures::t300_5208();
  const auto data = kest::fixtures::t300_5208_data();
  Stack stack;
  stack.add(material, 0.0, 0.25);
  stack.add(material, 90.0, 0.25);
  // gamma_13 in the 0 degree ply, gamma_23 of the 90 degree ply: both
  // shear the element in x-z.
  Vector6 e0 = Vector6::Zero(), e90 = Vector6::Zero();
  // Component 5 is gamma_13 and component 4 is gamma_23. In the 90 degree ply the second axis
  // points along -x, so -1e-3 there is the same +1e-3 in x-z as in the first ply.
  e0[5] = 1e-3;
  e90[4] = -1e-3;
  const LayerTensors strains{std::vector<Vector6>(12, e0), std::vector<Vector6>(12, e90)};
  // Filling the output with 7 beforehand makes it visible which components the call writes and
  // which it leaves alone.
  LayerTensors stresses(2, std::vector<Vector6>(12, Vector6::Constant(7.0)));
  shell.eval_interlaminar_shear_stresses(strains, stack.plies, stack.properties, {}, stresses);

  // The shear force per width sums thickness times modulus times strain over the plies; the 90
  // degree ply contributes with G23 because its fibres run across x.
  const double qx = 0.25 * data.g31 * 1e-3 + 0.25 * data.g23 * 1e-3;
  LayerTensors direct(2, std::vector<Vector6>(12, Vector6::Constant(7.0)));
  // The helper starts from the force itself, with 3 stations and 4 points. Agreement with it shows
  // that the element method recovers the same qx from the strains and finds no force along y.
  detail::interlaminar_shear_stresses(qx, 0.0, stack.plies, stack.properties, 3, 4,
                                      entity_base::NO_OFFSET, 0.0, direct);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 12; ++j) EXPECT_NEAR((stresses[i][j] - direct[i][j]).norm(), 0.0, 1e-12);
  EXPECT_DOUBLE_EQ(stresses[0][0][0], 7.0);
  // Entry 11 is the top station of the lower ply, at its last point. That is the interface inside
  // the stack, where the shear must not vanish.
  EXPECT_GT(std::abs(stresses[0][11][5]), 0.0);
}

// A 4-node shell on a cylinder of radius R around the y axis, its four
// neighbours' centres and normals on the same cylinder.
struct CylinderPatch {
  // h is both the side of the square patch and the distance to the neighbours' centres; it is
  // small against the radius.
  double r, h = 0.1;
  std::vector<Vector3> nodes;
  std::vector<LayeredShell::EdgeNeighbour> records;
  explicit CylinderPatch(double radius) : r(radius) {
    // s is the arc length around the cylinder, so s / r is the angle. Subtracting r puts the crest
    // at the origin.
    auto at = [&](double s, double y) {
      return Vector3(r * std::sin(s / r), y, r * std::cos(s / r) - r);
    };
    auto normal = [&](double s) { return Vector3(std::sin(s / r), 0.0, std::cos(s / r)); };
    nodes = {at(-h / 2, -h / 2), at(h / 2, -h / 2), at(h / 2, h / 2), at(-h / 2, h / 2)};
    // The records follow the element's edges 0-1, 1-2, 2-3 and 3-0, so the first neighbour lies at
    // y = -h. Each one sits a full side h from the patch centre.
    for (const auto& [s, y] : std::vector<std::pair<double, double>>{{0, -h}, {h, 0}, {0, h}, {-h, 0}})
      records.push_back({true, normal(s), at(s, y)});
  }
};

TEST(ElementOperations, CurvatureOfACylinderFromItsNeighbours) {
  const LayeredShell4N shell;
  const CylinderPatch patch(5.0);
  const auto k = shell.curvature(patch.nodes, patch.records);
  // Curvature is the inverse radius, 0.2 here, and is positive for a surface that bends away from
  // its normal. Along y the cylinder is straight, hence the zeros.
  EXPECT_NEAR(k.kxx, 1.0 / 5.0, 1e-12);
  EXPECT_NEAR(k.kyy, 0.0, 1e-12);
  EXPECT_NEAR(k.kxy, 0.0, 1e-12);
  EXPECT_NEAR(k.largest, 1.0 / 5.0, 1e-12);
  EXPECT_EQ(k.used, 4.0);

  auto one = patch.records;
  // Record 0 alone stays marked as found. The curvature then falls back to zero instead of being
  // estimated from one side, while used still reports the single record.
  for (std::size_t i = 1; i < one.size(); ++i) one[i].found = false;
  const auto none = shell.curvature(patch.nodes, one);
  EXPECT_EQ(none.kxx, 0.0);
  EXPECT_EQ(none.largest, 0.0);
  EXPECT_EQ(none.used, 1.0);
}

TEST(ElementOperations, QuadraticShellMeasuresItsOwnCurvature) {
  const LayeredShell8N shell;
  const double r = 4.0, h = 0.2;
  auto at = [&](double s, double y) {
    return Vector3(r * std::sin(s / r), y, r * std::cos(s / r) - r);
  };
  // Corners, then mid-sides 0-1, 1-2, 2-3, 3-0.
  const std::vector<Vector3> nodes = {at(-h / 2, -h / 2), at(h / 2, -h / 2), at(h / 2, h / 2),
                                      at(-h / 2, h / 2),  at(0, -h / 2),     at(h / 2, 0),
                                      at(0, h / 2),       at(-h / 2, 0)};
  EXPECT_TRUE(shell.needs_no_neighbour_records());
  // The mid-side nodes lie on the arc, so the element's own shape carries the curvature and an
  // empty record list is enough.
  const auto k = shell.curvature(nodes, {});
  // A quadratic edge only approximates the arc, hence a far wider tolerance than in the neighbour
  // test.
  EXPECT_NEAR(k.kxx, 1.0 / r, 1e-3);
  EXPECT_NEAR(k.kyy, 0.0, 1e-9);
}

TEST(ElementOperations, InterlaminarNormalStressOfACurvedStripInBending) {
  // One isotropic ply of thickness t on a strip of radius R, bending moment
  // M per width: sx = 12 M z / t^3, and at mid-thickness
  // s3 = -int_{-t/2}^{0} sx / R dz = 3 M / (2 R t).
  const LayeredShell4N shell;
  const double t = 0.4, radius = 20.0;
  Stack stack;
  stack.add(kest::fixtures::isotropic_metal(), 0.0, t);
  LayeredShell::Curvature k;
  k.kxx = 1.0 / radius;
  k.largest = 1.0 / radius;
  // For M = 50 the stress at mid-thickness is 150 / (2 * 20 * 0.4) = 9.375. Reversing the moment
  // must reverse the sign and nothing else.
  for (const double m : {50.0, -50.0}) {
    const double z[3] = {-t / 2, 0.0, t / 2};
    LayerTensors stresses(1, std::vector<Vector6>(12, Vector6::Zero()));
    // The bending stress is odd in z, from -1875 at the bottom to 1875 at the top for M = 50, so
    // its integral over the thickness is zero.
    for (int station = 0; station < 3; ++station)
      for (int p = 0; p < 4; ++p) stresses[0][station * 4 + p][0] = 12.0 * m * z[station] / (t * t * t);
    // The array is both input and output: the in-plane stress in component 0 is read, and the
    // normal stress goes into component 2 of the same tensors.
    EXPECT_TRUE(shell.eval_interlaminar_normal_stresses(k, stack.properties, stresses));
    for (int p = 0; p < 4; ++p) {
      EXPECT_NEAR(stresses[0][4 + p][2], 3.0 * m / (2.0 * radius * t), 1e-10);
      EXPECT_NEAR(stresses[0][p][2], 0.0, 1e-12);
      EXPECT_NEAR(stresses[0][8 + p][2], 0.0, 1e-10);  // no net normal force
    }
  }
  // Too thick for its curvature: s3 = 0 and false.
  k.largest = 0.3;
  // Thickness times largest curvature is now 0.4 * 0.3 = 0.12, against 0.02 before. The fill of 1
  // tells a zero that was written from one that was there already, and shows that component 0 is
  // kept on refusal.
  LayerTensors stresses(1, std::vector<Vector6>(12, Vector6::Constant(1.0)));
  EXPECT_FALSE(shell.eval_interlaminar_normal_stresses(k, stack.properties, stresses));
  for (const auto& s : stresses[0]) {
    EXPECT_EQ(s[2], 0.0);
    EXPECT_EQ(s[0], 1.0);
  }
}

TEST(ElementOperations, ShellCornerTemperaturesAreInterpolatedAtThePoints) {
  // Corner a at station s holds 10 s + a.
  auto corner_row = [](unsigned corners) {
    // For three corners the row reads 0, 1, 2, 10, 11, 12, 20, 21, 22.
    std::vector<double> row;
    for (unsigned station = 0; station < 3; ++station)
      for (unsigned a = 0; a < corners; ++a) row.push_back(10.0 * station + a);
    return row;
  };
  const LayeredShell3N triangle;
  // Nine values on a triangle are three stations of three corners and get interpolated. The other
  // two rows do not have that length and pass through unchanged.
  const auto t3 = postprocessing::temperatures_at_ip({corner_row(3), {5.0}, {1.0, 2.0, 3.0}}, triangle);
  ASSERT_EQ(t3[0].size(), 3u);
  for (unsigned station = 0; station < 3; ++station)
    EXPECT_NEAR(t3[0][station], 10.0 * station + 1.0, 1e-12);  // the centroid: mean of 0, 1, 2
  EXPECT_EQ(t3[1], std::vector<double>{5.0});
  EXPECT_EQ(t3[2], (std::vector<double>{1.0, 2.0, 3.0}));

  const LayeredShell4NQM6 qm6;
  const auto t4 = postprocessing::temperatures_at_ip({corner_row(4)}, qm6);
  // This element has five points per station, so 12 values cannot be one per point and are taken
  // as 3 x 4 corner values, giving 15 results.
  ASSERT_EQ(t4[0].size(), 15u);
  const double g = 1.0 / std::sqrt(3.0);
  for (unsigned station = 0; station < 3; ++station) {
    EXPECT_NEAR(t4[0][station * 5 + 4], 10.0 * station + 1.5, 1e-12);  // the centre
    // The first Gauss point (-g, -g): weights of corners 0..3.
    const double w0 = (1 + g) * (1 + g) / 4, w1 = (1 - g) * (1 + g) / 4, w2 = (1 - g) * (1 - g) / 4;
    // Corners 1 and 3 share the weight w1, about 0.167, and corner 2 has about 0.045, so the first
    // station gives 4 w1 + 2 w2, about 0.756. The weight of corner 0 drops out because that corner
    // holds 0 plus the station's part.
    EXPECT_NEAR(t4[0][station * 5], 10.0 * station + w1 + 2 * w2 + 3 * w1 + 0 * w0, 1e-12);
  }
  // A 4-node shell's row of 12 is one value per point and stays.
  const LayeredShell4N quad;
  // On this shell 12 fits both readings, three stations of four corners or of four points. The
  // per-point reading wins, so the values must come back exactly.
  EXPECT_EQ(postprocessing::temperatures_at_ip({corner_row(4)}, quad)[0], corner_row(4));
}

TEST(CentroidValues, MeanOfOneStationAndOnlyOfOne) {
  auto mesh = kest::fixtures::reference_element(entity_base::LAYERED_HEXA8N);
  const Element& hexa = *mesh.graph[mesh.elements[0]].get_raw<Element>();
  ASSERT_EQ(hexa.num_int_points(), 4u);
  Vector6 a = Vector6::Zero(), b = Vector6::Zero();
  a[0] = 1.0, a[5] = -2.0, b[0] = 3.0, b[5] = 6.0;
  // Alternating a and b averages component 0 as (1 + 3) / 2 = 2 and component 5 as (-2 + 6) / 2 =
  // 2.
  const std::vector<Vector6> tensors = {a, b, a, b};
  Vector6 mean = Vector6::Zero();
  mean[0] = 2.0, mean[5] = 2.0;
  EXPECT_EQ(hexa.value_at_centroid(std::span<const Vector6>(tensors)), mean);
  const std::vector<Vector3> principal = {Vector3(1, 2, 3), Vector3(3, 2, 1), Vector3(1, 2, 3),
                                          Vector3(3, 2, 1)};
  EXPECT_EQ(hexa.value_at_centroid(std::span<const Vector3>(principal)), Vector3(2, 2, 2));
  // Eight values are two stations of four points. A plain mean would quietly return 6.5 and mix
  // the stations, so the caller has to pass one station at a time.
  const std::vector<double> two_stations = {1, 2, 3, 6, 10, 10, 10, 10};
  EXPECT_EQ(kest::test_support::thrown_text<std::exception>(
                [&] { hexa.value_at_centroid(std::span<const double>(two_stations)); }),
            "Assertion 'values.size() == num_int_points()' failed. value_at_centroid: 8 values for "
            "the 4 in-plane points of LayeredHexa8N.");
}

TEST(CentroidValues, CentroidTemperaturesPerLayerAndOfSolverElements) {
  auto mesh = kest::fixtures::reference_element(entity_base::LAYERED_HEXA8N);
  const auto& hexa = *mesh.graph[mesh.elements[0]].get_raw<LayeredElement>();
  // For a layered element the result keeps one row per layer: 1 and 3 become 2, and an empty row
  // stays empty so that layer positions do not shift. A row need not have as many values as there
  // are points.
  EXPECT_EQ(postprocessing::temperatures_at_centroid({{1, 3}, {}, {7}}, hexa),
            (std::vector<std::vector<double>>{{2}, {}, {7}}));
  auto solver_mesh = kest::fixtures::reference_element(entity_base::HEXA8N);
  const auto& solver = *solver_mesh.graph[solver_mesh.elements[0]].get_raw<NumIntElement>();
  struct Case {
    std::vector<std::vector<double>> rows;
    bool found;
    double t;
  };
  // A solver element yields one flag and one temperature. No rows or no values give false with 0,
  // and of several rows only the first counts: 1 and 3 average to 2, untouched by the 100.
  for (const Case& c : {Case{{}, false, 0}, Case{{{}}, false, 0}, Case{{{5}}, true, 5},
                        Case{{{1, 3}, {100}}, true, 2}}) {
    const auto [found, t] = postprocessing::temperatures_at_centroid(c.rows, solver);
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(t, c.t);
  }
}

}  // namespace

namespace {

TEST(ElementOperations, TriangleSignedAreaFollowsTheTurningSenseInTheXYPlane) {
  const LayeredShell3N triangle(0);
  auto corners = [](std::initializer_list<Vector3> points) {
    NodePointers nodes;
    // Labels simply count up in the order given; the turning sense comes from the order of the
    // points alone.
    std::uint32_t label = 0;
    for (const Vector3& p : points) nodes.push_back(boost::make_shared<Node>(label++, p));
    return nodes;
  };
  // The projection on z = 0 counts: the heights change nothing.
  const NodePointers ccw = corners({Vector3(0, 0, 0), Vector3(2, 0, 1), Vector3(0, 3, -2)});
  const NodePointers cw = corners({Vector3(0, 0, 0), Vector3(0, 3, -2), Vector3(2, 0, 1)});
  // Half the cross product of the projected edges (2, 0) and (0, 3) is 3. Swapping the last two
  // corners reverses the turn and so only the sign.
  EXPECT_DOUBLE_EQ(triangle.signed_area(ccw), 3.0);
  EXPECT_DOUBLE_EQ(triangle.signed_area(cw), -3.0);
  EXPECT_GT(triangle.area(cw), 0.0);  // the unsigned area stays unsigned
}

}  // namespace
