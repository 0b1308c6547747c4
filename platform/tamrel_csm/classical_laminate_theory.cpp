/*
 * Computes the stiffness of a layered plate and the properties derived from it. The private
 * stiffness method integrates the plies through the thickness into an 8x8 matrix: membrane,
 * coupling and bending blocks in the first six rows, transverse shear in the last two. The
 * compliance, normalized, engineering and polar results all start from that matrix, so its checks
 * on offset type, list lengths and singularity guard them too. The material list and the scaled
 * thickness and angle lists must run in parallel, one entry per ply.
 */
#include "tamrel/csm/classical_laminate_theory.hpp"

#include <Eigen/LU>
#include <cmath>
#include <complex>
#include <numeric>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/ply_stiffness.hpp"

namespace tamrel::csm {
namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double deg = pi / 180.0;
/// Transverse-shear correction of a first-order shear deformable plate.
constexpr double shear_factor = 5.0 / 6.0;

using Matrix8 = ClassicalLaminateTheory::Matrix8;

Matrix8 checked_inverse(const Matrix8& m) {
  const Eigen::FullPivLU<Matrix8> lu(m);
  // The finiteness test stands beside the rank test because a matrix with NaN or infinite entries
  // has no meaningful rank.
  if (!lu.isInvertible() || !m.allFinite()) ORVO_RUNTIME_ERROR("Laminate stiffness matrix is singular.");
  return lu.inverse();
}

orvo::linalg::Matrix3 checked_inverse(const orvo::linalg::Matrix3& m) {
  const Eigen::FullPivLU<orvo::linalg::Matrix3> lu(m);
  if (!lu.isInvertible() || !m.allFinite()) ORVO_RUNTIME_ERROR("Laminate stiffness matrix is singular.");
  return lu.inverse();
}

/// Blocks scaled to moduli: A/t, 2B/t^2, 12D/t^3, H/t.
Matrix8 normalized(Matrix8 k, double t) {
  // The factors make a uniform ply centred on z = 0 give its own Q in both blocks. With t = 2, A =
  // 2Q and D = 2Q/3, so A/t = Q and 12D/t^3 = Q. Off centre, D also contains the shift.
  k.block<3, 3>(0, 0) /= t;
  k.block<3, 3>(0, 3) *= 2.0 / (t * t);
  k.block<3, 3>(3, 0) *= 2.0 / (t * t);
  k.block<3, 3>(3, 3) *= 12.0 / (t * t * t);
  k.block<2, 2>(6, 6) /= t;
  return k;
}

/// [T0, T1, R0, R1, Phi0, Phi1] of a plane stiffness L (Voigt, engineering
/// shear), angles in degrees.
std::vector<double> polar(const orvo::linalg::Matrix3& L) {
  const double L11 = L(0, 0), L22 = L(1, 1), L12 = L(0, 1), L66 = L(2, 2), L16 = L(0, 2),
               L26 = L(1, 2);
  const double T0 = (L11 + L22 - 2.0 * L12 + 4.0 * L66) / 8.0;
  const double T1 = (L11 + L22 + 2.0 * L12) / 8.0;
  // The argument of z0 is four times Phi0 and that of z1 twice Phi1, hence the divisions below;
  // Phi0 lies within 45 degrees of zero and Phi1 within 90. An isotropic L, such as L11 = L22 = 4,
  // L12 = 2, L66 = 1, makes both numbers zero and so both moduli and angles zero.
  const std::complex<double> z0(L11 + L22 - 2.0 * L12 - 4.0 * L66, 4.0 * (L16 - L26));
  const std::complex<double> z1(L11 - L22, 2.0 * (L16 + L26));
  return {T0, T1, std::abs(z0) / 8.0, std::abs(z1) / 8.0, std::arg(z0) / 4.0 / deg,
          std::arg(z1) / 2.0 / deg};
}

}  // namespace

void ClassicalLaminateTheory::add_material(const boost::shared_ptr<OrthotropicMaterial>& material) {
  // Refused here because stiffness dereferences each material without a test.
  if (!material) ORVO_RUNTIME_ERROR("ClassicalLaminateTheory::add_material: no material given.");
  materials_.push_back(material);
}

double ClassicalLaminateTheory::total_thickness() const {
  return std::accumulate(ap_scaled_thickness_.begin(), ap_scaled_thickness_.end(), 0.0);
}

