/*
 * Evaluates Puck failure exposures of a stress state and returns the largest weighted one with its
 * mode. The material step turns strengths and constants into reciprocals and derived terms;
 * evaluation then fills one slot per failure mode, optionally weakens the matrix result by the
 * fibre exposure, and selects the maximum. The plane form picks its mode by closed formulas, while
 * the spatial form scans a table of fracture planes built on first use. The table search and the
 * reference search must keep the same arithmetic, down to the order of additions, to agree bit for
 * bit.
 */
#include "tamrel/src/csm/puck_criteria.hpp"

#include <cmath>
#include <string>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/src/csm/dense_linear_algebra.hpp"
#include "tamrel/src/csm/plane_search_clones.hpp"

namespace tamrel::csm {

namespace {
using OM = OrthotropicMaterial;

// Slots of the exposure array in `evaluate`, in the same order as the bits of `failure_modes_`.
// The search's four entries land here shifted by one, so the order of PMA to PD must match theirs.
enum entry { PF = 0, PMA = 1, PMB = 2, PMC = 3, PD = 4 };

constexpr double half_pi = 1.5707963267948966;
constexpr double degree = 0.017453292519943295;
constexpr double band_interface = 1.5184364492350666;  // 87 degrees
constexpr double band_c = 0.5235987755982988;          // 30 degrees

// Positions of the Puck constants in the material's constant list.
enum puck_constant { P21_POS = 0, P21_NEG = 1, P22_POS = 2, P22_NEG = 3, C_S = 4, C_M = 5, IWF = 6 };

// The enumerator is used directly as an index into the material's list of constant names, so the
// enum's order must follow that list.
double puck_constant(const PropertySet& pc, puck_constant which) {
  return pc.query(OM::puck_constants_names__[which]);
}

void check_stress_limits_and_env(const OrthotropicMaterial& m, const environment_data& env_point_) {
  ORVO_ASSERT_TEXT(m.is_set_and_ready(OM::PropertyType::STRESS_LIMITS),
                   "m.at(OrthotropicMaterial::PropertyType::STRESS_LIMITS).is_set_and_ready()",
                   "Stress limits of material " + m.name() +
                       " is not defined. Check material definition.");
  ORVO_ASSERT(env_point_.first.size() == env_point_.second.size(),
              "puck_criteria: environment point names and data do not match in size.");
}

// The returned reference points to a buffer that the next call on the same thread overwrites, so
// callers copy out what they need at once. One buffer per thread lets shared functors run
// concurrently without mixing their limits.
const std::vector<double>& query_limits(const OrthotropicMaterial& m,
                                        const environment_data& env_point_) {
  thread_local std::vector<double> values;
  m.at(OM::PropertyType::STRESS_LIMITS).query(env_point_, values);
  return values;
}

void check_weight(double wf, const char* expression, const char* mode) {
  ORVO_ASSERT_TEXT(wf > 0., expression,
                   std::string("Puck failure criterion: Weighting factor of ") + mode +
                       " failure must be > 0.");
}

// Both bounds are strict: M = 1 would make the root in `weakening_eta` zero and divide by it. A
// not-a-number factor fails the comparisons too.
void check_degradation(double M_, double s_, const char* form) {
  ORVO_ASSERT_TEXT(0. < M_ && M_ < 1., "0. < M_ && M_ < 1.",
                   std::string("Error in Puck ") + form +
                       " failure criterion: Degradation factor M must be between 0. and 1");
  ORVO_ASSERT_TEXT(0. < s_ && s_ < 1., "0. < s_ && s_ < 1.",
                   std::string("Error in Puck ") + form +
                       " failure criterion: Degradation factor s must be between 0. and 1");
}

/// Weakening factor eta of an inter-fibre exposure f under the fibre
/// exposure f_ff.
double weakening_eta(double f, double f_ff, double s, double M) {
  // With s = M = 0.5, a is 0.577. For f = f_ff, c = 1 and q = 1.333, which gives eta = 0.826. For
  // f = 2 f_ff, c = 1 / s and eta is exactly s, so f_ff / eta equals f: the weakened exposure
  // joins the unweakened one without a jump at the threshold the callers test. f_ff must not be
  // zero, which that same test ensures.
  const double a = (1.0 - s) / std::sqrt(1.0 - M * M);
  const double c = f / f_ff;
  const double q = (c * a) * (c * a) + 1.0;
  return std::sqrt((s / q) * (s / q) - (s * s - a * a) / q) + s / q;
}

// The strict comparison lets the lower index win a tie, so fibre failure comes before the matrix
// modes. A not-a-number in a later slot is passed over, but one in the first slot stays.
failure_value select(const failure_value* entries, int n) {
  failure_value best = entries[0];
  for (int i = 1; i < n; ++i)
    if (entries[i].first > best.first) best = entries[i];
  return best;
}

/// Plane-independent quotients of the spatial search.
struct quotients {
  double iyt, isxy, ira, q21p, q22p, q21n, q22n, iiwf;
};

// Both searches take their quotients from here, so the rounding of each one is the same on either
// path.
inline quotients quotients_of(const detail::puck_search_input& in) {
  return {1.0 / in.yt,
          1.0 / in.sxy,
          1.0 / in.r_perp_perp_a,
          in.p21_pos / in.sxy,
          in.p22_pos / in.r_perp_perp_a,
          in.p21_neg / in.sxy,
          in.p22_neg / in.r_perp_perp_a,
          1.0 / in.interface_weakening_factor};
}

/// One plane of the spatial search; `k` carries over from the plane before.
/// Both search forms run this code, so they agree bit for bit.
inline void puck_plane(const detail::puck_search_input& in, const quotients& q, double theta,
                       double sn_, double cs_, const orvo::linalg::Vector6& st, double& k,
                       failure_value* e) {
  const double s2 = st[1], s3 = st[2], t12 = st[3], t23 = st[4], t13 = st[5];
  const double cc = cs_ * cs_, ss = sn_ * sn_, sc = sn_ * cs_;
  const double sigma_n = s2 * cc + s3 * ss + 2.0 * t23 * sc;
  const double tau_nt = (s3 - s2) * sc + t23 * (cc - ss);
  const double tau_n1 = t12 * cs_ + t13 * sn_;
  const double shear2 = tau_n1 * tau_n1 + tau_nt * tau_nt;
  // k is the share of the transverse shear in the plane's squared shear and blends the two
  // inclination quotients. With tau_nt = 3 and tau_n1 = 4, k = 9 / 25 = 0.36, so p takes 0.64 of
  // the 21 quotient and 0.36 of the 22 quotient. Without shear the ratio is undefined and the
  // previous plane's k stays.
  if (std::abs(shear2) > 1e-100) k = tau_nt * tau_nt / shear2;
  const double a_theta = std::abs(theta);
  const double r_nt = tau_nt * q.ira, r_n1 = tau_n1 * q.isxy;
  double f;
  if (sigma_n >= 0.0) {
    const double p = q.q21p * (1.0 - k) + q.q22p * k;
    // Pure tension of sigma_n = Yt gives t = 1 - p Yt, and adding p sigma_n back yields an
    // exposure of 1 as long as p Yt does not exceed 1.
    const double t = (q.iyt - p) * sigma_n;
    f = std::sqrt(t * t + r_nt * r_nt + r_n1 * r_n1) + p * sigma_n;
    // With the delamination mode on, a plane in the interface band goes to that entry alone; with
    // it off, the plane competes as an ordinary matrix plane.
    if (a_theta > band_interface && in.pd) {
      const double v = f * q.iiwf;
      if (v > e[3].first) e[3] = {v, PostprocTypes::PUCK_PD};
    } else if (in.pmA && f > e[0].first) {
      e[0] = {f, PostprocTypes::PUCK_PMA};
    }
  } else if (sigma_n < 0.0) {
    const double p = q.q21n * (1.0 - k) + q.q22n * k;
    // For a positive p this term is negative, so compression lowers the exposure. A plane without
    // shear gives |t| + t = 0 and stores nothing.
    const double t = p * sigma_n;
    f = std::sqrt(r_n1 * r_n1 + r_nt * r_nt + t * t) + p * sigma_n;
    if (a_theta > band_interface && in.pd) {
      const double v = f * q.iiwf;
      // Planes between 30 and 87 degrees count for mode C only while that mode is on; otherwise
      // they fall through to mode B.
      if (v > e[3].first) e[3] = {v, PostprocTypes::PUCK_PD};
    } else if (in.pmC && band_c < a_theta && a_theta < band_interface) {
      if (f > e[2].first) e[2] = {f, PostprocTypes::PUCK_PMC};
    } else if (in.pmB && f > e[1].first) {
      e[1] = {f, PostprocTypes::PUCK_PMB};
    }
  }
  // A not-a-number normal stress stores nothing.
}

/// The plane table in columns for the search across planes: per plane the
/// sine, cosine and their products as `puck_plane` forms them, and its bands.
constexpr int max_planes = 184;
// Only the first n places of each column are meaningful. The arrays have a fixed size and
// alignment for the vector loops, so the builder has to check the plane count before filling them.
struct plane_columns {
  int n;
  alignas(16) double sin[max_planes], cos[max_planes], cc[max_planes], ss[max_planes],
      sc[max_planes];
  // 1 where |theta| lies in the interface band (above 87 degrees), or in
  // mode C's band (30 to 87 degrees), else 0.
  alignas(16) double delamination[max_planes], mode_c[max_planes];
};

}  // namespace

namespace detail {

const plane_columns& puck_plane_columns();

const std::vector<plane_angle>& puck_plane_table() {
  static const std::vector<plane_angle> table = [] {
    std::vector<plane_angle> t;
    // The angle is accumulated rather than computed from an index because the reference search
    // steps the same way. Another formula would round differently and could change both the angles
    // and the number of planes.
    for (double theta = -half_pi; theta <= half_pi; theta += degree)
      t.push_back({theta, std::sin(theta), std::cos(theta)});
    return t;
  }();
  return table;
}

const plane_columns& puck_plane_columns() {
  static const plane_columns columns = [] {
    const std::vector<plane_angle>& t = puck_plane_table();
    ORVO_ASSERT(t.size() <= static_cast<std::size_t>(max_planes), "puck_plane_columns: too many planes.");
    plane_columns c{};
    c.n = static_cast<int>(t.size());
    for (int j = 0; j < c.n; ++j) {
      const double sn = t[j].sin, cs = t[j].cos;
      const double a_theta = std::abs(t[j].theta);
      c.sin[j] = sn, c.cos[j] = cs;
      // The bands use the same strict comparisons as `puck_plane`, so a plane exactly on a limit
      // is routed alike in both searches.
      c.delamination[j] = a_theta > band_interface ? 1.0 : 0.0;
      c.mode_c[j] = band_c < a_theta && a_theta < band_interface ? 1.0 : 0.0;
      c.cc[j] = cs * cs, c.ss[j] = sn * sn, c.sc[j] = sn * cs;
    }
    return c;
  }();
  return columns;
}

// Splits the search into two loops without branches, with a scalar repair between them, because
// the carried k is the only thing one plane needs from its predecessor.
KEST_PLANE_SEARCH_CLONES
puck_search_result puck_search_table(const puck_search_input& in, const orvo::linalg::Vector6& st) {
  const plane_columns& c = puck_plane_columns();
  const int n = c.n;
  const quotients q = quotients_of(in);
  const double s2 = st[1], s3 = st[2], t12 = st[3], t23 = st[4], t13 = st[5];

  // First pass, across planes: the plane's stresses and the shear ratio k.
  // The reference carries k over from the plane before where the plane's
  // shear vanishes; such planes are rare and are mended in plane order.
  alignas(16) double sigma[max_planes], nt[max_planes], n1[max_planes], kk[max_planes];
  // Counts the planes whose shear ratio cannot be used. It is a double so that the reduction runs
  // in lanes of the same width as the stresses.
  double vanishing = 0.0;
#pragma omp simd reduction(+ : vanishing)
  for (int j = 0; j < n; ++j) {
    const double cc = c.cc[j], ss = c.ss[j], sc = c.sc[j];
    const double sigma_n = s2 * cc + s3 * ss + 2.0 * t23 * sc;
    const double tau_nt = (s3 - s2) * sc + t23 * (cc - ss);
    const double tau_n1 = t12 * c.cos[j] + t13 * c.sin[j];
    const double shear2 = tau_n1 * tau_n1 + tau_nt * tau_nt;
    sigma[j] = sigma_n, nt[j] = tau_nt, n1[j] = tau_n1;
    // May be 0 / 0 on a plane without shear; the repair below overwrites such a value before the
    // second pass reads it.
    kk[j] = tau_nt * tau_nt / shear2;
    vanishing += std::abs(shear2) > 1e-100 ? 0.0 : 1.0;
  }
  if (vanishing > 0.0) {
    // Starts at 0 as in the reference, so shear-free planes at the beginning of the table use the
    // 21 quotient alone. Later ones repeat the last usable ratio: after a plane with k = 0.36, a
    // shear-free plane also gets 0.36.
    double k = 0.0;
    for (int j = 0; j < n; ++j) {
      if (std::abs(n1[j] * n1[j] + nt[j] * nt[j]) > 1e-100)
        k = kk[j];
      else
        kk[j] = k;
    }
  }

  // Second pass: each plane's exposure goes to the one entry the reference
  // would offer it to. An entry keeps the first strict maximum of the values
  // offered, which is their maximum whatever the order, and only positive
  // values raise it. The modes, bands and signs enter as factors 1 and 0, so
  // that the body is plain arithmetic the compiler runs across planes: a
  // factor 1 leaves the exposure's bits as they are, a factor 0 gives a zero
  // (or not a number) that raises nothing, and a not-a-number normal stress
  // offers nothing, as in the reference.
  double ma = 0.0, mb = 0.0, mc = 0.0, md = 0.0;
  const double pma = in.pmA, pmb = in.pmB, pmc = in.pmC, pd = in.pd;
#pragma omp simd reduction(max : ma, mb, mc, md)
  for (int j = 0; j < n; ++j) {
    const double sigma_n = sigma[j], k = kk[j];
    const double r_nt = nt[j] * q.ira, r_n1 = n1[j] * q.isxy;
    const double p_pos = q.q21p * (1.0 - k) + q.q22p * k, p_neg = q.q21n * (1.0 - k) + q.q22n * k;
    const double p = sigma_n >= 0.0 ? p_pos : p_neg;
    const double t_pos = (q.iyt - p) * sigma_n, t_neg = p * sigma_n;
    const double t = sigma_n >= 0.0 ? t_pos : t_neg;
    const double tt = t * t, rr_nt = r_nt * r_nt, rr_n1 = r_n1 * r_n1;
    // The two sums hold the same terms in different orders, matching the tension and compression
    // branches of `puck_plane`. Floating-point addition is not associative, so merging them could
    // change the last bit.
    const double sum_pos = tt + rr_nt + rr_n1, sum_neg = rr_n1 + rr_nt + tt;
    const double f = std::sqrt(sigma_n >= 0.0 ? sum_pos : sum_neg) + p * sigma_n;
    const double d = pd * c.delamination[j];             // delamination plane
    const double not_d = 1.0 - d;
    // Example: a plane at 60 degrees under compression with modes B and C on has d = 0 and mode_c
    // = 1, so xb is zero and xc is f. With mode C off, mode_c is 0 and the same exposure goes to
    // xb.
    const double mode_c = not_d * pmc * c.mode_c[j];  // mode C plane
    const double pos = sigma_n >= 0.0 ? 1.0 : 0.0, neg = sigma_n < 0.0 ? 1.0 : 0.0;
    const double xa = not_d * pos * pma * f;
    const double xb = not_d * (1.0 - mode_c) * neg * pmb * f;
    const double xc = mode_c * neg * f;
    // Delamination accepts either sign of the normal stress; the self-comparison is false only for
    // not-a-number. The parentheses keep the product with the weakening quotient as the reference
    // forms it.
    const double xd = d * (sigma_n == sigma_n ? 1.0 : 0.0) * (f * q.iiwf);
    ma = xa > ma ? xa : ma;
    mb = xb > mb ? xb : mb;
    mc = xc > mc ? xc : mc;
    md = xd > md ? xd : md;
  }
  // A lane's maximum may be a zero of either sign; neither is an entry.
  auto entry = [](double m, PostprocTypes::entity_enum mode) {
    return m > 0.0 ? failure_value{m, mode} : failure_value{0.0, PostprocTypes::NONE};
  };
  return {{entry(ma, PostprocTypes::PUCK_PMA), entry(mb, PostprocTypes::PUCK_PMB),
           entry(mc, PostprocTypes::PUCK_PMC), entry(md, PostprocTypes::PUCK_PD)}};
}

puck_search_result puck_search_reference(const puck_search_input& in,
                                         const orvo::linalg::Vector6& s) {
  puck_search_result r;
  for (failure_value& v : r.entries) v = {0.0, PostprocTypes::NONE};
  // Lives outside the loop so that a plane without shear inherits the ratio of the plane before
  // it.
  double k = 0.0;
  for (double theta = -half_pi; theta <= half_pi; theta += degree) {
    const quotients q = quotients_of(in);
    puck_plane(in, q, theta, std::sin(theta), std::cos(theta), s, k, r.entries);
  }
  return r;
}

}  // namespace detail

// Collects what does not depend on the stress, so a caller with many stress states can run this
// once and then call `point_step` for each. The limits are checked before they are queried.
template <int Dim>
typename puck_criteria<Dim>::material_terms puck_criteria<Dim>::material_step(
    const OrthotropicMaterial& m, const environment_data& env_point_) const {
  check_stress_limits_and_env(m, env_point_);
  const std::vector<double>& l = query_limits(m, env_point_);
  material_terms t{};
  t.xt = l[0], t.xc = l[1], t.yt = l[2], t.yc = l[3], t.sxy = l[6];
  // Compressive strengths are negative, so the sign is turned for the fibre term: Xc = -1000 gives
  // ineg_xc = 0.001. The reciprocal of Yc keeps its negative sign, which mode C relies on.
  t.ixt = 1.0 / t.xt, t.ineg_xc = 1.0 / -t.xc, t.iyc = 1.0 / t.yc, t.isxy = 1.0 / t.sxy;

  // The functor's own constants are the starting values and remain in force when global constants
  // are forced. In that case the material's classification is not consulted either, so an
  // "ignored" material is still evaluated.
  double p21p = p_21_pos_, p21n = p_21_neg_, p22n = p_22_neg_, p22p = p_22_pos_;
  double s_w = s_, m_w = M_, iwf = interface_weakening_factor_;
  if (!force_global_constants_) {
    const bool ready = m.is_set_and_ready(OM::PropertyType::PUCK_CONSTANTS);
    ORVO_ASSERT_TEXT(ready, "pc.is_set_and_ready()",
                     "Puck constants of material " + m.name() +
                         " is not defined. Check material definition.");
    const PropertySet& pc = m.at(OM::PropertyType::PUCK_CONSTANTS);
    p21n = puck_constant(pc, P21_NEG);
    p21p = puck_constant(pc, P21_POS);
    p22n = puck_constant(pc, P22_NEG);
    if constexpr (Dim == 3) p22p = puck_constant(pc, P22_POS);
    s_w = puck_constant(pc, C_S);
    m_w = puck_constant(pc, C_M);
    if constexpr (Dim == 3) iwf = puck_constant(pc, IWF);
    // Leaves before the derived terms are formed; `evaluate` tests the flag first and returns a
    // zero exposure without reading them.
    if (pc.get_string_property("PuckMaterialClassification") == "ignored") {
      t.ignored = true;
      return t;
    }
  }
  t.p21p = p21p, t.p21n = p21n, t.s_w = s_w, t.m_w = m_w;
  const double sxy = t.sxy, yt = t.yt, r_perp_c = -t.yc;
  if constexpr (Dim == 2) {
    // The point-independent parts of the plane form's modes.
    t.a_pmA = sxy / yt - p21p;
    // With Sxy = 100, p21n = 0.25 and Yc = -250, the root is 1.5 and r_a = 200 * 0.5 = 100; tau21c
    // is then 100 * sqrt(1.5) = 122.5. p21n is a divisor here and must not be zero.
    t.r_a = sxy / (2.0 * p21n) * (std::sqrt(1.0 + 2.0 * p21n * r_perp_c / sxy) - 1.0);
    t.tau21c = std::abs(sxy * std::sqrt(1.0 + 2.0 * p21n * t.r_a / sxy));
    // Quotients of material terms alone, formed as the point step wrote them.
    t.ra_over_tau21c = t.r_a / t.tau21c;
    t.tau21c_over_ra = t.tau21c / t.r_a;
    const double d = p21n * t.r_a + sxy;
    t.ifc = 1.0 / (4.0 * d * d);
  } else {
    // If all four modes are off, the search input stays zeroed and its checks are skipped;
    // `evaluate` tests this flag before searching. If one is on, all four weights are checked,
    // including those of modes that are off.
    t.any = failure_modes_[1] || failure_modes_[2] || failure_modes_[3] || failure_modes_[4];
    if (t.any) {
      // The search's checks depend on the functor and the material alone.
      ORVO_ASSERT_TEXT(0. < iwf, "0. < interface_weakening_factor_",
                       "Error in Puck 3D failure criterion: Interface weakening factor should be "
                       "greater than 0.");
      check_weight(wf_pmA__, "wf_pmA__ > 0.", "pmA");
      check_weight(wf_pmB__, "wf_pmB__ > 0.", "pmB");
      check_weight(wf_pmC__, "wf_pmC__ > 0.", "pmC");
      check_weight(wf_pd__, "wf_pd__ > 0.", "pd");
      // Filled by position, so the order must follow the fields of `puck_search_input`. The third
      // value is the transverse shear resistance: Yc = -250 and p22n = 0.25 give 250 / 2.5 = 100.
      t.search = {yt,   sxy,  r_perp_c / (2.0 * (1.0 + p22n)),
                  p21p, p21n, p22p,
                  p22n, iwf,  static_cast<bool>(failure_modes_[1]),
                  static_cast<bool>(failure_modes_[2]),
                  static_cast<bool>(failure_modes_[3]),
                  static_cast<bool>(failure_modes_[4])};
    }
  }
  return t;
}

template <int Dim>
failure_value puck_criteria<Dim>::point_step(const material_terms& t,
                                             const orvo::linalg::Vector6& st) const {
  return evaluate(t, st, false);
}

template <int Dim>
failure_value puck_criteria<Dim>::operator()(const orvo::linalg::Vector6& stress,
                                             const OrthotropicMaterial& m,
                                             const environment_data& env_point_) const {
  return evaluate(material_step(m, env_point_), stress, false);
}

// The reference flag matters in the spatial form only; the plane form has no search and gives the
// same result as the call operator.
template <int Dim>
failure_value puck_criteria<Dim>::evaluate_reference(const orvo::linalg::Vector6& stress,
                                                     const OrthotropicMaterial& m,
                                                     const environment_data& env_point_) const {
  return evaluate(material_step(m, env_point_), stress, true);
}

// Fills the matrix slots first, then weakens, then adds the fibre slot, and selects last. Slots of
// modes that are off or not reached keep a zero exposure with mode NONE.
template <int Dim>
failure_value puck_criteria<Dim>::evaluate(const material_terms& t, const orvo::linalg::Vector6& st,
                                           bool reference) const {
  if (t.ignored) return {0.0, PostprocTypes::NONE};
  const double xt = t.xt, xc = t.xc;
  const double p21p = t.p21p, p21n = t.p21n, s_w = t.s_w, m_w = t.m_w;
  constexpr int n_entries = Dim == 2 ? 4 : 5;
  failure_value e[5];
  for (failure_value& v : e) v = {0.0, PostprocTypes::NONE};

  const double s1 = st[0], s2 = st[1], t12 = st[3];
  // Positive for either sign of s1, since Xc is negative; the weakening test below depends on
  // that.
  const double r_par = s1 >= 0.0 ? xt : -xc;
  const double inverse_r_par = s1 >= 0.0 ? t.ixt : t.ineg_xc;
  const char* form = Dim == 2 ? "2D" : "3D";

  if constexpr (Dim == 2) {
    double f = 0.0;
    int evaluated = -1;
    double wf_evaluated = 0.0;
    if (s2 >= 0.0 && failure_modes_[1]) {
      check_weight(wf_pmA__, "wf_pmA__ > 0.", "pmA");
      const double a = t.a_pmA;
      const double fa = (std::sqrt(a * a * s2 * s2 + t12 * t12) + p21p * s2) * t.isxy;
      e[PMA] = {wf_pmA__ * fa, PostprocTypes::PUCK_PMA};
      f = fa, evaluated = PMA, wf_evaluated = wf_pmA__;
    } else if (failure_modes_[2] || failure_modes_[3]) {
      // Separates modes B and C by the stress ratio. With r_a = 100 and tau21c = 122.5 the limit
      // is 0.816: s2 = -50 with t12 = 100 gives 0.5 and mode B, while s2 = -250 with t12 = 50
      // gives 5 and goes on to the mode C test. A zero t12 under compression gives an infinite
      // ratio and also leads there.
      if (t.ra_over_tau21c >= std::abs(s2 / t12) && failure_modes_[2]) {
        check_weight(wf_pmB__, "wf_pmB__ > 0.", "pmB");
        const double b = p21n * s2;
        const double fb = (std::sqrt(b * b + t12 * t12) + p21n * s2) * t.isxy;
        e[PMB] = {wf_pmB__ * fb, PostprocTypes::PUCK_PMB};
        f = fb, evaluated = PMB, wf_evaluated = wf_pmB__;
      } else if (t.tau21c_over_ra >= std::abs(t12 / s2) && failure_modes_[3]) {
        check_weight(wf_pmC__, "wf_pmC__ > 0.", "pmC");
        // s2 and Yc are both negative here, so both terms are positive. At s2 = Yc without shear
        // the exposure is 1.
        const double fc = t12 * t12 * t.ifc * t.yc / s2 + s2 * t.iyc;
        e[PMC] = {wf_pmC__ * fc, PostprocTypes::PUCK_PMC};
        f = fc, evaluated = PMC, wf_evaluated = wf_pmC__;
      }
    }
    // The test for a positive f also protects the index: `evaluated` is still -1 when no mode was
    // computed, and f is then 0.
    if (cfps_ && f > 0.0) {
      check_degradation(m_w, s_w, form);
      // Equivalent to f_ff / f > s, so a small fibre exposure leaves the matrix result alone. With
      // s = 0.5, f_ff = 0.2 and f = 0.8 give 0.25 and no weakening.
      if (std::abs(s1 / f) > r_par * s_w) {
        const double f_ff = std::abs(s1) * inverse_r_par;
        e[evaluated].first = wf_evaluated * f_ff / weakening_eta(f, f_ff, s_w, m_w);
      }
    }
  } else {
    if (t.any) {
      const detail::puck_search_result r = reference ? detail::puck_search_reference(t.search, st)
                                                     : detail::puck_search_table(t.search, st);
      for (int i = 0; i < 4; ++i) e[PMA + i] = r.entries[i];
    }
    if (cfps_) {
      // The winner is found from unweighted exposures and only it is weakened. As the weights
      // follow afterwards, the final selection may still pick another mode.
      int winner = PMA;
      for (int i = PMB; i <= PD; ++i)
        if (e[i].first > e[winner].first) winner = i;
      const double f = e[winner].first;
      if (f > 0.0) {
        check_degradation(m_w, s_w, form);
        if (std::abs(s1 / f) > r_par * s_w) {
          const double f_ff = std::abs(s1) * inverse_r_par;
          e[winner].first = f_ff / weakening_eta(f, f_ff, s_w, m_w);
        }
      }
    }
    e[PMA].first *= wf_pmA__;
    e[PMB].first *= wf_pmB__;
    e[PMC].first *= wf_pmC__;
    e[PD].first *= wf_pd__;
  }
  // Stored after the weakening, which works out its own fibre exposure and therefore applies even
  // when the fibre mode is off.
  if (failure_modes_[0]) {
    check_weight(wf_pf__, "wf_pf__ > 0.", "fiber");
    e[PF] = {wf_pf__ * std::abs(s1) * inverse_r_par, PostprocTypes::PUCK_PF};
  }
  return select(e, n_entries);
}

simplified_puck_criteria::material_terms simplified_puck_criteria::material_step(
    const OrthotropicMaterial& m, const environment_data& env_point_) const {
  check_stress_limits_and_env(m, env_point_);
  const std::vector<double>& l = query_limits(m, env_point_);
  const double xt = l[0], xc = l[1], yt = l[2], yc = l[3], sxy = l[6];
  return {1.0 / xt, 1.0 / xc, 1.0 / (-yt * yc), 1.0 / (sxy * sxy), 1.0 / yt + 1.0 / yc};
}

// The member templates are defined in this source and the header declares both instantiations
// extern, so users link against these two.
template class puck_criteria<2>;
template class puck_criteria<3>;

}  // namespace tamrel::csm
