#pragma once
/// Containers the failure evaluators share with their callers, and the
/// per-point loop both evaluators run for one ply and one criterion.

#include <boost/shared_ptr.hpp>
#include <boost/tuple/tuple.hpp>
#include <array>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "orvo/linalg/vector.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/postproc_types.hpp"
#include "tamrel/src/csm/env_point.hpp"

namespace tamrel::csm {

/// Per layer (or the single row of a solver element), one 6-vector per point.
using ply_point_vectors = std::vector<std::vector<orvo::linalg::Vector6>>;
/// Per analysis ply, one failure value per in-plane integration point.
using ply_irf_table = std::vector<std::vector<failure_value>>;
/// Readies a table that a loop keeps from element to element for the next
/// element's evaluator: `plies` rows of `points` entries (0.0, NONE), what
/// the evaluator makes of an empty table, written into the rows' own
/// storage, so that the loop stops allocating rows once they have grown.
inline void reset_ply_irf_table(ply_irf_table& table, std::size_t plies, std::size_t points) {
  table.resize(plies);
#if defined(__SSE2__)
  // An entry as one 16-byte store (value, mode, zero padding): entry by
  // entry, the pair's two members are two stores and the loop's own steps
  // cost as much again, for every element of a loop.
  static_assert(sizeof(failure_value) == 16 && offsetof(failure_value, second) == 8 &&
                sizeof(PostprocTypes::entity_enum) == 4);
  const __m128i neutral = _mm_set_epi64x(static_cast<std::int64_t>(static_cast<std::uint32_t>(PostprocTypes::NONE)), 0);
#endif
  for (std::vector<failure_value>& row : table) {
    // A row of the right size, the usual case, is only overwritten.
    if (row.size() != points) row.resize(points);
#if defined(__SSE2__)
    failure_value* e = row.data();
    failure_value* const end = e + points;
    for (; end - e >= 2; e += 2) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(e), neutral);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(e + 1), neutral);
    }
    if (e != end) _mm_storeu_si128(reinterpret_cast<__m128i*>(e), neutral);
#else
    for (failure_value& entry : row) entry = failure_value{0.0, PostprocTypes::NONE};
#endif
  }
}
/// Woven material id -> its two equivalent unidirectional materials.
using woven_material_map =
    std::map<std::string, std::pair<boost::shared_ptr<OrthotropicMaterial>,
                                    boost::shared_ptr<OrthotropicMaterial>>>;
/// Value, mode and layer (1 for the first ply, 0 for none) of an in-plane point.
using inplane_irf = boost::tuple<double, PostprocTypes::entity_enum, std::uint64_t>;
using elem_inplane_irfs = std::vector<inplane_irf>;

/// Criteria split into a material step and a point step.
template <typename F>
concept split_criterion = requires(const F& f, const OrthotropicMaterial& m,
                                   const environment_data& env, const orvo::linalg::Vector6& s) {
  f.point_step(f.material_step(m, env), s);
};

/// Split criteria with a point loop of their own: `point_steps(terms, v, n,
/// out)` stores `point_step(terms, v[j])` for the `n` vectors, bit for bit.
template <typename F>
concept batch_criterion =
    split_criterion<F> && requires(const F& f, const OrthotropicMaterial& m, const environment_data& env,
                                   const orvo::linalg::Vector6* v, failure_value* out) {
      f.point_steps(f.material_step(m, env), v, std::size_t{1}, out);
    };

/// Split criteria that give a ply's values alone with the place of their
/// first largest in one pass (`point_values`, the values of `point_steps`
/// bit for bit), every value with the one mode `failure_mode`, and whose
/// material step reads only the sets `terms_read_from`, so that its terms
/// follow from those sets' rows wherever each is a constant row. Plain
/// settings (a copy of the functor's bytes is the whole of them).
template <typename F>
concept fused_criterion =
    batch_criterion<F> && std::is_trivially_copyable_v<F> &&
    requires(const F& f, const typename F::material_terms& t, const orvo::linalg::Vector6* v, double* out,
             std::size_t& first) {
      { f.point_values(t, v, std::size_t{1}, out, first) } -> std::same_as<bool>;
      { F::failure_mode } -> std::convertible_to<PostprocTypes::entity_enum>;
      { F::terms_read_from[0] } -> std::convertible_to<OrthotropicMaterial::PropertyType::type>;
    };

