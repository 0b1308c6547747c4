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

/// Terms both Tsai-Wu and Hoffman share; the interaction factors are 0.
quadratic_terms quadratic_from(const strength_limits& l) {
  quadratic_terms t{};
  t.ipx = 1.0 / -(l.xt * l.xc);
  t.ipy = 1.0 / -(l.yt * l.yc);
  t.ipz = 1.0 / -(l.zt * l.zc);
  t.isxy2 = 1.0 / (l.sxy * l.sxy);
  t.isxz2 = 1.0 / (l.sxz * l.sxz);
  t.isyz2 = 1.0 / (l.syz * l.syz);
  t.lx = 1.0 / l.xt + 1.0 / l.xc;
  t.ly = 1.0 / l.yt + 1.0 / l.yc;
  t.lz = 1.0 / l.zt + 1.0 / l.zc;
  return t;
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
  const strength_limits l = query_limits(m, env_point_);
  quadratic_terms t = quadratic_from(l);
  t.fxy = xy / std::sqrt(l.xt * l.xc * l.yt * l.yc);
  if constexpr (Dim == 3) {
    t.fxz = xz / std::sqrt(l.xt * l.xc * l.zt * l.zc);
    t.fyz = yz / std::sqrt(l.yt * l.yc * l.zt * l.zc);
  }
  return t;
}


template <int Dim>
inverse_square_strengths tsai_hill_criteria<Dim>::material_step(
    const OrthotropicMaterial& m, const environment_data& env_point_) const {
  check_stress_limits(m);
  check_env_point(env_point_, "tsai_hill_criteria");
  const strength_limits l = query_limits(m, env_point_);
  auto inverse_square = [](double x) { return 1.0 / (x * x); };
  return inverse_square_strengths{{inverse_square(l.xt), inverse_square(l.xc)},
                                  {inverse_square(l.yt), inverse_square(l.yc)},
                                  {inverse_square(l.zt), inverse_square(l.zc)},
                                  inverse_square(l.sxy),
                                  inverse_square(l.sxz),
                                  inverse_square(l.syz),
                                  {{1.0 / std::abs(l.yt * l.zt), 1.0 / std::abs(l.yt * l.zc)},
                                   {1.0 / std::abs(l.yc * l.zt), 1.0 / std::abs(l.yc * l.zc)}},
                                  l.ply_type == OM::PlyTypes::WOVEN};
}


template <int Dim>
quadratic_terms HoffmanCriteria<Dim>::material_step(const OrthotropicMaterial& m,
                                                    const environment_data& env_point_) const {
  check_stress_limits(m);
  check_env_point(env_point_, "HoffmanCriteria");
  quadratic_terms t = quadratic_from(query_limits(m, env_point_));
  t.hxy = t.ipx + t.ipy - t.ipz;
  t.hyz = t.ipy + t.ipz - t.ipx;
  t.hxz = t.ipx + t.ipz - t.ipy;
  return t;
}


template class tsai_wu_criteria<2>;
template class tsai_wu_criteria<3>;
template class tsai_hill_criteria<2>;
template class tsai_hill_criteria<3>;
template class HoffmanCriteria<2>;
template class HoffmanCriteria<3>;

}  // namespace tamrel::csm
