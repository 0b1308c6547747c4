/*
 * Finds, for each strain or stress vector, the active component with the largest weighted ratio to
 * its limit, and reports that ratio with its failure mode. The work is split in two: material_step
 * queries the limits for one material and environment and turns them into reciprocals, and the
 * point functions then need only multiplications and comparisons. The strain and stress criteria
 * share this path and differ in where their limits come from. The batch function takes points in
 * pairs where SSE2 is available and has to agree with max_component_point, which handles the
 * remainder.
 */
#include "tamrel/csm/max_criteria.hpp"

#include <cmath>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "orvo_utils/src/assertion.hpp"

namespace tamrel::csm {

namespace {
using OM = OrthotropicMaterial;

// Bit k belongs to term k, the same numbering that the weights and the limit position tables use:
// three normal terms, then 12, 13 and 23.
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
  // Both criteria write to this buffer, so its contents last only until the next material_step on
  // the same thread. max_component_limits_of copies what it needs, so no result refers back to it.
  thread_local std::vector<double> buffer;
  return buffer;
}
}  // namespace

namespace detail {
// Reads limit positions 0 to 8 and six weights, so shorter vectors would be read out of bounds.
// The sign of a compressive limit is kept: x = -500 against a limit of -1000 gives a ratio of 0.5.
max_component_limits max_component_limits_of(const std::vector<double>& limits,
                                             const std::bitset<6>& active,
                                             const std::vector<double>& weights) {
  max_component_limits t{};
  for (int k = 0; k < 6; ++k) {
    t.active[k] = active[k];
    t.weight[k] = weights[k];
    const double tensile = limits[tensile_limit[k]];
    // A shear term has a single limit, so both slots hold it and the choice by sign makes no
    // difference.
    const double compressive = compressive_limit[k] < 0 ? tensile : limits[compressive_limit[k]];
    t.inverse_limit[k][0] = 1.0 / tensile;
    t.inverse_limit[k][1] = 1.0 / compressive;
  }
  return t;
}

void max_component_points(const max_component_limits& t, const orvo::linalg::Vector6* v,
                          std::size_t n, int first_mode, failure_value* out) {
  // Whether a term is active is the same at every point: the first active
  // term always takes (whatever its value, not-a-number too), a later one
  // where its value is strictly greater, exactly as the running `any` of
  // the point form decides.
  int terms[6], count = 0;
  // Packs the active term numbers at the front, so the loop over points needs no activity test.
  // Terms 0 and 3 active give terms = {0, 3} and count = 2.
  for (int k = 0; k < 6; ++k)
    if (t.active[k]) terms[count++] = k;
  if (count == 0) {
    for (std::size_t j = 0; j < n; ++j) out[j] = {0.0, PostprocTypes::NONE};
    return;
  }
  std::size_t j = 0;
#if defined(__SSE2__)
  // Two points side by side, one per lane, with the point form's operations
  // lane by lane: the product (|x| for a shear term, by clearing the sign
  // bit as the point form's absolute value does) times the reciprocal the
  // sign picks (x >= 0 is false for not-a-number), times the weight; the
  // selections are masks instead of branches, whose outcome is random.
  constexpr int component[6] = {0, 1, 2, 3, 5, 4};
  const __m128d all_bits = _mm_castsi128_pd(_mm_set1_epi64x(-1));
  const __m128d no_sign = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
  int c[6];
  __m128d tensile[6], compressive[6], weight[6], keep[6], mode_of[6];
  for (int q = 0; q < count; ++q) {
    const int k = terms[q];
    // The last two shear terms are stored the other way round in the vector: term 4 reads
    // component 5 and term 5 reads component 4.
    c[q] = component[k];
    tensile[q] = _mm_set1_pd(t.inverse_limit[k][0]);
    compressive[q] = _mm_set1_pd(t.inverse_limit[k][1]);
    weight[q] = _mm_set1_pd(t.weight[k]);
    keep[q] = k >= 3 ? no_sign : all_bits;
    // The mode number travels as raw integer bits in a double lane. Only bitwise operations may
    // touch it; arithmetic would corrupt it.
    mode_of[q] = _mm_castsi128_pd(_mm_set1_epi64x(first_mode + k));
  }
  const __m128d zero = _mm_setzero_pd();
  // Expects each mask lane to be all ones or all zeros, as SSE2 comparisons produce; then it picks
  // a or b whole.
  const auto select = [](__m128d mask, __m128d a, __m128d b) {
    return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
  };
  // Five points are handled as 0-1 and 2-3 here, leaving point 4 to the loop at the end.
  for (; j + 2 <= n; j += 2) {
    const double* a = v[j].data();
    const double* b = v[j + 1].data();
    __m128d best = zero, mode = zero;
    for (int q = 0; q < count; ++q) {
      const __m128d x = _mm_setr_pd(a[c[q]], b[c[q]]);
      const __m128d inverse = select(_mm_cmpge_pd(x, zero), tensile[q], compressive[q]);
      const __m128d value = _mm_mul_pd(_mm_mul_pd(_mm_and_pd(x, keep[q]), inverse), weight[q]);
      // On a tie the earlier term keeps its mode. Comparisons with not-a-number are false, so such
      // a value in the first active term stays to the end, and in a later term it is passed over.
      const __m128d take = q == 0 ? all_bits : _mm_cmpgt_pd(value, best);
      best = select(take, value, best);
      mode = select(take, mode_of[q], mode);
    }
    const __m128i modes = _mm_castpd_si128(mode);
    out[j] = {_mm_cvtsd_f64(best), static_cast<PostprocTypes::entity_enum>(_mm_cvtsi128_si64(modes))};
    out[j + 1] = {_mm_cvtsd_f64(_mm_unpackhi_pd(best, best)),
                  static_cast<PostprocTypes::entity_enum>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(modes, modes)))};
  }
#endif
  for (; j < n; ++j) out[j] = max_component_point(t, v[j], first_mode);
}

// Rebuilds the reciprocals on each call. For many points that share limits, prepare them once and
// use the batch form.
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

// These limits take effect only when force_global_ is set; otherwise material_step reads the
// material's own.
void max_strain_criteria::global_strain_limits(const std::vector<double>& limits) {
  global_limits_.set_const(limits);
}

max_component_limits max_strain_criteria::material_step(const OrthotropicMaterial& m,
                                                        const environment_data& env) const {
  std::vector<double>& limits = limit_buffer();
  // With forced global limits the material is not consulted at all, so it may lack strain limits.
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

// Follows the strain version, but the limits can come only from the material, so its stress limits
// must be ready.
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
