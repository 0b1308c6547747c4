#include "tamrel/src/csm/interaction_criteria.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "orvo_utils/src/assertion.hpp"
#include "tamrel/src/csm/dense_linear_algebra.hpp"

namespace tamrel::csm {

namespace {
using OM = OrthotropicMaterial;

void check_stress_limits(const OrthotropicMaterial& m) {
  ORVO_ASSERT_TEXT(m.is_set_and_ready(OM::PropertyType::STRESS_LIMITS),
                   "m.at(OrthotropicMaterial::PropertyType::STRESS_LIMITS).is_set_and_ready()",
                   "Stress limits of material " + m.name() +
                       " is not defined. Check material definition.");
}

void check_env_point(const environment_data& env_point_, const char* criterion) {
  ORVO_ASSERT(env_point_.first.size() == env_point_.second.size(),
              std::string(criterion) + ": environment point names and data do not match in size.");
}

strength_limits query_limits(const OrthotropicMaterial& m, const environment_data& env_point_) {
  // A buffer per thread keeps the per-point query free of allocation.
  thread_local std::vector<double> values;
  m.at(OM::PropertyType::STRESS_LIMITS).query(env_point_, values);
  return strength_limits{values[0], values[1], values[2], values[3], values[4],
                         values[5], values[6], values[7], values[8], m.ply_type()};
}

/// Terms both Tsai-Wu and Hoffman share; the interaction constants are 0.
quadratic_terms quadratic_from(const strength_limits& l) {
  quadratic_terms t{};
  t.px = -(l.xt * l.xc);
  t.py = -(l.yt * l.yc);
  t.pz = -(l.zt * l.zc);
  t.sxy2 = l.sxy * l.sxy;
  t.sxz2 = l.sxz * l.sxz;
  t.syz2 = l.syz * l.syz;
  t.lx = 1.0 / l.xt + 1.0 / l.xc;
  t.ly = 1.0 / l.yt + 1.0 / l.yc;
  t.lz = 1.0 / l.zt + 1.0 / l.zc;
  t.root_xy = std::sqrt(l.xt * l.xc * l.yt * l.yc);
  t.root_xz = std::sqrt(l.xt * l.xc * l.zt * l.zc);
  t.root_yz = std::sqrt(l.yt * l.yc * l.zt * l.zc);
  return t;
}

/// |1/x1| of Q x^2 + L x - 1 = 0; 0 when both forms vanish. A negative
/// discriminant leaves x1 = 0 and so an infinite value.
double inverse_reserve_factor(double q, double l) {
  if (std::abs(q) > 1e-12 || std::abs(l) > 1e-12) {
    const std::pair<double, double> roots = quadratic_roots(q, l, -1.0);
    return std::abs(1.0 / roots.first);
  }
  return 0.0;
}
}  // namespace

template <int Dim>
quadratic_terms tsai_wu_criteria<Dim>::material_step(const OrthotropicMaterial& m,
                                                     const environment_data& env_point_) const {
  check_stress_limits(m);
  const PropertySet* constants = m.is_property_set_active(OM::PropertyType::TSAI_WU_CONSTANTS)
                                     ? &m.at(OM::PropertyType::TSAI_WU_CONSTANTS)
                                     : nullptr;
  ORVO_ASSERT_TEXT(constants != nullptr && constants->is_set_and_ready(),
                   "tw_constants.is_set_and_ready()",
                   "Tsai-Wu constants of material " + m.name() +
                       " are not defined. Check material definition.");
  const double xy = constants->query("XY");
  const double xz = Dim == 3 ? constants->query("XZ") : 0.0;
  const double yz = Dim == 3 ? constants->query("YZ") : 0.0;
  ORVO_ASSERT(-1. <= xy && xy <= 1., "Tsai-Wu constant xy exceeds allowable range between -1 and 1.");
  if constexpr (Dim == 3) {
    ORVO_ASSERT(-1. <= xz && xz <= 1., "Tsai-Wu constant xz exceeds allowable range between -1 and 1.");
    ORVO_ASSERT(-1. <= yz && yz <= 1., "Tsai-Wu constant yz exceeds allowable range between -1 and 1.");
  }
  check_env_point(env_point_, "tsai_wu_criteria");
  quadratic_terms t = quadratic_from(query_limits(m, env_point_));
  t.xy = xy;
  t.xz = xz;
  t.yz = yz;
  return t;
}

template <int Dim>
failure_value tsai_wu_criteria<Dim>::point_step(const quadratic_terms& t,
                                                const orvo::linalg::Vector6& s) const {
  const double s1 = s[0], s2 = s[1], s12 = s[3];
  double q, l;
  if constexpr (Dim == 2) {
    q = t.xy * s1 * s2 / t.root_xy + s1 * s1 / t.px + s2 * s2 / t.py + s12 * s12 / t.sxy2;
    l = t.lx * s1 + t.ly * s2;
  } else {
    const double s3 = s[2], s23 = s[4], s13 = s[5];
    q = t.xy * s1 * s2 / t.root_xy + s1 * s1 / t.px + s2 * s2 / t.py + s12 * s12 / t.sxy2 +
        s3 * s3 / t.pz + s13 * s13 / t.sxz2 + s23 * s23 / t.syz2 + t.yz * s2 * s3 / t.root_yz +
        t.xz * s1 * s3 / t.root_xz;
    l = t.lx * s1 + t.ly * s2 + t.lz * s3;
  }
  return {inverse_reserve_factor(q, l) * wf__, PostprocTypes::TSAI_WU};
}

template <int Dim>
strength_limits tsai_hill_criteria<Dim>::material_step(const OrthotropicMaterial& m,
                                                       const environment_data& env_point_) const {
  check_stress_limits(m);
  check_env_point(env_point_, "tsai_hill_criteria");
  return query_limits(m, env_point_);
}

template <int Dim>
failure_value tsai_hill_criteria<Dim>::point_step(const strength_limits& t,
                                                  const orvo::linalg::Vector6& s) const {
  const double s1 = s[0], s2 = s[1], s12 = s[3];
  // A zero stress takes the tensile strength.
  const double x = s1 >= 0.0 ? t.xt : t.xc;
  const double y = s2 >= 0.0 ? t.yt : t.yc;
  const double x2 = x * x, y2 = y * y;
  double f;
  if constexpr (Dim == 2) {
    if (t.ply_type == OM::PlyTypes::WOVEN)
      f = s1 * s1 / x2 + s2 * s2 / y2 - s1 * s2 * (1.0 / x2 + 1.0 / y2) + s12 * s12 / (t.sxy * t.sxy);
    else
      f = s1 * s1 / x2 + s2 * s2 / y2 - s1 * s2 / x2 + s12 * s12 / (t.sxy * t.sxy);
  } else {
    const double s3 = s[2], s23 = s[4], s13 = s[5];
    const double z = s3 >= 0.0 ? t.zt : t.zc;
    const double z2 = z * z;
    const double h = (1.0 / x2 + 1.0 / y2 - 1.0 / z2) / 2.0;
    const double g = (1.0 / x2 + 1.0 / z2 - 1.0 / y2) / 2.0;
    const double k = (1.0 / y2 + 1.0 / z2 - 1.0 / x2) / 2.0;
    f = s1 * s1 / x2 + s2 * s2 / y2 + s3 * s3 / z2 - 2.0 * h * s1 * s2 - 2.0 * g * s1 * s3 -
        2.0 * k * s2 * s3 + s12 * s12 / (t.sxy * t.sxy) + s13 * s13 / (t.sxz * t.sxz) +
        s23 * s23 / (t.syz * t.syz);
  }
  return {std::sqrt(f) * wf__, PostprocTypes::TSAI_HILL};
}

template <int Dim>
quadratic_terms HoffmanCriteria<Dim>::material_step(const OrthotropicMaterial& m,
                                                    const environment_data& env_point_) const {
  check_stress_limits(m);
  check_env_point(env_point_, "HoffmanCriteria");
  quadratic_terms t = quadratic_from(query_limits(m, env_point_));
  t.hxy = 1.0 / t.px + 1.0 / t.py - 1.0 / t.pz;
  t.hyz = 1.0 / t.py + 1.0 / t.pz - 1.0 / t.px;
  t.hxz = 1.0 / t.px + 1.0 / t.pz - 1.0 / t.py;
  return t;
}

template <int Dim>
failure_value HoffmanCriteria<Dim>::point_step(const quadratic_terms& t,
                                               const orvo::linalg::Vector6& s) const {
  const double s1 = s[0], s2 = s[1], s12 = s[3];
  double q, l;
  if constexpr (Dim == 2) {
    q = s1 * s1 / t.px + s2 * s2 / t.py + s12 * s12 / t.sxy2 - s1 * s2 / t.px;
    l = t.lx * s1 + t.ly * s2;
  } else {
    const double s3 = s[2], s23 = s[4], s13 = s[5];
    q = s1 * s1 / t.px + s2 * s2 / t.py + s3 * s3 / t.pz + s12 * s12 / t.sxy2 +
        s13 * s13 / t.sxz2 + s23 * s23 / t.syz2 - s1 * s2 * t.hxy - s2 * s3 * t.hyz -
        s1 * s3 * t.hxz;
    l = t.lx * s1 + t.ly * s2 + t.lz * s3;
  }
  const double value = inverse_reserve_factor(q, l);
  if constexpr (Dim == 3) {
    if (!std::isfinite(value)) return {0.0, PostprocTypes::NONE};
  }
  return {value * wf__, PostprocTypes::HOFFMAN};
}

template class tsai_wu_criteria<2>;
template class tsai_wu_criteria<3>;
template class tsai_hill_criteria<2>;
template class tsai_hill_criteria<3>;
template class HoffmanCriteria<2>;
template class HoffmanCriteria<3>;

}  // namespace tamrel::csm