/// Split criteria whose point step reads two vectors of a point (stress and
/// strain, or strain and stress, in the order of the call operator).
template <typename F>
concept split_pair_criterion = requires(const F& f, const OrthotropicMaterial& m,
                                        const environment_data& env,
                                        const orvo::linalg::Vector6& a) {
  f.point_step(f.material_step(m, env), a, a);
};

/// Split criteria whose material step also takes the ply thickness and
/// whether the ply is embedded (LaRC).
template <typename F>
concept split_ply_criterion = requires(const F& f, const OrthotropicMaterial& m,
                                       const environment_data& env, const double& thickness,
                                       const orvo::linalg::Vector6& a) {
  f.point_step(f.material_step(m, thickness, false, env), a, a);
};

/// Laminate criteria split into a material step over the whole stack and a
/// point step reading one in-plane point's positions in place (shear
/// crimping, wrinkling).
template <typename F>
concept split_laminate_criterion = requires(const F& f, const typename F::material_terms& t,
                                            const std::vector<std::vector<orvo::linalg::Vector6>>& s) {
  f.point_step(t, s, std::size_t{0}, std::size_t{1});
};

namespace detail {

/// The material terms of a criterion split as `Split` says; a placeholder
/// for other functors, whose caches then stay empty.
template <typename F, bool Split>
struct terms_if {
  using type = char;
};
template <typename F>
struct terms_if<F, true> {
  using type = typename F::material_terms;
};
template <typename F>
using terms_of = terms_if<F, split_criterion<F>>;
template <typename F>
using pair_terms_of = terms_if<F, split_pair_criterion<F>>;
template <typename F>
using ply_terms_of = terms_if<F, split_ply_criterion<F>>;

/// What fixes the environment point of a ply at a temperature (the ply
/// property's user-field row and shear angle, and the temperature) and,
/// with the material and `extra` (LaRC's ply thickness), a material step.
/// Values are compared bit for bit, so a reused step is the step.
struct run_key {
  const OrthotropicMaterial* material;
  std::uint64_t row;
  double shear_angle, extra;
  env_point::temperature_pair temperature;
  bool operator==(const run_key& o) const {
    auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    return material == o.material && row == o.row && same(shear_angle, o.shear_angle) &&
           same(extra, o.extra) && temperature.first == o.temperature.first &&
           same(temperature.second, o.temperature.second);
  }
};

/// The material terms of the last run of one criterion, reused by the next
/// run with an equal key.
template <typename Terms>
struct run_cache {
  std::optional<run_key> key;
  std::optional<Terms> terms;
};

/// True when every active property set of `m` is a single constant row: a
/// query then gives the same values at every environment point, so the
/// material step of any criterion over `m` does too (the criteria read the
/// environment point only through the material's sets, and their own sets,
/// max strain's global limits and LaRC's strain limits, are constant rows
/// read without one).
inline bool same_everywhere(const OrthotropicMaterial& m) {
  using PT = OrthotropicMaterial::PropertyType;
  for (int k = 0; k < PT::count; ++k) {
    const auto kind = static_cast<PT::type>(k);
    if (m.is_property_set_active(kind) && !m.at(kind).is_constant()) return false;
  }
  return true;
}

/// One address per functor type and terms type, naming a slot's kind.
template <typename Functor, typename Terms>
inline const char slot_tag = 0;

/// The stamps (`PropertySet::stamp`) of the sets `F::terms_read_from`, one
/// per set.
template <typename F>
using source_stamps = std::array<std::uint64_t, std::size(F::terms_read_from)>;

/// The stamps of the sets `F::terms_read_from` of `m` into `stamps`; false
/// (and `stamps` unusable) when a set is missing, not ready or not a
/// constant row: its terms may then depend on the environment point, or the
/// material step raises.
template <typename F>
bool terms_source(const OrthotropicMaterial& m, source_stamps<F>& stamps) {
  for (std::size_t k = 0; k < stamps.size(); ++k) {
    const PropertySet* set = m.active_property_set(F::terms_read_from[k]);
    if (set == nullptr || !set->is_constant() || !set->is_set_and_ready()) return false;
    stamps[k] = set->stamp();
  }
  return true;
}

/// A ply plan of fused criterion `F`: its material terms for one material,
/// with everything they follow from, compared before each use (the
/// functor's settings, and the stamps of the sets its material step reads,
/// which every change of a set renews), so that a change of either between
/// two evaluations makes a new plan.
template <typename F>
struct ply_plan {
  const OrthotropicMaterial* material;
  unsigned char settings[sizeof(F)];
  source_stamps<F> stamps;
  typename F::material_terms terms;
};

/// The plans of one functor, and the stamps `find` last read.
template <typename F>
struct ply_plans {
  std::vector<ply_plan<F>> plans;
  source_stamps<F> stamps;

