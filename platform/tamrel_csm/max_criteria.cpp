#include "tamrel/csm/max_criteria.hpp"

#include <cmath>

#include "orvo_utils/src/assertion.hpp"

namespace tamrel::csm {

namespace {
using OM = OrthotropicMaterial;

std::bitset<6> bits(bool a, bool b, bool c, bool d, bool e, bool f) {
  std::bitset<6> out;
  out[0] = a;
  out[1] = b;
  out[2] = c;
  out[3] = d;
  out[4] = e;
  out[5] = f;
  return out;
}

// Limit positions per term: tensile (or shear), compressive (-1 for shear).
constexpr int tensile_limit[6] = {0, 2, 4, 6, 7, 8};
constexpr int compressive_limit[6] = {1, 3, 5, -1, -1, -1};

// One buffer per thread: the material steps stay free of allocation after
// the first call.
std::vector<double>& limit_buffer() {
  thread_local std::vector<double> buffer;
  return buffer;
}
}  // namespace

namespace detail {
max_component_limits max_component_limits_of(const std::vector<double>& limits,
                                             const std::bitset<6>& active,
                                             const std::vector<double>& weights) {
  max_component_limits t{};
  for (int k = 0; k < 6; ++k) {
    t.active[k] = active[k];
    t.weight[k] = weights[k];
    const double tensile = limits[tensile_limit[k]];
    const double compressive = compressive_limit[k] < 0 ? tensile : limits[compressive_limit[k]];
    t.inverse_limit[k][0] = 1.0 / tensile;
    t.inverse_limit[k][1] = 1.0 / compressive;
  }
  return t;
}

failure_value max_component_terms(const orvo::linalg::Vector6& v, const std::vector<double>& limits,
                                  const std::bitset<6>& active, const std::vector<double>& weights,
                                  int first_mode) {
  return max_component_point(max_component_limits_of(limits, active, weights), v, first_mode);
}
}  // namespace detail

max_strain_criteria::max_strain_criteria()
    : weights_(6, 1.0), global_limits_("Global strain limits", OM::strain_limit_names__) {}

max_strain_criteria::max_strain_criteria(bool e1, bool e2, bool e3, bool e12, bool e13, bool e23,
                                         double wf_e1, double wf_e2, double wf_e3, double wf_e12,
                                         double wf_e13, double wf_e23, bool force_global)
    : active_(bits(e1, e2, e3, e12, e13, e23)),
      weights_{wf_e1, wf_e2, wf_e3, wf_e12, wf_e13, wf_e23},
      force_global_(force_global),
      global_limits_("Global strain limits", OM::strain_limit_names__) {}

void max_strain_criteria::global_strain_limits(const std::vector<double>& limits) {
  global_limits_.set_const(limits);
}

max_component_limits max_strain_criteria::material_step(const OrthotropicMaterial& m,
                                                        const environment_data& env) const {
  std::vector<double>& limits = limit_buffer();
  if (force_global_) {
    ORVO_ASSERT_TEXT(global_limits_.is_set_and_ready(), "global_strain_limits().is_set_and_ready()",
                     "Global strain limits of the maximum strain criterion are not defined. Check "
                     "failure criterion definition.");
    global_limits_.query(env, limits);
  } else {
    ORVO_ASSERT_TEXT(m.is_set_and_ready(OM::PropertyType::STRAIN_LIMITS),
                     "m.at(OrthotropicMaterial::PropertyType::STRAIN_LIMITS).is_set_and_ready()",
                     "Strain limits of material " + m.name() +
                         " is not defined. Check material definition.");
    m.at(OM::PropertyType::STRAIN_LIMITS).query(env, limits);
  }
  return detail::max_component_limits_of(limits, active_, weights_);
}

max_stress_criteria::max_stress_criteria() : weights_(6, 1.0) {}

max_stress_criteria::max_stress_criteria(bool s1, bool s2, bool s3, bool s12, bool s13, bool s23,
                                         double wf_s1, double wf_s2, double wf_s3, double wf_s12,
                                         double wf_s13, double wf_s23)
    : active_(bits(s1, s2, s3, s12, s13, s23)),
      weights_{wf_s1, wf_s2, wf_s3, wf_s12, wf_s13, wf_s23} {}

max_component_limits max_stress_criteria::material_step(const OrthotropicMaterial& m,
                                                        const environment_data& env) const {
  ORVO_ASSERT_TEXT(m.is_set_and_ready(OM::PropertyType::STRESS_LIMITS),
                   "m.at(OrthotropicMaterial::PropertyType::STRESS_LIMITS).is_set_and_ready()",
                   "Stress limits of material " + m.name() +
                       " is not defined. Check material definition.");
  std::vector<double>& limits = limit_buffer();
  m.at(OM::PropertyType::STRESS_LIMITS).query(env, limits);
  return detail::max_component_limits_of(limits, active_, weights_);
}

}  // namespace tamrel::csm
