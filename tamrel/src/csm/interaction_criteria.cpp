#include "tamrel/src/csm/interaction_criteria.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

#if defined(__x86_64__)
/// `mask ? a : b` in each lane, for a mask of whole lanes of ones or zeros
/// (a comparison's, or an and/or of them): the one blend instruction. Not
/// the intrinsic: the compiler takes a blend by a comparison's mask apart
/// into a branch per lane, and and/andnot/or cost three instructions.
[[gnu::target("avx"), gnu::always_inline]] inline __m256d select(__m256d mask, __m256d a, __m256d b) {
  __m256d r;
  asm("vblendvpd %3, %1, %2, %0" : "=x"(r) : "x"(a), "x"(b), "x"(mask));
  return r;
}

/// `detail::inverse_reserve_factor` of four pairs of forms, one per lane, bit
/// for bit: the same operations in the same order, its branches turned into
/// selections. A lane also computes the alternatives it does not take (the
/// root of a negative discriminant, a quotient by zero) and drops them; no
/// floating-point trap is enabled anywhere in the system.
[[gnu::target("avx"), gnu::always_inline]] inline __m256d inverse_reserve_factors(__m256d q, __m256d l) {
  const __m256d sign = _mm256_set1_pd(-0.0), tiny = _mm256_set1_pd(1e-12);
  const __m256d abs_q = _mm256_andnot_pd(sign, q), abs_l = _mm256_andnot_pd(sign, l);
  const __m256d q_large = _mm256_cmp_pd(abs_q, tiny, _CMP_GT_OQ);
  const __m256d l_large = _mm256_cmp_pd(abs_l, tiny, _CMP_GT_OQ);
  // quadratic_roots(q, l, -1.0): its discriminant, its two-root and its
  // linear branch (-r / q with r = -1 is 1 / l exactly).
  const __m256d d =
      _mm256_sub_pd(_mm256_mul_pd(l, l), _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(4.0), q), _mm256_set1_pd(-1.0)));
  const __m256d two_roots = _mm256_and_pd(_mm256_cmp_pd(d, _mm256_setzero_pd(), _CMP_GE_OQ), q_large);
  const __m256d root =
      _mm256_div_pd(_mm256_sub_pd(_mm256_sqrt_pd(d), l), _mm256_mul_pd(_mm256_set1_pd(2.0), q));
  const __m256d linear = _mm256_and_pd(_mm256_cmp_pd(abs_q, tiny, _CMP_LT_OQ), l_large);
  // The linear branch's quotient only where a lane takes it (seldom: a
  // negligible quadratic form): a division is the slowest step here, and
  // masked out it is zero all the same.
  __m256d linear_root = _mm256_setzero_pd();
  if (_mm256_movemask_pd(linear) != 0) [[unlikely]]
    linear_root = _mm256_and_pd(linear, _mm256_div_pd(_mm256_set1_pd(1.0), l));
  const __m256d x1 = select(two_roots, root, linear_root);
  const __m256d value = _mm256_andnot_pd(sign, _mm256_div_pd(_mm256_set1_pd(1.0), x1));
  // Both forms negligible: 0, or their sum where that is not a number.
  const __m256d sum = _mm256_add_pd(q, l);
  const __m256d vanishing = _mm256_and_pd(_mm256_cmp_pd(sum, sum, _CMP_UNORD_Q), sum);
  const __m256d either = _mm256_or_pd(q_large, l_large);
  return select(either, value, vanishing);
}

/// The first `n_components` components of the states s[0..3] (a whole
/// number of pairs), state k in lane k.
[[gnu::target("avx"), gnu::always_inline]] inline void interleave(const orvo::linalg::Vector6* s,
                                                                  int n_components, __m256d (&c)[6]) {
#pragma GCC unroll 3
  for (int k = 0; k < n_components; k += 2) {
    const __m256d ac = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(s[0].data() + k)),
                                            _mm_loadu_pd(s[2].data() + k), 1);
    const __m256d bd = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(s[1].data() + k)),
                                            _mm_loadu_pd(s[3].data() + k), 1);
    c[k] = _mm256_unpacklo_pd(ac, bd);
    c[k + 1] = _mm256_unpackhi_pd(ac, bd);
  }
}