Matrix8 ClassicalLaminateTheory::stiffness(double alpha_rad) const {
  if (offset_type_ != laminate_bottom)
    ORVO_RUNTIME_ERROR("ClassicalLaminateTheory: offset type " + std::to_string(int(offset_type_)) +
                       " is not supported; only 3 (offset of the laminate bottom).");
  const std::size_t n = materials_.size();
  if (ap_scaled_thickness_.size() != n || ap_angle_.size() != n)
    ORVO_RUNTIME_ERROR("ClassicalLaminateTheory: " + std::to_string(n) + " materials, " +
                       std::to_string(ap_scaled_thickness_.size()) + " scaled thicknesses and " +
                       std::to_string(ap_angle_.size()) + " angles of analysis plies.");
  Matrix8 k = Matrix8::Zero();
  // The offset is the z of the laminate bottom, and plies stack upwards from it in list order.
  double z0 = offset_;
  for (std::size_t i = 0; i < n; ++i) {
    const OrthotropicMaterial& material = *materials_[i];
    // Ply angles are stored in degrees while alpha arrives in radians; subtracting it expresses
    // the ply in axes turned by alpha.
    const double theta = ap_angle_[i] * deg - alpha_rad;
    const orvo::linalg::Matrix3 Q = eval_ply_stiffness(material, theta);
    const double z1 = z0 + ap_scaled_thickness_[i];
    k.block<3, 3>(0, 0) += Q * (z1 - z0);
    // Two equal plies of 0.25 starting at z = -0.25 contribute -0.03125 Q and +0.03125 Q, so the
    // coupling of a symmetric stack cancels.
    k.block<3, 3>(0, 3) += Q * ((z1 * z1 - z0 * z0) / 2.0);
    k.block<3, 3>(3, 3) += Q * ((z1 * z1 * z1 - z0 * z0 * z0) / 3.0);
    const bool isotropic = material.is_isotropic();
    // An isotropic material has its shear modulus computed from E1 and nu12 and used in both
    // transverse directions, which makes C independent of theta.
    const double G13 = isotropic ? OrthotropicMaterial::compute_G(engineering_constant(material, "E1"),
                                                                  engineering_constant(material, "nu12"))
                                 : engineering_constant(material, "G31");
    const double G23 = isotropic ? G13 : engineering_constant(material, "G23");
    const double c = std::cos(theta), s = std::sin(theta);
    Eigen::Matrix2d C;
    C << G13 * c * c + G23 * s * s, (G13 - G23) * c * s, (G13 - G23) * c * s, G13 * s * s + G23 * c * c;
    k.block<2, 2>(6, 6) += shear_factor * C * (z1 - z0);
    z0 = z1;
  }
  k.block<3, 3>(3, 0) = k.block<3, 3>(0, 3).transpose();
  // The inverse is discarded; the call is there to throw on a singular matrix. An empty laminate
  // stops here with its zero matrix, before a caller divides by zero thickness.
  checked_inverse(k);
  return k;
}

Matrix8 ClassicalLaminateTheory::eval_stiffness_matrix() const { return stiffness(0.0); }

Matrix8 ClassicalLaminateTheory::eval_compliance_matrix() const { return checked_inverse(stiffness(0.0)); }

Matrix8 ClassicalLaminateTheory::eval_normalized_stiffness_matrix() const {
  return normalized(stiffness(0.0), total_thickness());
}

Matrix8 ClassicalLaminateTheory::eval_normalized_compliance_matrix() const {
  return checked_inverse(eval_normalized_stiffness_matrix());
}

// Takes alpha in degrees and gives the properties along axes turned by that angle.
std::map<std::string, double> ClassicalLaminateTheory::get_laminate_props(double alpha) const {
  const Matrix8 k = stiffness(alpha * deg);
  const double t = total_thickness();
  // A and D are inverted on their own, so the coupling block does not enter: the membrane moduli
  // hold for zero curvature and the bending ones for zero membrane strain. With t = 2 and a(0,0) =
  // 0.01, Ex is 50.
  const orvo::linalg::Matrix3 a = checked_inverse(orvo::linalg::Matrix3(k.block<3, 3>(0, 0)));
  const orvo::linalg::Matrix3 d = checked_inverse(orvo::linalg::Matrix3(k.block<3, 3>(3, 3)));
  const double t3 = t * t * t;
  return {{"thickness", t},
          {"Ex", 1.0 / (t * a(0, 0))},
          {"Ey", 1.0 / (t * a(1, 1))},
          {"Gxy", 1.0 / (t * a(2, 2))},
          {"nuxy", -a(0, 1) / a(0, 0)},
          {"nuyx", -a(0, 1) / a(1, 1)},
          {"Exb", 12.0 / (t3 * d(0, 0))},
          {"Eyb", 12.0 / (t3 * d(1, 1))},
          {"Gxyb", 12.0 / (t3 * d(2, 2))},
          {"nuxyb", -d(0, 1) / d(0, 0)}};
}

ClassicalLaminateTheory::value_lists ClassicalLaminateTheory::get_polar_props() const {
  const Matrix8 k = eval_normalized_stiffness_matrix();
  return {{"membrane", polar(k.block<3, 3>(0, 0))}, {"bending", polar(k.block<3, 3>(3, 3))}};
}

ClassicalLaminateTheory::value_lists ClassicalLaminateTheory::get_layup() const {
  return {{"ap_thickness", ap_thickness_}, {"ap_angle", ap_angle_},
          {"pp_thickness", pp_thickness_}, {"pp_angle", pp_angle_},
          {"mp_thickness", mp_thickness_}, {"mp_angle", mp_angle_}};
}

// The stiffness uses only the ap list; the pp and mp lists are just reported.
ClassicalLaminateTheory::value_lists ClassicalLaminateTheory::get_scaled_thicknesses() const {
  return {{"ap_scaled_thickness", ap_scaled_thickness_},
          {"pp_scaled_thickness", pp_scaled_thickness_},
          {"mp_scaled_thickness", mp_scaled_thickness_}};
}

ClassicalLaminateTheory::name_lists ClassicalLaminateTheory::get_material_ids() const {
  return {{"ap_material", ap_mat_id_}, {"pp_material", pp_mat_id_}, {"mp_material", mp_mat_id_}};
}

}  // namespace tamrel::csm