  /// The plan of `m` when one was made from the same settings and sets in
  /// the same state, else null; false in `plannable` when `m` has no
  /// constant source rows (no plan can be made). Leaves `m`'s current
  /// stamps for `keep`.
  const ply_plan<F>* find(const F& functor, const OrthotropicMaterial* m, bool& plannable) {
    // A set's stamp names one state of one set, never reused: equal
    // stamps are the same rows, which were constant and ready when the
    // plan was made.
    const auto current = [&](const ply_plan<F>& p) {
      for (std::size_t k = 0; k < p.stamps.size(); ++k) {
        const PropertySet* set = m->active_property_set(F::terms_read_from[k]);
        if (set == nullptr || set->stamp() != p.stamps[k]) return false;
      }
      return std::memcmp(p.settings, &functor, sizeof(F)) == 0;
    };
    for (const ply_plan<F>& p : plans)
      if (p.material == m && current(p)) {
        plannable = true;
        return &p;
      }
    plannable = terms_source<F>(*m, stamps);
    return nullptr;
  }
  /// Keeps `terms` as `m`'s plan for the stamps `find` left, in place of an
  /// older plan of `m`.
  const ply_plan<F>& keep(const F& functor, const OrthotropicMaterial* m,
                          const typename F::material_terms& terms) {
    ply_plan<F>* p = nullptr;
    for (ply_plan<F>& q : plans)
      if (q.material == m) p = &q;
    if (p == nullptr) p = &plans.emplace_back();
    p->material = m;
    std::memcpy(p->settings, &functor, sizeof(F));
    p->stamps = stamps;
    p->terms = terms;
    return *p;
  }
};

}  // namespace detail

/// Material steps that a loop over elements keeps from one element to the
/// next: one slot per criterion functor (its address and type), holding the
/// key and terms of the criterion's last run. Most neighbouring plies share material, row, shear
/// angle and temperature, so most elements then run no material step (and
/// build no environment point) at all. Valid for one loop: the functors and
/// the materials must not change while it lives, and the functors must stay
/// where they are. One per thread, handed to each element's evaluator.
class material_step_cache {
public:
  /// `same_everywhere(m)`, worked out once per material of the loop.
  bool same_everywhere(const OrthotropicMaterial* m) {
    for (const auto& [material, same] : materials_)
      if (material == m) return same;
    const bool same = detail::same_everywhere(*m);
    materials_.emplace_back(m, same);
    return same;
  }

  /// The ply plans of `functor` (see `detail::ply_plans`).
  template <typename Functor>
  detail::ply_plans<Functor>& plans(const Functor* functor) {
    return held<detail::ply_plans<Functor>, detail::ply_plans<Functor>>(functor);
  }

  template <typename Terms, typename Functor>
  detail::run_cache<Terms>& slot(const Functor* functor) {
    return held<Terms, detail::run_cache<Terms>>(functor);
  }

private:
  template <typename Terms, typename Held, typename Functor>
  Held& held(const Functor* functor) {
    const void* type = &detail::slot_tag<Functor, Terms>;
    for (const entry& e : entries_)
      if (e.functor == functor && e.type == type) return *static_cast<Held*>(e.cache.get());
    auto cache = std::make_shared<Held>();
    entries_.push_back({functor, type, cache});
    return *cache;
  }

