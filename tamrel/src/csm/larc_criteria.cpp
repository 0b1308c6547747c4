/*
 * Rates one ply stress state against fibre and matrix failure by the LaRC criteria, plane or
 * spatial, and returns a weighted exposure with its mode. `material_step` checks the material and
 * reduces it to terms. `evaluate` then takes the fibre branch for the sign of s1 and the matrix
 * branch for the sign of s2, which replaces the fibre result only when strictly larger. Matrix
 * compression searches planes one degree apart, over tables built once or, for reference, with
 * every angle computed afresh. Both searches share the per-plane code, which keeps their values
 * equal.
 */
#include "tamrel/src/csm/larc_criteria.hpp"

#include <cmath>
#include <string>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/src/csm/dense_linear_algebra.hpp"
#include "tamrel/src/csm/plane_search_clones.hpp"

namespace tamrel::csm {

namespace {
using OM = OrthotropicMaterial;

constexpr double degree = 0.017453292519943295;
constexpr double half_pi = 1.5707963267948966;
constexpr double pi = 3.141592653589793;

// The positive part of x: 3 gives (3 + 3) / 2 = 3 and -3 gives 0. A shear that friction more than
// cancels therefore adds nothing to an exposure, where squaring the negative value would add it
// back.
inline double bracket(double x) { return (std::abs(x) + x) / 2.0; }

/// Appended to the toughness refusals so that they say which material
/// lacks the values.
std::string toughness_hint(const OM& m) {
  return " Check the LaRC constants of material " + m.name() + ".";
}

/// 1 over the first root of a x^2 + b x - 1 = 0, the exposure of the
/// quadratic interaction; 0 when both coefficients vanish.
inline double inverse_first_root(double a, double b) {
  // The test keeps `quadratic_roots` from being called with two vanishing coefficients, where no
  // equation for x is left. The root's sign is kept, since no absolute value is taken here.
  if (std::abs(a) > 1e-12 || std::abs(b) > 1e-12) return 1.0 / quadratic_roots(a, b, -1.0).first;
  return 0.0;
}

/// Plane-independent quantities of the plane form's search.
struct quotients_2d {
  // In `eta_l_sn` and `minus_sn` the letters sn stand for the normal stress `sigma_n`, not for the
  // sine that `plane_2d` receives as `sn_`. The strengths are held as reciprocals so that the loop
  // over planes only multiplies.
  double abs_tau, eta_l_sn, minus_sn, eta_t, inv_sl, inv_st;
};
inline quotients_2d quotients_of(const detail::larc_search_2d_input& in) {
  return {std::abs(in.tau), in.eta_l * in.sigma_n, -in.sigma_n, in.eta_t, 1.0 / in.s_l,
          1.0 / in.s_t};
}

/// One plane of the plane form's search. Both search forms run this code,
/// so they agree bit for bit.
inline double plane_2d(const quotients_2d& q, double sn_, double cs_) {
  // The normal stress on the plane acts through friction: a compressive one lowers both shears
  // when the eta values are positive. With sigma_n = -100, tau = 0, eta_l = 0.3 and eta_t = 0 at
  // 45 degrees, tau_l is negative and is cut to 0, while tau_t = 100 * 0.707 * 0.707 = 50. With
  // s_t = 100 the exposure is 0.5.
  const double tau_l = cs_ * (q.abs_tau + q.eta_l_sn * cs_);
  const double tau_t = q.minus_sn * cs_ * (sn_ - q.eta_t * cs_);
  const double a = bracket(tau_l) * q.inv_sl, b = bracket(tau_t) * q.inv_st;
  return std::sqrt(a * a + b * b);
}

struct halves_3d {
  double mean, half_diff;
};
inline halves_3d halves_of(const detail::larc_search_3d_input& in) {
  return {(in.s2 + in.s3) / 2.0, (in.s2 - in.s3) / 2.0};
}

/// One plane of a spatial search; shared by both forms like `plane_2d`.
inline double plane_3d(const detail::larc_search_3d_input& in, const halves_3d& h, double sn_,
                       double cs_, double sn2, double cs2) {
  // The stresses turn by the doubled angle, as on Mohr's circle. For s2 = -100, s3 = 0 and t23 = 0
  // at 45 degrees, mean and half_diff are both -50, so sigma_n = -50 and tau_t = 50. Friction
  // enters the denominators here, not the shears as in `plane_2d`: with eta_t = 0.2 and s_t = 60,
  // a = 50 / (60 + 10) = 0.714.
  const double sigma_n = h.mean + h.half_diff * cs2 + in.t23 * sn2;
  const double tau_t = in.t23 * cs2 - h.half_diff * sn2;
  const double tau_l = in.t_cos * cs_ + in.t_sin * sn_;
  const double a = tau_t / (in.s_t - in.eta_t * sigma_n);
  const double b = tau_l / (in.s_l - in.eta_l * sigma_n);
  return std::sqrt(a * a + b * b);
}

/// The running maximum of a spatial search is weighed after every plane.
inline void raise(double e, double weight, PostprocTypes::entity_enum mode, double& e_max,
                  failure_value& v) {
  // An exposure that is not a number fails this comparison and leaves the maximum alone. The
  // second comparison is strict too, so on a tie the mode already in `v` stays.
  if (e > e_max) e_max = e;
  const double w = e_max * weight;
  if (v.first < w) v = {w, mode};
}

std::vector<detail::larc_plane> plane_table(double first, double end) {
  std::vector<detail::larc_plane> t;
  // The angle grows by repeated addition, just as in the reference searches, so both visit the
  // same rounded angles. Computing it as index times `degree` could change last bits, and even
  // whether a plane falls just below `end`, which itself is excluded.
  for (double theta = first; theta < end; theta += degree)
    t.push_back({theta, std::sin(theta), std::cos(theta), std::sin(2.0 * theta),
                 std::cos(2.0 * theta)});
  return t;
}

const std::vector<double>& query_limits(const OrthotropicMaterial& m,
                                        const environment_data& env_point_) {
  // The returned reference points to a buffer that belongs to the thread and is overwritten by the
  // next call on it. Callers must copy what they need before calling again; in exchange, repeated
  // calls can reuse the storage.
  thread_local std::vector<double> values;
  m.at(OM::PropertyType::STRESS_LIMITS).query(env_point_, values);
  return values;
}

/// Fibre misalignment angle under pure compression.
inline double misalignment_c(double s_l, double x_c, double eta_l) {
  // The angle's tangent is the smaller root of q t^2 - t + s_l / x_c = 0, with `x_c` given as a
  // positive magnitude. For s_l = 80, x_c = 1000 and eta_l = 0.3, q = 0.38 and the tangent is (1 -
  // sqrt(0.8784)) / 0.76 = 0.0826, an angle of about 0.0824 rad. The root is real only while 4 q
  // s_l / x_c is at most 1.
  const double q = s_l / x_c + eta_l;
  return std::atan((1.0 - std::sqrt(1.0 - 4.0 * q * (s_l / x_c))) / (2.0 * q));
}

/// A plane table in columns for the searches across planes.
constexpr int max_planes = 184;
// One array per function lets the vector loops load neighbouring planes directly. The capacity
// leaves a few places above the 180 or so planes of a half turn, because rounding in the summed
// angle decides whether the last one is included. It also sizes the stack buffer in
// `larc_search_3d_table`, so a finer step needs a larger capacity.
struct plane_columns {
  int n;
  alignas(16) double sin[max_planes], cos[max_planes], sin2[max_planes], cos2[max_planes];
};

plane_columns columns_of(const std::vector<detail::larc_plane>& t) {
  ORVO_ASSERT(t.size() <= static_cast<std::size_t>(max_planes), "columns_of: too many planes.");
  plane_columns c{};
  c.n = static_cast<int>(t.size());
  for (int j = 0; j < c.n; ++j)
    c.sin[j] = t[j].sin, c.cos[j] = t[j].cos, c.sin2[j] = t[j].sin2, c.cos2[j] = t[j].cos2;
  return c;
}

}  // namespace

namespace detail {

const std::vector<larc_plane>& larc_plane_table_2d() {
  static const std::vector<larc_plane> table = plane_table(0.0, half_pi);
  return table;
}

// This table starts at one degree, not at 0 as the plain one does. `larc_search_3d_reference`
// makes the same choice from `misaligned`, so the two must be changed together.
const std::vector<larc_plane>& larc_plane_table_3d_misaligned() {
  static const std::vector<larc_plane> table = plane_table(degree, pi);
  return table;
}

const std::vector<larc_plane>& larc_plane_table_3d() {
  static const std::vector<larc_plane> table = plane_table(0.0, pi);
  return table;
}

// The searches run `plane_2d` and `plane_3d` across planes. The plane form
// keeps the first strict maximum over 0, which is the maximum whatever the
// order: exposures that are not positive (or not a number) never enter.
KEST_PLANE_SEARCH_CLONES
double larc_search_2d_table(const larc_search_2d_input& in) {
  // The columns are built on the first call and only read afterwards; C++ makes the initialisation
  // of a local static thread-safe, so concurrent searches can share them.
  static const plane_columns c = columns_of(larc_plane_table_2d());
  const quotients_2d q = quotients_of(in);
  double e_max = 0.0;
#pragma omp simd reduction(max : e_max)
  for (int j = 0; j < c.n; ++j) {
    const double e = plane_2d(q, c.sin[j], c.cos[j]);
    // Replacing a non-positive or not-a-number exposure by 0 before the maximum makes the result
    // independent of how the reduction splits the planes among vector lanes.
    const double offered = e > 0.0 ? e : 0.0;
    e_max = offered > e_max ? offered : e_max;
  }
  return e_max;
}

double larc_search_2d_reference(const larc_search_2d_input& in) {
  double e_max = 0.0;
  for (double alpha = 0.0; alpha < half_pi; alpha += degree) {
    const quotients_2d q = quotients_of(in);
    const double e = plane_2d(q, std::sin(alpha), std::cos(alpha));
    if (e > e_max) e_max = e;
  }
  return e_max;
}

KEST_PLANE_SEARCH_CLONES
void larc_search_3d_table(const larc_search_3d_input& in, bool misaligned, double weight,
                          PostprocTypes::entity_enum mode, failure_value& v) {
  static const plane_columns shifted = columns_of(larc_plane_table_3d_misaligned());
  static const plane_columns plain = columns_of(larc_plane_table_3d());
  const plane_columns& c = misaligned ? shifted : plain;
  const halves_3d h = halves_of(in);
  // All exposures are stored first because the two cases below combine them differently, and only
  // the one for a positive weight can run as a vector reduction.
  alignas(16) double e[max_planes];
#pragma omp simd
  for (int j = 0; j < c.n; ++j) e[j] = plane_3d(in, h, c.sin[j], c.cos[j], c.sin2[j], c.cos2[j]);
  if (weight > 0.0) {
    // A positive weight keeps the weighed running maximum non-decreasing, so
    // the last raise is the weighed maximum over the planes.
    double e_max = 0.0;
#pragma omp simd reduction(max : e_max)
    for (int j = 0; j < c.n; ++j) {
      const double offered = e[j] > 0.0 ? e[j] : 0.0;
      e_max = offered > e_max ? offered : e_max;
    }
    const double w = e_max * weight;
    if (v.first < w) v = {w, mode};
    return;
  }
  double e_max = 0.0;
  // For a weight that is not positive the order of planes matters, so they are taken one by one.
  // With weight -1, exposures 0.2 and 0.5 weigh -0.2 and then -0.5; if `v` holds -0.3, the first
  // replaces it and stays, whereas weighing only the final maximum would leave -0.3.
  for (int j = 0; j < c.n; ++j) raise(e[j], weight, mode, e_max, v);
}

void larc_search_3d_reference(const larc_search_3d_input& in, bool misaligned, double weight,
                              PostprocTypes::entity_enum mode, failure_value& v) {
  double e_max = 0.0;
  for (double theta = misaligned ? degree : 0.0; theta < pi; theta += degree) {
    const halves_3d h = halves_of(in);
    raise(plane_3d(in, h, std::sin(theta), std::cos(theta), std::sin(2.0 * theta),
                   std::cos(2.0 * theta)),
          weight, mode, e_max, v);
  }
}

larc_rotation larc_rotate_23(const orvo::linalg::Vector6& s) {
  const double s2 = s[1], s3 = s[2], t12 = s[3], t23 = s[4], t13 = s[5];
  // Turns the stress about the fibre towards the principal directions of the 2-3 plane. For s2 =
  // -80, s3 = 0 and t23 = 30, 2 psi = atan(-0.75), so the cosine is 0.8, the sine -0.6 and the new
  // s2 is -40 - 32 - 18 = -90. The new s3 follows from the unchanged sum: -80 + 90 = 10.
  const double psi = std::abs(s2 - s3) > 0.0 ? 0.5 * std::atan(2.0 * t23 / (s2 - s3)) : 0.0;
  const double s2_psi =
      (s2 + s3) / 2.0 + (s2 - s3) / 2.0 * std::cos(2.0 * psi) + t23 * std::sin(2.0 * psi);
  const double c = std::cos(psi), sn = std::sin(psi);
  return {psi, s2_psi, s2 + s3 - s2_psi, t12 * c + t13 * sn, t13 * c - t12 * sn};
}

}  // namespace detail

template <int Dim>
LarcCriteria<Dim>::LarcCriteria(bool lft, bool lfc, bool lmt, bool lmc, double wf_lft,
                                double wf_lfc, double wf_lmt, double wf_lmc)
    : strain_limits_("Strain Limits of LaRC criterion", OM::strain_limit_names__),
      wf_lft__(wf_lft),
      wf_lfc__(wf_lfc),
      wf_lmt__(wf_lmt),
      wf_lmc__(wf_lmc) {
  // Zero limits mean that the criterion has none of its own: the plane `material_step` then falls
  // back to the material's eXt.
  strain_limits_.set_const(std::vector<double>(OM::strain_limit_names__.size(), 0.0));
  // `evaluate` reads these flags by index: 0 fibre tension, 1 fibre compression, 2 matrix tension,
  // 3 matrix compression.
  failure_modes_[0] = lft;
  failure_modes_[1] = lfc;
  failure_modes_[2] = lmt;
  failure_modes_[3] = lmc;
}

template <>
LarcCriteria<2>::material_terms LarcCriteria<2>::material_step(
    const OrthotropicMaterial& m, const double& ply_thickness, bool embedded,
    const environment_data& env_point_) const {
  ORVO_ASSERT_TEXT(m.is_set_and_ready(OM::PropertyType::STRESS_LIMITS),
                   "m.at(OrthotropicMaterial::PropertyType::STRESS_LIMITS).is_set_and_ready()",
                   "Stress limits of material " + m.name() +
                       " are not defined. Check material definition.");
  ORVO_ASSERT(env_point_.first.size() == env_point_.second.size(),
              "larc_criteria: environment point names and data do not match in size.");
  const std::vector<double>& l = query_limits(m, env_point_);
  // The limits are copied out of the shared buffer at once. The compressive ones are negative
  // here; `y_c` and `x_c` below are their positive magnitudes, while `yc` keeps its sign for the
  // comparison with s1 in `evaluate`.
  const double xc = l[1], yt = l[2], yc = l[3];
  const double g12 = m.at(OM::PropertyType::ENGINEERING_CONSTANTS).query(env_point_, "G12");
  const double s_l = m.at(OM::PropertyType::STRESS_LIMITS).query(env_point_, "Sxy");
  ORVO_ASSERT_TEXT(m.is_set_and_ready(OM::PropertyType::LARC_CONSTANTS),
                   "m.at(OrthotropicMaterial::PropertyType::LARC_CONSTANTS).is_set_and_ready()",
                   "LaRC Constants of material " + m.name() +
                       " are not defined. Check material definition.");
  const PropertySet& lc = m.at(OM::PropertyType::LARC_CONSTANTS);
  const double alpha0 = lc.query("fracture_angle_under_compression") / 57.29577951308232;
  const double g = lc.query("fracture_toughness_ratio");
  const double GIIc = lc.query("fracture_toughness_mode_2");
  const double GIc = lc.query("fracture_toughness_mode_1");
  // The toughness checks name the material: a material from a document
  // without toughness values arrives with them 0.
  ORVO_ASSERT_TEXT(GIc > 0., "GIc > 0.",
                   "LaRC 2D criterion: Fracture toughness Mode I (GIc) must be greater than 0." +
                       toughness_hint(m));
  ORVO_ASSERT_TEXT(GIIc > 0., "GIIc > 0.",
                   "LaRC 2D criterion: Fracture toughness Mode II (GIIc) must be greater than 0." +
                       toughness_hint(m));
  ORVO_ASSERT_TEXT(g > 0., "g > 0.",
                   "LaRC 2D criterion: Fracture toughness ratio g must be greater than 0.");
  const double thin_limit = lc.query("thin_ply_thickness_limit");
  ORVO_ASSERT_TEXT(thin_limit > 0.,
                   "m.at(OrthotropicMaterial::PropertyType::LARC_CONSTANTS).query("
                   "\"thin_ply_thickness_limit\") > 0.",
                   "LaRC 2D criterion: Thin ply thickness limit must be greater than 0.");

  material_terms t{};
  // The terms keep a pointer to the material, whose name the plane form's missing-limit message
  // reads, so they must not outlive it.
  t.material = &m;
  const double y_c = -yc, x_c = -xc;
  const double ca = std::cos(alpha0), sa = std::sin(alpha0), t2a = std::tan(2.0 * alpha0);
  // Friction and transverse shear strength follow from the fracture angle. For 53 degrees, tan(106
  // degrees) = -3.487, so eta_t = 0.287; with y_c = 200, s_t = 75.4, and with s_l = 80, eta_l =
  // 0.304. The spatial form writes eta_l as eta_t * s_l / s_t, which is the same quantity.
  t.eta_t = -1.0 / t2a;
  t.eta_l = -s_l * std::cos(2.0 * alpha0) / (y_c * (ca * ca));
  t.s_t = y_c * ca * (sa + ca / t2a);

  if (embedded) {
    if (thin_limit < ply_thickness)
      ORVO_RUNTIME_ERROR("LaRC03 is not implemented (tested) for thick embedded plies.");
    ORVO_RUNTIME_ERROR("LaRC03 is not implemented (tested) for thin embedded plies.");
  }
  t.g = g, t.g12 = g12, t.s_l = s_l, t.y_t = yt, t.yc = yc, t.x_c = x_c;
  t.phi_c = misalignment_c(s_l, x_c, t.eta_l);

  // The fibre tension limit: the criterion's own when positive, else the
  // material's; a missing one is raised only where fibre tension is rated.
  t.eps1t = strain_limits_.query("eXt");
  t.eps1t_ok = true;
  if (!(t.eps1t > 0.0)) {
    const bool ready = m.is_set_and_ready(OM::PropertyType::STRAIN_LIMITS);
    t.eps1t = ready ? m.at(OM::PropertyType::STRAIN_LIMITS).query(env_point_, "eXt") : 0.0;
    t.eps1t_ok = ready && t.eps1t > 0.;
  }
  return t;
}

template <>
failure_value LarcCriteria<2>::evaluate(const material_terms& t, const orvo::linalg::Vector6& st,
                                        const orvo::linalg::Vector6& strain, bool reference) const {
  const double g = t.g, g12 = t.g12, s_l = t.s_l, y_t = t.y_t, yc = t.yc, x_c = t.x_c;
  const double eta_l = t.eta_l, eta_t = t.eta_t, s_t = t.s_t;
  const double s1 = st[0], s2 = st[1], t12 = st[3];
  // Under pure compression at the strength (s1 = -x_c, the others 0) this reduces to `phi_c`. With
  // the numbers 80, 1000 and 0.3 for s_l, x_c and eta_l, the turned stresses are s2m = -6.8 and
  // t12m = 82.0, and the kinking exposure is (82.0 - 0.3 * 6.8) / 80 = 1, as it should be at
  // failure.
  const double phi = (std::abs(t12) + (g12 - x_c) * t.phi_c) / (g12 + s1 - s2);
  const double sp = std::sin(phi), cp = std::cos(phi);
  const double s2m = s1 * (sp * sp) + s2 * (cp * cp) - 2.0 * std::abs(t12) * sp * cp;
  const double t12m = std::abs(t12) * (cp * cp - sp * sp) - (s1 - s2) * sp * cp;

  failure_value v{0.0, PostprocTypes::NONE};
  if (s1 >= 0.0 && failure_modes_[0]) {
    ORVO_ASSERT_TEXT(t.eps1t_ok,
                     "m.at(OrthotropicMaterial::PropertyType::STRAIN_LIMITS).is_set_and_ready() "
                     "&& eXt > 0.",
                     "Strain limit eXt of material " + t.material->name() +
                         " is not defined. Check material definition.");
    v = {strain[0] / t.eps1t * wf_lft__, PostprocTypes::LARC_FIBER_TENSION};
  } else if (s1 < 0.0 && failure_modes_[1]) {
    if (s2m < 0.0) {
      v = {bracket((std::abs(t12m) + eta_l * s2m) / s_l) * wf_lfc__,
           PostprocTypes::LARC_FIBER_KINKING};
    } else {
      const double a = (t12m / s_l) * (t12m / s_l) + g * ((s2m / y_t) * (s2m / y_t));
      const double b = (1.0 - g) * s2m / y_t;
      // When both coefficients vanish, the result stays 0 with mode NONE instead of naming fibre
      // compression for a value of 0.
      if (std::abs(a) > 1e-12 || std::abs(b) > 1e-12)
        v = {inverse_first_root(a, b) * wf_lfc__, PostprocTypes::LARC_FIBER_COMPRESSION};
    }
  }

  if (failure_modes_[2] && s2 >= 0.0) {
    // With s2 = y_t and no shear, a = g and b = 1 - g, so x = 1 solves the equation for every g:
    // the toughness ratio shapes the interaction but not the uniaxial strength.
    const double a = g * ((s2 / y_t) * (s2 / y_t)) + (t12 / s_l) * (t12 / s_l);
    const double b = (1.0 - g) * s2 / y_t;
    const double w = inverse_first_root(a, b) * wf_lmt__;
    if (v.first < w) v = {w, PostprocTypes::LARC_MATRIX_TENSION};
  } else if (failure_modes_[3] && s2 < 0.0) {
    // Both numbers are negative in this case: with yc = -200, s1 = -300 searches in the misaligned
    // fibre frame and s1 = -50 in the material axes. Equality counts as not misaligned.
    const bool misaligned = yc > s1;
    const detail::larc_search_2d_input in{misaligned ? s2m : s2, misaligned ? t12m : t12,
                                          eta_l, eta_t, s_l, s_t};
    const double e = reference ? detail::larc_search_2d_reference(in)
                               : detail::larc_search_2d_table(in);
    const double w = e * wf_lmc__;
    if (v.first < w)
      v = {w, misaligned ? PostprocTypes::LARC_MATRIX_COMPRESSION_FIBER_COMPRESSION
                         : PostprocTypes::LARC_MATRIX_COMPRESSION};
  }
  return v;
}

template <>
LarcCriteria<3>::material_terms LarcCriteria<3>::material_step(
    const OrthotropicMaterial& m, const double& ply_thickness, bool embedded,
    const environment_data& env_point_) const {
  ORVO_ASSERT_TEXT(m.is_set_and_ready(OM::PropertyType::STRESS_LIMITS),
                   "m.at(OrthotropicMaterial::PropertyType::STRESS_LIMITS).is_set_and_ready()",
                   "LaRC04 (3D): Stress limits of material " + m.name() +
                       " are not defined. Check material definition.");
  ORVO_ASSERT_TEXT(m.is_set_and_ready(OM::PropertyType::LARC_CONSTANTS), "lc.is_set_and_ready()",
                   "LaRC04 (3D): LaRC constants of material " + m.name() +
                       " are not defined. Check material definition.");
  const PropertySet& lc = m.at(OM::PropertyType::LARC_CONSTANTS);
  const double GIc = lc.query("fracture_toughness_mode_1");
  const double GIIc = lc.query("fracture_toughness_mode_2");
  const double g = lc.query("fracture_toughness_ratio");
  double alpha0 = lc.query("fracture_angle_under_compression");
  ORVO_ASSERT_TEXT(GIc > 0., "GIc > 0.",
                   "LaRC 3D criterion: Fracture Toughness Mode I (GIc) must be greater than 0." +
                       toughness_hint(m));
  ORVO_ASSERT_TEXT(GIIc > 0., "GIIc > 0.",
                   "LaRC 3D criterion: Fracture Toughness Mode II (GIIc) must be greater than 0." +
                       toughness_hint(m));
  ORVO_ASSERT_TEXT(g > 0., "g > 0.",
                   "LaRC 3D criterion: Fracture toughness ratio must be greater than 0.");
  ORVO_ASSERT_TEXT(alpha0 >= 0., "alpha0 >= 0.",
                   "LaRC 3D criterion: Fracture angle must be greater or equal 0.");
  ORVO_ASSERT_TEXT(alpha0 < 90., "alpha0 < 90.",
                   "LaRC 3D criterion: Fracture angle must be smaller than 90.");
  // The range checks above apply to degrees, so the conversion to radians must come after them.
  alpha0 *= degree;

  const PropertySet& ec = m.at(OM::PropertyType::ENGINEERING_CONSTANTS);
  const PropertySet& sl = m.at(OM::PropertyType::STRESS_LIMITS);
  const double e1 = ec.query(env_point_, "E1"), e2 = ec.query(env_point_, "E2");
  const double g12 = ec.query(env_point_, "G12");
  const double s_l = sl.query(env_point_, "Sxy"), y_t = sl.query(env_point_, "Yt");
  const double nu21 = m.compute_nu21();
  const double lambda = 2.0 * (1.0 / e2 - nu21 * nu21 / e1);

  const double thin_limit = lc.query("thin_ply_thickness_limit");
  ORVO_ASSERT_TEXT(thin_limit > 0., "lc.query(\"thin_ply_thickness_limit\") > 0.",
                   "Thin ply thickness limit of LaRC constants of material " + m.name() +
                       " is not defined. Check material definition.");
  if (embedded) {
    if (thin_limit > ply_thickness)
      ORVO_RUNTIME_ERROR("LaRC04 is not implemented (tested) for thin embedded plies.");
    ORVO_RUNTIME_ERROR("LaRC04 is not implemented (tested) for thick embedded plies.");
  }

  material_terms t{};
  t.material = &m;
  const double yc = sl.query(env_point_, "Yc"), xc = sl.query(env_point_, "Xc");
  const double y_c = -yc, x_c = -xc;
  const double ca = std::cos(alpha0), sa = std::sin(alpha0), t2a = std::tan(2.0 * alpha0);
  t.eta_t = -1.0 / t2a;
  t.s_t = y_c * ca * (sa + ca / t2a);
  t.eta_l = t.eta_t * s_l / t.s_t;
  t.phi_c = misalignment_c(s_l, x_c, t.eta_l);
  t.phi0 = t.phi_c * (1.0 - x_c / g12);
  // The shear energy at the strength, in the same form as `chi` in `evaluate`. Their ratio is (t12
  // / s_l)^2, so t12 = 40 against s_l = 80 gives 0.25 whatever g12 is.
  t.chi_is = 2.0 * s_l * s_l / g12;
  t.g = g, t.g12 = g12, t.s_l = s_l, t.y_t = y_t, t.yc = yc, t.x_c = x_c, t.lambda = lambda;
  t.xt = sl.query(env_point_, "Xt");
  return t;
}

template <>
failure_value LarcCriteria<3>::evaluate(const material_terms& t, const orvo::linalg::Vector6& st,
                                        const orvo::linalg::Vector6& /*strain*/,
                                        bool reference) const {
  const double g = t.g, g12 = t.g12, s_l = t.s_l, y_t = t.y_t, lambda = t.lambda;
  const double eta_l = t.eta_l, eta_t = t.eta_t, s_t = t.s_t, phi0 = t.phi0;
  const double s1 = st[0], s2 = st[1], s3 = st[2], t12 = st[3], t23 = st[4], t13 = st[5];
  const detail::larc_rotation r = detail::larc_rotate_23(st);

  // `gamma_m` is the shear strain added to the initial misalignment `phi0`; it is kept apart
  // because the fibre compression term needs it alone. For phi_c = 0.0824, x_c = 1000 and g12 =
  // 5000, phi0 = 0.0659; at s1 = -1000 alone the quotient is 329.6 / 4000 = 0.0824, so phi returns
  // to `phi_c`.
  const double gamma_m = (std::abs(t12) + phi0 * g12) / (s1 + g12 - s2) - phi0;
  double phi = phi0 + gamma_m;
  // The angle takes the sign of the rotated shear, so that reversing the shear leaves s2m
  // unchanged. The plane form gets the same effect by using |t12|. A zero shear keeps the angle as
  // computed.
  if (r.t12 != 0.0) phi *= r.t12 > 0.0 ? 1.0 : -1.0;

  const double c2p = std::cos(2.0 * phi), s2p = std::sin(2.0 * phi);
  const double s2m = (s1 + r.s2) / 2.0 - (s1 - r.s2) / 2.0 * c2p - r.t12 * s2p;
  const double t12m = r.t12 * c2p - (s1 - r.s2) / 2.0 * s2p;
  const double t23m = -std::sin(phi) * r.t31;
  const double t31m = std::cos(phi) * r.t31;
  const double chi = 2.0 * t12 * t12 / g12;
  const double chi_is = t.chi_is;

  failure_value v{0.0, PostprocTypes::NONE};
  if (failure_modes_[0] && s1 >= 0.0) {
    v = {s1 / t.xt * wf_lft__, PostprocTypes::LARC_FIBER_TENSION};
  } else if (failure_modes_[1] && s1 < 0.0) {
    if (s2m < 0.0) {
      // Friction raises the strength here instead of lowering the shear. For s_l = 80, eta_l =
      // 0.3, s2m = -20 and t12m = 43 this gives 43 / 86 = 0.5, where the plane form gives (43 - 6)
      // / 80 = 0.4625; both reach 1 at t12m = 86.
      v = {std::abs(t12m / (s_l - eta_l * s2m)) * wf_lfc__, PostprocTypes::LARC_FIBER_KINKING};
    } else {
      const double a = g * ((s2m / y_t) * (s2m / y_t)) +
                       (lambda * t23m * t23m + std::abs(2.0 * t12m * gamma_m)) / chi_is;
      const double b = (1.0 - g) * s2m / y_t;
      if (std::abs(a) > 1e-12 || std::abs(b) > 1e-12)
        v = {inverse_first_root(a, b) * wf_lfc__, PostprocTypes::LARC_FIBER_COMPRESSION};
    }
  }

  if (failure_modes_[2] && s2 >= 0.0) {
    const double a = g * ((s2 / y_t) * (s2 / y_t)) + (lambda * t23 * t23 + chi) / chi_is;
    const double b = (1.0 - g) * s2 / y_t;
    if (std::abs(a) > 1e-12 || std::abs(b) > 1e-12) {
      const double w = inverse_first_root(a, b) * wf_lmt__;
      if (v.first < w) v = {w, PostprocTypes::LARC_MATRIX_TENSION};
    }
  } else if (failure_modes_[3] && s2 < 0.0) {
    const bool misaligned = t.yc > s1;
    // The misaligned case passes stresses turned first within the 2-3 plane and then by phi; the
    // other passes the material-axis stresses unchanged. The search weighs the result and merges
    // it into `v` itself, unlike the plane search, which returns a bare exposure.
    const detail::larc_search_3d_input in =
        misaligned ? detail::larc_search_3d_input{s2m, r.s3, t23m, t12m, t31m, eta_l, eta_t, s_l, s_t}
                   : detail::larc_search_3d_input{s2, s3, t23, t12, t13, eta_l, eta_t, s_l, s_t};
    const auto mode = misaligned ? PostprocTypes::LARC_MATRIX_COMPRESSION_FIBER_COMPRESSION
                                 : PostprocTypes::LARC_MATRIX_COMPRESSION;
    if (reference)
      detail::larc_search_3d_reference(in, misaligned, wf_lmc__, mode, v);
    else
      detail::larc_search_3d_table(in, misaligned, wf_lmc__, mode, v);
  }
  return v;
}

template <int Dim>
failure_value LarcCriteria<Dim>::point_step(const material_terms& t,
                                            const orvo::linalg::Vector6& stress,
                                            const orvo::linalg::Vector6& strain) const {
  // Runs no material checks: the terms must come from `material_step` for the same material,
  // thickness and environment point, and can be reused over many points.
  return evaluate(t, stress, strain, false);
}

template <int Dim>
failure_value LarcCriteria<Dim>::operator()(const orvo::linalg::Vector6& stress,
                                            const orvo::linalg::Vector6& strain,
                                            const OrthotropicMaterial& m,
                                            const double& ply_thickness, bool embedded,
                                            const environment_data& env_point_) const {
  return evaluate(material_step(m, ply_thickness, embedded, env_point_), stress, strain, false);
}

template <int Dim>
failure_value LarcCriteria<Dim>::evaluate_reference(const orvo::linalg::Vector6& stress,
                                                    const orvo::linalg::Vector6& strain,
                                                    const OrthotropicMaterial& m,
                                                    const double& ply_thickness, bool embedded,
                                                    const environment_data& env_point_) const {
  return evaluate(material_step(m, ply_thickness, embedded, env_point_), stress, strain, true);
}

// These instantiations must follow the specialisations of `material_step` and `evaluate` above.
// Those two have bodies for 2 and 3 alone, so another dimension would need its own.
template class LarcCriteria<2>;
template class LarcCriteria<3>;

template <int Dim>
LarcCriteria<Dim>& init_global_strain_limits(LarcCriteria<Dim>& criteria) {
  // Replaces the whole object, so failure mode flags and weight factors set earlier return to
  // their defaults together with the strain limits. The returned reference is the argument itself.
  criteria = LarcCriteria<Dim>();
  return criteria;
}

template LarcCriteria<2>& init_global_strain_limits(LarcCriteria<2>&);
template LarcCriteria<3>& init_global_strain_limits(LarcCriteria<3>&);

}  // namespace tamrel::csm