/// Whether the processor and the system run AVX instructions: the point
/// steps use them where they can and the base instruction set elsewhere.
/// 1 with AVX, -1 without, 0 not asked yet: once known, a routine called
/// for every ply tests it with one load (no guard of a static, whose first
/// call would make every call keep its arguments aside).
std::atomic<signed char> avx_known{0};
[[gnu::noinline]] bool detect_avx() {
  __builtin_cpu_init();
  const bool available = __builtin_cpu_supports("avx") != 0;
  avx_known.store(available ? 1 : -1, std::memory_order_relaxed);
  return available;
}
inline bool avx_available() {
  const signed char known = avx_known.load(std::memory_order_relaxed);
  return known != 0 ? known > 0 : detect_avx();
}

/// Tsai-Wu's point steps four states at a time, the rest one by one. The
/// forms of a chunk of states come first and the roots and quotients after:
/// loads of states that are not in the cache then wait together, not each
/// behind the divisions of the states before it.
template <int Dim>
[[gnu::target("avx")]] void tsai_wu_steps_avx(const tsai_wu_criteria<Dim>& criterion, const quadratic_terms& t,
                                              const orvo::linalg::Vector6* s, std::size_t n,
                                              failure_value* out) {
  constexpr std::size_t chunk = 32;
  const std::size_t whole = n / 4 * 4;
  // A pair's second half as one 64-bit lane: the mode, then zeros where the
  // pair pads.
  static_assert(sizeof(failure_value) == 16 && offsetof(failure_value, second) == 8 &&
                sizeof(PostprocTypes::entity_enum) == 4);
  const __m256d mode = _mm256_castsi256_pd(
      _mm256_set1_epi64x(static_cast<std::int64_t>(static_cast<std::uint32_t>(PostprocTypes::TSAI_WU))));
  for (std::size_t begin = 0; begin < whole; begin += chunk) {
    const std::size_t end = std::min(begin + chunk, whole);
    __m256d q[chunk / 4], l[chunk / 4];
    for (std::size_t j = begin; j < end; j += 4) {
      __m256d c[6];
      // The plane form reads s1, s2 and s12 only.
      interleave(s + j, Dim == 2 ? 4 : 6, c);
      tsai_wu_criteria<Dim>::forms(t, c, q[(j - begin) / 4], l[(j - begin) / 4]);
    }
    for (std::size_t j = begin; j < end; j += 4) {
      const __m256d v = _mm256_mul_pd(inverse_reserve_factors(q[(j - begin) / 4], l[(j - begin) / 4]),
                                      _mm256_set1_pd(criterion.wf__));
      // Four (value, mode) pairs in two stores: lanes v0 m v1 m and v2 m v3 m.
      const __m256d even = _mm256_unpacklo_pd(v, mode), odd = _mm256_unpackhi_pd(v, mode);
      double* const row = reinterpret_cast<double*>(out + j);
      _mm256_storeu_pd(row, _mm256_permute2f128_pd(even, odd, 0x20));
      _mm256_storeu_pd(row + 4, _mm256_permute2f128_pd(even, odd, 0x31));
    }
  }
  for (std::size_t j = whole; j < n; ++j) out[j] = criterion.point_step(t, s[j]);
}

/// The terms the forms read and the weight factor, each in every lane of a
/// register: the loops below run short of registers, and a term kept so is
/// read by its multiplication in place instead of being broadcast again for
/// every four states. The forms compute the same products in the same order
/// as with the plain terms.
struct wide_terms {
  __m256d fxy, ipx, ipy, ipz, isxy2, isxz2, isyz2, fxz, fyz, lx, ly, lz, wf;
  template <int Dim>
  [[gnu::target("avx"), gnu::always_inline]] wide_terms(const tsai_wu_criteria<Dim>& criterion,
                                                        const quadratic_terms& t)
      : fxy(_mm256_set1_pd(t.fxy)), ipx(_mm256_set1_pd(t.ipx)), ipy(_mm256_set1_pd(t.ipy)),
        ipz(_mm256_set1_pd(t.ipz)), isxy2(_mm256_set1_pd(t.isxy2)), isxz2(_mm256_set1_pd(t.isxz2)),
        isyz2(_mm256_set1_pd(t.isyz2)), fxz(_mm256_set1_pd(t.fxz)), fyz(_mm256_set1_pd(t.fyz)),
        lx(_mm256_set1_pd(t.lx)), ly(_mm256_set1_pd(t.ly)), lz(_mm256_set1_pd(t.lz)),
        wf(_mm256_set1_pd(criterion.wf__)) {}
};