  struct entry {
    const void* functor;
    const void* type;
    std::shared_ptr<void> cache;
  };
  std::vector<entry> entries_;
  std::vector<std::pair<const OrthotropicMaterial*, bool>> materials_;
};

namespace detail {

/// The name functor `F` gives itself for messages (`F::criterion_name`), or
/// null.
template <typename F>
constexpr const char* criterion_name_of() {
  if constexpr (requires { F::criterion_name; })
    return F::criterion_name;
  else
    return nullptr;
}

/// The criterion a failure mode belongs to, for messages about functors
/// without a name of their own.
inline const char* criterion_of_mode(PostprocTypes::entity_enum mode) {
  const int m = static_cast<int>(mode);
  if (m >= 101 && m <= 106) return "Max Strain";
  if (m >= 201 && m <= 206) return "Max Stress";
  if (m == 310) return "Core Failure";
  if (m == 321 || m == 322) return "Face Sheet Wrinkling";
  if (m == 330) return "Shear Crimping";
  if (m == 400) return "Tsai-Wu";
  if (m == 500) return "Tsai-Hill";
  if (m >= 601 && m <= 603) return "Hashin";
  if (m == 700) return "Hoffman";
  if (m >= 801 && m <= 805) return "Puck";
  if (m >= 901 && m <= 906) return "LaRC";
  if (m >= 1001 && m <= 1005) return "Cuntze";
  if (m == 1101 || m == 1102) return "Von Mises";
  return "failure criterion";
}

/// A criterion's value that is not finite (not a number, or infinite) has
/// no meaning as a reserve factor, and a not-a-number never wins the
/// strictly-greater merge, so it would leave the point at (0.0, 9999) as if
/// it had not failed. Raises `orvo::runtime_error` naming the criterion
/// (`criterion`, else the family of the value's mode), `where` (element and
/// ply) and the point instead.
inline void check_finite_value(const failure_value& v, std::size_t point, const char* criterion,
                               const std::string& where) {
  if (std::isfinite(v.first)) [[likely]]
    return;
  ORVO_RUNTIME_ERROR(std::string("Failure criterion ") +
                     (criterion != nullptr ? criterion : criterion_of_mode(v.second)) +
                     " gives a value that is not finite (" + std::to_string(v.first) + ") at " +
                     where + ", point " + std::to_string(point) +
                     ". Check the strengths of the material and the results of the element.");
}
/// The same over a row; `where()` names the place and is called only for a
/// value that is not finite, so the usual row builds no message.
template <typename Where>
void check_finite_values(const std::vector<failure_value>& results, const char* criterion, Where&& where) {
  for (std::size_t j = 0; j < results.size(); ++j)
    if (!std::isfinite(results[j].first)) [[unlikely]]
      check_finite_value(results[j], j, criterion, where());
}

/// `v`, whose heap block's first line is asked for: the blocks of one
/// element (its ply list, its rows of states) are seldom in the cache, and
/// asked for together they cost about one wait instead of one each.
template <typename V>
const V& fetching(const V& v) {
  __builtin_prefetch(v.data());
  return v;
}

/// A per-thread buffer for one row of point results: the evaluators' loops
/// write into it in place and allocate only when a row is longer than any
/// before on the thread.
inline std::vector<failure_value>& point_results_buffer() {
  thread_local std::vector<failure_value> buffer;
  return buffer;
}
inline std::vector<failure_value>& point_results(std::size_t n) {
  std::vector<failure_value>& buffer = point_results_buffer();
  buffer.resize(n);
  return buffer;
}

/// The point step of split criterion `F` over the vectors `points`:
/// `(terms, j)` gives point j's value; for a criterion with its own point
/// loop, `(terms, begin, end, out)` stores the values of the points
/// [begin, end) at `out + begin`.
template <typename F>
struct point_steps_over {
  const F& functor;
  const orvo::linalg::Vector6* points;
  template <typename Terms>
  failure_value operator()(const Terms& terms, std::size_t j) const {
    return functor.point_step(terms, points[j]);
  }
  template <typename Terms>
    requires batch_criterion<F>
  void operator()(const Terms& terms, std::size_t begin, std::size_t end, failure_value* out) const {
    functor.point_steps(terms, points + begin, end - begin, out + begin);
  }
};

/// `out[j] = point_step(terms, j)` for j in [begin, end): through the point
/// step's own loop where it has one.
template <typename Terms, typename PointStep>
void run_points(const Terms& terms, std::size_t begin, std::size_t end, failure_value* out,
                PointStep& point_step) {
  if constexpr (std::is_invocable_v<PointStep&, const Terms&, std::size_t, std::size_t, failure_value*>)
    point_step(terms, begin, end, out);
  else
    for (std::size_t j = begin; j < end; ++j) out[j] = point_step(terms, j);
}

/// Walks `n` points in runs of one point temperature (`temperature_of(j)`):
/// per run `terms_for(temperature)` once (the material step at the run's
/// environment point, or that point itself for a functor without split),
/// then `out[j] = point_step(terms, j)` for the run's points (see
/// `run_points`). Errors are raised at the point where the call operators
/// raise them: the material step's at the first point of a run.
template <typename TemperatureOf, typename TermsFor, typename PointStep>
void evaluate_runs(std::size_t n, failure_value* out, TemperatureOf&& temperature_of,
                   TermsFor&& terms_for, PointStep&& point_step) {
  std::size_t j = 0;
  while (j < n) {
    const env_point::temperature_pair temperature = temperature_of(j);
    std::size_t end = j + 1;
    // A not-a-number temperature equals nothing: such points run alone, as
    // they always did.
    while (end < n && temperature_of(end) == temperature) ++end;
    const auto terms = terms_for(temperature);
    run_points(terms, j, end, out, point_step);
    j = end;
  }
}

/// Evaluates `functor` at every point of `row` into `out` (sized here): a
/// split criterion runs its material step once per temperature run, any
/// other functor its call operator with the run's environment point. Each
/// point's value is what the call operator gives for that point, and an
/// error is raised at the same point.
template <typename F, typename TemperatureOf, typename MakeEnv>
void evaluate_points(const std::vector<orvo::linalg::Vector6>& row, F& functor,
                     const OrthotropicMaterial& material, TemperatureOf&& temperature_of,
                     MakeEnv&& make_env, std::vector<failure_value>& out) {
  out.resize(row.size());
  const orvo::linalg::Vector6* points = row.data();
  if constexpr (split_criterion<F>) {
    evaluate_runs(
        row.size(), out.data(), temperature_of,
        [&](const env_point::temperature_pair& t) {
          return functor.material_step(material, make_env(t));
        },
        point_steps_over<F>{functor, points});
  } else {
    evaluate_runs(
        row.size(), out.data(), temperature_of, make_env,
        [&](const environment_data& env, std::size_t j) {
          return functor(points[j], material, env);
        });
  }
}

/// `e[p] = (v[p], mode)` for every p < n where `v[p] > e[p].first`: one
/// criterion's values of a block merged into a row of the result table,
/// every new entry with zero padding. Each entry is picked whole by a mask:
/// whether a criterion beats the ones before it is as unforeseeable to the
/// processor as a coin, and the compiler turns the same selection in plain
/// code back into a branch.
[[gnu::always_inline]] inline void merge_block_pairs(failure_value* e, const double* v, std::size_t n,
                                                     PostprocTypes::entity_enum mode_) {
#if defined(__SSE2__)
  static_assert(sizeof(failure_value) == 16 && offsetof(failure_value, second) == 8 &&
                sizeof(PostprocTypes::entity_enum) == 4);
  const __m128d mode = _mm_castsi128_pd(_mm_cvtsi32_si128(static_cast<int>(mode_)));
  // Two entries a round, their values compared in one instruction.
  double* at = reinterpret_cast<double*>(e);
  double* const end = at + 2 * n;
  for (; end - at >= 4; at += 4, v += 2) {
    const __m128d e0 = _mm_loadu_pd(at), e1 = _mm_loadu_pd(at + 2), value = _mm_loadu_pd(v);
    const __m128d greater = _mm_cmpgt_pd(value, _mm_unpacklo_pd(e0, e1));
    const __m128d g0 = _mm_unpacklo_pd(greater, greater), g1 = _mm_unpackhi_pd(greater, greater);
    _mm_storeu_pd(at, _mm_or_pd(_mm_and_pd(g0, _mm_unpacklo_pd(value, mode)), _mm_andnot_pd(g0, e0)));
    _mm_storeu_pd(at + 2, _mm_or_pd(_mm_and_pd(g1, _mm_shuffle_pd(value, mode, 1)), _mm_andnot_pd(g1, e1)));
  }
  if (at != end) {
    const __m128d entry = _mm_loadu_pd(at), value = _mm_load_sd(v);
    const __m128d greater = _mm_cmpgt_sd(value, entry);
    const __m128d both = _mm_unpacklo_pd(greater, greater);
    _mm_storeu_pd(at, _mm_or_pd(_mm_and_pd(both, _mm_unpacklo_pd(value, mode)), _mm_andnot_pd(both, entry)));
  }
#else
  for (std::size_t p = 0; p < n; ++p)
    if (v[p] > e[p].first) e[p] = failure_value{v[p], mode_};
#endif
}
#if defined(__x86_64__)
/// `merge_block_pairs` four entries a round (the usual block of a
/// quadrilateral in one), the rest as there.
[[gnu::target("avx")]] inline void merge_block_avx(failure_value* e, const double* v, std::size_t n,
                                                   PostprocTypes::entity_enum mode_) {
  const __m256d mode = _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<std::int64_t>(static_cast<std::uint32_t>(mode_))));
  double* at = reinterpret_cast<double*>(e);
  std::size_t p = 0;
  for (; p + 4 <= n; p += 4, at += 8, v += 4) {
    // Entries 0 and 1 in one register, 2 and 3 in the other: their values
    // side by side are lanes (0, 2, 1, 3), and so are the new values.
    const __m256d e01 = _mm256_loadu_pd(at), e23 = _mm256_loadu_pd(at + 4);
    const __m128d v01 = _mm_loadu_pd(v), v23 = _mm_loadu_pd(v + 2);
    const __m256d value =
        _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_unpacklo_pd(v01, v23)), _mm_unpackhi_pd(v01, v23), 1);
    const __m256d greater = _mm256_cmp_pd(value, _mm256_unpacklo_pd(e01, e23), _CMP_GT_OQ);
    // and/andnot/or, not a blend: the compiler takes a blend by a
    // comparison's mask apart into a branch per lane.
    const __m256d g01 = _mm256_unpacklo_pd(greater, greater), g23 = _mm256_unpackhi_pd(greater, greater);
    _mm256_storeu_pd(at, _mm256_or_pd(_mm256_and_pd(g01, _mm256_unpacklo_pd(value, mode)), _mm256_andnot_pd(g01, e01)));
    _mm256_storeu_pd(at + 4,
                     _mm256_or_pd(_mm256_and_pd(g23, _mm256_unpackhi_pd(value, mode)), _mm256_andnot_pd(g23, e23)));
  }
  if (p < n) merge_block_pairs(e + p, v, n - p, mode_);
}
#endif
#if defined(__x86_64__)
/// Whether the processor and the system run AVX instructions, asked once per
/// process: the merge runs once per ply of every element. Read before it is
/// set (from another library's static initialiser) it is false, and the
/// merge takes the base routine, which gives the same entries.
inline const bool merge_with_avx = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx") != 0;
}();
#endif
/// `merge_block_pairs`, through the widest registers the processor has.
inline void merge_block(failure_value* e, const double* v, std::size_t n, PostprocTypes::entity_enum mode) {
#if defined(__x86_64__)
  if (merge_with_avx) return merge_block_avx(e, v, n, mode);
#endif
  merge_block_pairs(e, v, n, mode);
}

}  // namespace detail

}  // namespace tamrel::csm