/// `tsai_wu_steps_avx`'s values, kept in registers for the finiteness test
/// (v - v is +0 exactly for a finite v and not a number otherwise, so the
/// sum stays +0 while every value is finite) and for the first largest, and
/// stored as plain values; the rest one by one. Each lane keeps its largest
/// and the point where it first met it (a strictly greater value moves
/// both, as `_mm256_max_pd` moves the largest); the first largest of all is
/// then the earliest point among the lanes holding the largest, found
/// without a scan whose end the processor cannot foresee. Four states at a
/// time from load to value: its caller asks for a ply's states ahead, so
/// that their loads need not wait together as in the chunks there.
/// `wide` holds the terms of `t` in every lane (see `wide_terms`).
template <int Dim>
[[gnu::target("avx"), gnu::always_inline]] inline bool ply_values_avx(const tsai_wu_criteria<Dim>& criterion,
                                                                   const quadratic_terms& t, const wide_terms& wide,
                                                                   const orvo::linalg::Vector6* s, std::size_t n,
                                                                   double* values, std::size_t& first) {
  const std::size_t whole = n / 4 * 4;
  const __m256d wf = wide.wf;
  __m256d best = _mm256_set1_pd(-std::numeric_limits<double>::infinity());
  __m256d zero = _mm256_setzero_pd();
  // Point numbers as doubles: exact far beyond any row's length.
  __m256d at = _mm256_setzero_pd(), here = _mm256_setr_pd(0.0, 1.0, 2.0, 3.0);
  for (std::size_t j = 0; j < whole; j += 4) {
    __m256d c[6], q, l;
    interleave(s + j, Dim == 2 ? 4 : 6, c);
    tsai_wu_criteria<Dim>::forms(wide, c, q, l);
    const __m256d v = _mm256_mul_pd(inverse_reserve_factors(q, l), wf);
    _mm256_storeu_pd(values + j, v);
    at = select(_mm256_cmp_pd(v, best, _CMP_GT_OQ), here, at);
    best = _mm256_max_pd(v, best);
    zero = _mm256_add_pd(zero, _mm256_sub_pd(v, v));
    here = _mm256_add_pd(here, _mm256_set1_pd(4.0));
  }
  // The largest in every lane, then the earliest point of the lanes that
  // hold it (0 and -0 equal, as in a scan for the first equal value).
  __m256d top = _mm256_max_pd(best, _mm256_permute2f128_pd(best, best, 1));
  top = _mm256_max_pd(top, _mm256_permute_pd(top, 5));
  const __m256d holding = _mm256_cmp_pd(best, top, _CMP_EQ_OQ);
  __m256d earliest = select(holding, at, _mm256_set1_pd(static_cast<double>(n)));
  earliest = _mm256_min_pd(earliest, _mm256_permute2f128_pd(earliest, earliest, 1));
  earliest = _mm256_min_pd(earliest, _mm256_permute_pd(earliest, 5));
  double largest = _mm256_cvtsd_f64(top);
  std::size_t k = static_cast<std::size_t>(_mm256_cvtsd_f64(earliest));
  __m128d z = _mm_add_pd(_mm256_extractf128_pd(zero, 1), _mm256_castpd256_pd128(zero));
  for (std::size_t j = whole; j < n; ++j) {
    values[j] = criterion.point_step(t, s[j]).first;
    if (values[j] > largest) largest = values[j], k = j;
    const __m128d v = _mm_set1_pd(values[j]);
    z = _mm_add_pd(z, _mm_sub_pd(v, v));
  }
  first = k;
  return _mm_movemask_pd(_mm_cmpeq_pd(z, _mm_setzero_pd())) == 3;
}
template <int Dim>
[[gnu::target("avx")]] bool tsai_wu_values_avx(const tsai_wu_criteria<Dim>& criterion, const quadratic_terms& t,
                                               const orvo::linalg::Vector6* s, std::size_t n, double* values,
                                               std::size_t& first) {
  return ply_values_avx(criterion, t, wide_terms(criterion, t), s, n, values, first);
}

/// `tsai_wu_values_avx` row after row: the frame, the saved registers and
/// the terms in every lane are set up once for the run instead of once per
/// ply.
template <int Dim>
[[gnu::target("avx")]] bool tsai_wu_run_values_avx(const tsai_wu_criteria<Dim>& criterion, const quadratic_terms& t,
                                                   const std::vector<orvo::linalg::Vector6>* rows, std::size_t plies,
                                                   std::size_t n, double* values, std::size_t* firsts) {
  const wide_terms wide(criterion, t);
  bool finite = true;
  for (std::size_t k = 0; k < plies; ++k)
    finite &= ply_values_avx(criterion, t, wide, rows[k].data(), n, values + k * n, firsts[k]);
  return finite;
}
#endif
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
void tsai_wu_criteria<Dim>::point_steps(const material_terms& t, const orvo::linalg::Vector6* s,
                                        std::size_t n, failure_value* out) const {
#if defined(__x86_64__)
  if (avx_available()) return tsai_wu_steps_avx(*this, t, s, n, out);
#endif
  for (std::size_t j = 0; j < n; ++j) out[j] = point_step(t, s[j]);
}

namespace {
/// `point_values` before AVX is known to be there: one state at a time
/// where the processor lacks it.
template <int Dim>
[[gnu::noinline]] bool tsai_wu_values(const tsai_wu_criteria<Dim>& criterion, const quadratic_terms& t,
                                      const orvo::linalg::Vector6* s, std::size_t n, double* values,
                                      std::size_t& first) {
#if defined(__x86_64__)
  if (avx_available()) return tsai_wu_values_avx(criterion, t, s, n, values, first);
#endif
  bool finite = true;
  double largest = -std::numeric_limits<double>::infinity();
  first = 0;
  for (std::size_t j = 0; j < n; ++j) {
    values[j] = criterion.point_step(t, s[j]).first;
    finite &= std::isfinite(values[j]);
    if (values[j] > largest) largest = values[j], first = j;
  }
  return finite;
}
}  // namespace

// Called once per ply: a flag and a jump, either routine out of line.
template <int Dim>
bool tsai_wu_criteria<Dim>::point_values(const material_terms& t, const orvo::linalg::Vector6* s,
                                         std::size_t n, double* values, std::size_t& first) const {
#if defined(__x86_64__)
  if (avx_known.load(std::memory_order_relaxed) > 0) [[likely]]
    return tsai_wu_values_avx(*this, t, s, n, values, first);
#endif
  return tsai_wu_values(*this, t, s, n, values, first);
}

namespace {
template <int Dim>
bool run_values(const tsai_wu_criteria<Dim>& criterion, const quadratic_terms& t,
                const std::vector<orvo::linalg::Vector6>* rows, std::size_t plies, std::size_t n, double* values,
                std::size_t* firsts) {
#if defined(__x86_64__)
  if (avx_known.load(std::memory_order_relaxed) > 0) [[likely]]
    return tsai_wu_run_values_avx(criterion, t, rows, plies, n, values, firsts);
#endif
  bool finite = true;
  for (std::size_t k = 0; k < plies; ++k)
    finite &= tsai_wu_values(criterion, t, rows[k].data(), n, values + k * n, firsts[k]);
  return finite;
}
}  // namespace

bool run_point_values(const tsai_wu_criteria<2>& criterion, const quadratic_terms& t,
                      const std::vector<orvo::linalg::Vector6>* rows, std::size_t plies, std::size_t n, double* values,
                      std::size_t* firsts) {
  return run_values(criterion, t, rows, plies, n, values, firsts);
}
bool run_point_values(const tsai_wu_criteria<3>& criterion, const quadratic_terms& t,
                      const std::vector<orvo::linalg::Vector6>* rows, std::size_t plies, std::size_t n, double* values,
                      std::size_t* firsts) {
  return run_values(criterion, t, rows, plies, n, values, firsts);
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
