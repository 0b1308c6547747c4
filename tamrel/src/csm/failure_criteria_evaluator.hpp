#pragma once
/// Failure evaluation of one layered element (layered shell or layered
/// solid): every ply of its laminate at every evaluation point of the ply.
///
/// Built on the stack once per element, inside the parallel element loops;
/// every member named a reference belongs to the caller and must outlive the
/// evaluator. The caller calls one criterion method per active criterion and
/// then reads the result table it handed to the constructor: per ply and
/// in-plane integration point the largest value (times the criterion's
/// weight) and its mode over the criteria evaluated so far. The criterion
/// functors are only called, never copied, and may be shared by threads.

#include <boost/container/small_vector.hpp>
#include <boost/shared_ptr.hpp>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tamrel/csm/ply_thickness.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/max_criteria.hpp"
#include "tamrel/csm/ply.hpp"
#include "tamrel/csm/postprocessing_temperatures.hpp"
#include "tamrel/csm/sandwich_postprocessing.hpp"
#include "tamrel/src/csm/env_point.hpp"
#include "tamrel/src/csm/failure_evaluation_types.hpp"
#include "tamrel/src/csm/woven_stress.hpp"

namespace tamrel::csm {

template <typename G>
class FailureCriteriaEvaluator {
public:
  using analysis_ply_vector = std::vector<boost::shared_ptr<AnalysisPly>>;
  using ply_property_vector = std::vector<boost::shared_ptr<ElemWisePlyProperty>>;

  /// `elem_irfs_at_int_point` may be empty; the first criterion method sizes
  /// it. With `steps`, the loop's material steps (see `material_step_cache`)
  /// are reused across elements; without, within one criterion method.
  FailureCriteriaEvaluator(const G* graph, const LayeredElement& element,
                           const ply_point_vectors& strains, const ply_point_vectors& stresses,
                           const std::vector<std::vector<double>>& element_temperatures,
                           const analysis_ply_vector& analysis_plies,
                           const ply_property_vector& elem_wise_ply_properties,
                           const woven_material_map& woven_materials,
                           ply_irf_table& elem_irfs_at_int_point,
                           material_step_cache* steps = nullptr)
      : stresses__(detail::fetching(stresses)),
        strains__(detail::fetching(strains)),
        elem_irfs_at_int_point__(elem_irfs_at_int_point),
        element__(element),
        analysis_plies__(detail::fetching(analysis_plies)),
        elem_wise_ply_properties__(elem_wise_ply_properties),
        woven_materials__(woven_materials),
        num_in_plane_ips__(element.num_int_points()),
        // Results without temperatures are the usual case: no element query.
        ip_temperatures__(element_temperatures.empty()
                              ? std::vector<std::vector<double>>()
                              : postprocessing::temperatures_at_ip(element_temperatures, element)),
        graph__(graph),
        steps__(steps) {}

  /// An empty table gets one row of (0.0, 9999) per in-plane point for every
  /// ply; a filled one must have one row per ply, else `orvo::assertion_error`.
  void init_elem_irfs_vector() {
    // A table of the right height, the usual case, only tested.
    if (!elem_irfs_at_int_point__.empty() && elem_irfs_at_int_point__.size() == analysis_plies__.size())
        [[likely]]
      return;
    fill_elem_irfs_vector();
  }

  /// Merges one criterion's values of ply `ply_index`: the block of in-plane
  /// points (one through-thickness position) that holds the first strict
  /// maximum is merged point by point; a table entry changes only where the
  /// new value is strictly greater. A value that is not finite raises
  /// `orvo::runtime_error` naming the criterion, element, ply and point
  /// before anything is merged.
  void update_ply_irfs(const std::vector<failure_value>& results, std::size_t ply_index) {
    check_ply_points("update_ply_irfs", ply_index, results.size());
    merge_ply_irfs(results, ply_index);
  }

  /// Where the evaluator stands, for messages: the element and ply `ply_index`.
  std::string location(std::size_t ply_index) const {
    return "element " + std::to_string(element__.label()) + ", ply " +
           (ply_index < analysis_plies__.size() ? analysis_plies__[ply_index]->id()
                                                : std::to_string(ply_index));
  }

  /// Environment point of ply `ply_index` at point `point_index`.
  env_point::env_data env_point(std::size_t ply_index, std::size_t point_index) const {
    return env_point::layered_env_data(graph__, analysis_plies__, elem_wise_ply_properties__,
                                       ip_temperatures__, ply_index, point_index);
  }

  /// Max strain, max stress, Tsai-Wu, Tsai-Hill or Hoffman over the regular
  /// and woven plies that are active in post-processing; `input_data_` has
  /// one row per ply, each a positive whole multiple of the in-plane points.
  /// Shapes are checked before any ply is evaluated; an error of the functor
  /// keeps the plies merged before it.
  template <typename Functor>
  void non_isotropic_ply_failure_criteria(const ply_point_vectors& input_data_, Functor& functor) {
    criterion__ = detail::criterion_name_of<Functor>();
    const std::size_t num_plies = analysis_plies__.size();
    ORVO_ASSERT(input_data_.size() == num_plies,
                "non_isotropic_ply_failure_criteria: Number of layers mismatch within result "
                "entities.");
    if constexpr (fused_criterion<Functor>) {
      // Every line of the plies' states asked for at once, and the plies'
      // own objects with them where the element's ply facts are still to be
      // read: the one pass over a ply would otherwise wait for its lines one
      // group at a time, and the rows would wait behind the ply objects
      // that the checks below read first (both are one pointer away from
      // the lists the constructor asked for). A loop of its own: folded
      // into the checks, the compiler drops the requests.
      const bool gathered = facts__.size() == num_plies;
      const boost::shared_ptr<AnalysisPly>* const plies = analysis_plies__.data();
      for (std::size_t i = 0; i < num_plies; ++i) {
        // The material's pointer and the post-processing flag share a line.
        if (!gathered) __builtin_prefetch(&plies[i]->material());
        const std::vector<orvo::linalg::Vector6>& points = input_data_[i];
        if (points.size() > fused_points) continue;
        const char* const first = reinterpret_cast<const char*>(points.data());
        const std::size_t bytes = points.size() * sizeof(orvo::linalg::Vector6);
#pragma GCC unroll 4
        for (std::size_t b = 64; b < bytes; b += 64) __builtin_prefetch(first + b);
        if (bytes > 0) __builtin_prefetch(first + bytes - 1);  // a row need not start on a line
      }
    }
    for (std::size_t i = 0; i < num_plies; ++i)
      if (evaluated_non_isotropic(i)) {
        check_ply_points("non_isotropic_ply_failure_criteria", i, input_data_[i].size());
        detail::fetching(input_data_[i]);
      }
    init_elem_irfs_vector();
    using terms_cache = run_cache<typename detail::terms_of<Functor>::type>;
    if constexpr (fused_criterion<Functor>) {
      // The run cache only for a ply the one pass leaves: most elements
      // have none, finding the loop's slot is a search, and an own cache
      // is some two hundred bytes to clear (held on the heap, so that the
      // usual element does not clear them).
      std::unique_ptr<terms_cache> own;
      terms_cache* cache = nullptr;
      detail::ply_plans<Functor> own_plans;
      detail::ply_plans<Functor>& plans = steps__ != nullptr ? steps__->plans(&functor) : own_plans;
      // The plan of the ply before, kept for its neighbours: nothing changes
      // a material while a method runs. Its terms are read in place: a plan
      // moves only when one is made, and then `terms` is set anew.
      const OrthotropicMaterial* planned = nullptr;
      const typename Functor::material_terms* terms = nullptr;
      double values[run_points];
      for (std::size_t i = 0; i < num_plies; ++i) {
        if (!evaluated_non_isotropic(i)) continue;
        const std::vector<orvo::linalg::Vector6>& points = input_data_[i];
        const OrthotropicMaterial* m = facts(i).material;
        if (points.size() <= fused_points && !user_fields__ &&
            (m == planned || plan_of(i, functor, plans, terms))) {
          planned = m;
          if constexpr (run_criterion<Functor>) {
            // The plies after it under the same terms and of the same
            // length join it in one call of the values routine.
            const std::size_t end = run_end(i, input_data_, m);
            if (end - i > 1) {
              merge_run(i, end, input_data_, functor, *terms, values);
              i = end - 1;
              continue;
            }
          }
          merge_fused(i, points, functor, *terms, values);
        } else {
          if (cache == nullptr) {
            // `cache_of`, without an own cache made for nothing.
            if (steps__ != nullptr)
              cache = &steps__->template slot<typename detail::terms_of<Functor>::type>(&functor);
            else
              cache = (own = std::make_unique<terms_cache>()).get();
          }
          merge_ply_irfs(evaluate_ply(i, points, functor, *cache), i);
        }
      }
      return;
    }
    terms_cache own;
    auto& cache = cache_of(functor, own);
    for (std::size_t i = 0; i < num_plies; ++i) {
      if (!evaluated_non_isotropic(i)) continue;
      merge_ply_irfs(evaluate_ply(i, input_data_[i], functor, cache), i);
    }
  }

  /// Stresses; strains for the maximum strain criterion.
  template <typename Functor>
  void non_isotropic_ply_failure_criteria(Functor& functor) {
    if constexpr (std::is_same_v<Functor, max_strain_criteria>)
      non_isotropic_ply_failure_criteria(strains__, functor);
    else
      non_isotropic_ply_failure_criteria(stresses__, functor);
  }

  /// Hashin over the regular plies that are active in post-processing.
  template <typename Functor>
  void uni_directional_ply_stress_failure_criteria(Functor& functor) {
    criterion__ = detail::criterion_name_of<Functor>();
    const std::size_t num_plies = analysis_plies__.size();
    ORVO_ASSERT(stresses__.size() == num_plies,
                "uni_directional_ply_stress_failure_criteria: Number of layers mismatch within "
                "result entities.");
    for (std::size_t i = 0; i < num_plies; ++i)
      if (evaluated_regular(i))
        check_ply_points("uni_directional_ply_stress_failure_criteria", i, stresses__[i].size());
    init_elem_irfs_vector();
    run_cache<typename detail::terms_of<Functor>::type> own;
    auto& cache = cache_of(functor, own);
    for (std::size_t i = 0; i < num_plies; ++i)
      if (evaluated_regular(i)) update_ply_irfs(evaluate_ply(i, stresses__[i], functor, cache), i);
  }

  /// Cuntze or LaRC over the regular plies that are active in
  /// post-processing: stress and strain of each point of a ply's stress row.
  /// LaRC also gets the ply's thickness at the element.
  template <typename Functor>
  void uni_directional_ply_strain_stress_failure_criteria(Functor& functor) {
    criterion__ = detail::criterion_name_of<Functor>();
    const std::size_t num_plies = analysis_plies__.size();
    ORVO_ASSERT(stresses__.size() == num_plies,
                "Number of layers mismatch within stress result entity.");
    ORVO_ASSERT(strains__.size() == num_plies,
                "Number of layers mismatch within strain result entity.");
    const char* method = "uni_directional_ply_strain_stress_failure_criteria";
    for (std::size_t i = 0; i < num_plies; ++i)
      if (evaluated_regular(i))
        check_paired_rows(method, i, strains__[i].size(), stresses__[i].size());
    init_elem_irfs_vector();
    run_cache<typename detail::pair_terms_of<Functor>::type> own_pair;
    run_cache<typename detail::ply_terms_of<Functor>::type> own_ply;
    auto& pair_cache = cache_of(functor, own_pair);
    auto& ply_cache = cache_of(functor, own_ply);
    for (std::size_t i = 0; i < num_plies; ++i) {
      if (!evaluated_regular(i)) continue;
      const OrthotropicMaterial& material = *facts(i).material;
      const orvo::linalg::Vector6* stress = stresses__[i].data();
      const orvo::linalg::Vector6* strain = strains__[i].data();
      const std::size_t n = stresses__[i].size();
      if constexpr (split_ply_criterion<Functor>) {
        const double thickness = keyed(i).thickness;
        update_ply_irfs(
            run_ply(i, n, ply_cache, thickness,
                    [&](const environment_data& env) {
                      return functor.material_step(material, thickness, false, env);
                    },
                    [&](const auto& terms, std::size_t j) {
                      return functor.point_step(terms, stress[j], strain[j]);
                    }),
            i);
      } else if constexpr (split_pair_criterion<Functor> ||
                           std::is_invocable_v<Functor&, const orvo::linalg::Vector6&,
                                               const orvo::linalg::Vector6&,
                                               const OrthotropicMaterial&,
                                               const environment_data&>) {
        update_ply_irfs(evaluate_pairs(i, functor, stresses__[i], strains__[i], pair_cache), i);
      } else {
        const ElemWisePlyProperty& p = *elem_wise_ply_properties__[i];
        const double thickness = thickness_at_element(p);
        update_ply_irfs(run_ply(i, n, [](environment_data env) { return env; },
                                [&](const environment_data& env, std::size_t j) {
                                  return functor(stress[j], strain[j], material, thickness, false,
                                                 env);
                                }),
                        i);
      }
    }
  }

  /// A Puck criterion over the regular plies and, as their two equivalent
  /// unidirectional plies, the woven plies with a ready characterization;
  /// `element_kind` (6 layered shell, 3 layered solid) decides how the
  /// woven stresses are computed.
  template <typename Functor>
  void eval_puck(Functor& functor, std::uint32_t element_kind) {
    criterion__ = detail::criterion_name_of<Functor>();
    const std::size_t num_plies = analysis_plies__.size();
    ORVO_ASSERT(stresses__.size() == num_plies,
                "eval_puck: Number of layers mismatch within result entities.");
    auto woven_ply = [&](std::size_t i) {
      return evaluated_of_type(i, OrthotropicMaterial::PlyTypes::WOVEN) &&
             woven::characterization_ready(*facts(i).material);
    };
    for (std::size_t i = 0; i < num_plies; ++i) {
      if (evaluated_regular(i)) check_ply_points("eval_puck", i, stresses__[i].size());
      if (woven_ply(i)) {
        ORVO_ASSERT(strains__.size() == num_plies,
                    "eval_puck for woven: Number of layers mismatch within result entities.");
        check_paired_rows("eval_puck", i, strains__[i].size(), stresses__[i].size());
      }
    }
    init_elem_irfs_vector();
    run_cache<typename detail::terms_of<Functor>::type> own;
    auto& cache = cache_of(functor, own);
    for (std::size_t i = 0; i < num_plies; ++i) {
      if (evaluated_regular(i)) {
        update_ply_irfs(evaluate_ply(i, stresses__[i], functor, cache), i);
      } else if (woven_ply(i)) {
        const OrthotropicMaterial& m = *facts(i).material;
        const auto& pair = woven_materials__.at(m.id());
        for (int direction : {1, 2}) {
          const OrthotropicMaterial& u = direction == 1 ? *pair.first : *pair.second;
          const double theta = woven::orientation(m, direction);
          const orvo::linalg::Vector6* stress = stresses__[i].data();
          const orvo::linalg::Vector6* strain = strains__[i].data();
          // The material step follows the run's first equivalent stress, so
          // that errors come in the order the call operator raises them.
          struct run_terms {
            environment_data env;
            mutable std::optional<typename detail::terms_of<Functor>::type> terms;
          };
          update_ply_irfs(
              run_ply(i, stresses__[i].size(),
                      [](environment_data env) { return run_terms{std::move(env), std::nullopt}; },
                      [&](const run_terms& r, std::size_t j) {
                        const orvo::linalg::Vector6 s = woven::equivalent_stress(
                            u, woven::rotate_strain(strain[j], theta), stress[j], theta,
                            element_kind, r.env);
                        if constexpr (split_criterion<Functor>) {
                          if (!r.terms) r.terms = functor.material_step(u, r.env);
                          return functor.point_step(*r.terms, s);
                        } else {
                          return functor(s, u, r.env);
                        }
                      }),
              i);
        }
      }
    }
  }

  /// Von Mises over the isotropic plies that are active in post-processing:
  /// strain and stress of each point of a ply's strain row.
  template <typename Functor>
  void eval_isotropic_failure_criteria(Functor& functor) {
    criterion__ = detail::criterion_name_of<Functor>();
    const std::size_t num_plies = analysis_plies__.size();
    ORVO_ASSERT(strains__.size() == num_plies,
                "Number of layers mismatch within strain result entities.");
    ORVO_ASSERT(stresses__.size() == num_plies,
                "Number of layers mismatch within stress result entities.");
    auto evaluated = [&](std::size_t i) {
      return evaluated_of_type(i, OrthotropicMaterial::PlyTypes::ISOTROPIC);
    };
    for (std::size_t i = 0; i < num_plies; ++i)
      if (evaluated(i))
        check_paired_rows("eval_isotropic_failure_criteria", i, strains__[i].size(),
                          stresses__[i].size());
    init_elem_irfs_vector();
    run_cache<typename detail::pair_terms_of<Functor>::type> own;
    auto& cache = cache_of(functor, own);
    for (std::size_t i = 0; i < num_plies; ++i)
      if (evaluated(i)) update_ply_irfs(evaluate_pairs(i, functor, strains__[i], stresses__[i], cache), i);
  }

  /// Core shear of every core ply that is active in post-processing, at all
  /// its points; the other plies are skipped.
  template <typename Criterion>
  void core_ply_failure_criteria(Criterion& criterion) {
    criterion__ = detail::criterion_name_of<Criterion>();
    const std::size_t num_plies = analysis_plies__.size();
    ORVO_ASSERT(stresses__.size() == num_plies,
                "core_ply_failure_criteria: Number of layers mismatch within result entities.");
    init_elem_irfs_vector();
    run_cache<typename detail::terms_of<Criterion>::type> own;
    auto& cache = cache_of(criterion, own);
    for (std::size_t i = 0; i < num_plies; ++i) {
      const ply_facts& f = facts(i);
      if (!f.core || !f.active) continue;
      update_ply_irfs(evaluate_ply(i, stresses__[i], criterion, cache), i);
    }
  }

  /// Shear crimping of the whole laminate at every in-plane point; an entry
  /// of `elem_inplane_irfs_` (sized here when empty) changes only where the
  /// new value is strictly greater.
  template <typename Criterion>
  void sandwich_failure_criteria(Criterion& criterion, elem_inplane_irfs& elem_inplane_irfs_) {
    criterion__ = detail::criterion_name_of<Criterion>();
    const std::size_t num_plies = analysis_plies__.size();
    ORVO_ASSERT(stresses__.size() == num_plies,
                "sandwich_failure_criteria: Number of layers mismatch within result entities.");
    if (elem_inplane_irfs_.empty())
      elem_inplane_irfs_.assign(num_in_plane_ips__, inplane_irf(0.0, PostprocTypes::NONE, 0));
    else
      ORVO_ASSERT(elem_inplane_irfs_.size() == num_in_plane_ips__,
                  "sandwich_failure_criteria: Number of IntPoints mismatch within result entities.");
    evaluate_in_plane_points(criterion, elem_inplane_irfs_);
  }

  /// Face-sheet wrinkling at every in-plane point, merged as shear crimping is.
  template <typename Criterion>
  void wrinkling_failure_criteria(Criterion& criterion, elem_inplane_irfs& elem_inplane_irfs_) {
    criterion__ = detail::criterion_name_of<Criterion>();
    const std::size_t num_plies = analysis_plies__.size();
    ORVO_ASSERT(stresses__.size() == num_plies,
                "wrinkling_failure_criteria: Number of layers mismatch within result entities.");
    if (elem_inplane_irfs_.empty())
      elem_inplane_irfs_.assign(num_in_plane_ips__, inplane_irf(0.0, PostprocTypes::NONE, 0));
    ORVO_ASSERT(elem_inplane_irfs_.size() == num_in_plane_ips__,
                "Number of IntPoints mismatch within result entities.");
    evaluate_in_plane_points(criterion, elem_inplane_irfs_);
  }

  std::uint32_t num_in_plane_ips() const { return num_in_plane_ips__; }
  const std::vector<std::vector<double>>& ip_temperatures() const { return ip_temperatures__; }

private:
  // `update_ply_irfs` for a row already checked to be whole blocks.
  void merge_ply_irfs(const std::vector<failure_value>& results, std::size_t ply_index) {
    const std::size_t n = num_in_plane_ips__;
    // One pass finds the largest value and whether every value is finite,
    // in four independent lanes so that no step waits for the one before;
    // the maximum is used only when they all are. The first strict maximum
    // is then the first value equal to it (0 and -0 compare equal, as they
    // do in the strictly-greater scan).
    const failure_value* r = results.data();
    const std::size_t m = results.size();
#if defined(__SSE2__)
    // Two values to a register. v - v is +0 for a finite v and not a number
    // otherwise, so the sums stay +0 exactly while every value is finite;
    // max(v, b) is v > b ? v : b, as in the scalar form below.
    __m128d b01 = _mm_set1_pd(r[0].first), b23 = b01;
    __m128d z01 = _mm_setzero_pd(), z23 = z01;
    std::size_t k = 0;
    for (; k + 4 <= m; k += 4) {
      const __m128d v01 = _mm_loadh_pd(_mm_load_sd(&r[k].first), &r[k + 1].first);
      const __m128d v23 = _mm_loadh_pd(_mm_load_sd(&r[k + 2].first), &r[k + 3].first);
      b01 = _mm_max_pd(v01, b01);
      b23 = _mm_max_pd(v23, b23);
      z01 = _mm_add_pd(z01, _mm_sub_pd(v01, v01));
      z23 = _mm_add_pd(z23, _mm_sub_pd(v23, v23));
    }
    for (; k < m; ++k) {
      const __m128d v = _mm_set1_pd(r[k].first);
      b01 = _mm_max_pd(v, b01);
      z01 = _mm_add_pd(z01, _mm_sub_pd(v, v));
    }
    const __m128d b = _mm_max_pd(b23, b01);
    const double best = std::max(_mm_cvtsd_f64(_mm_unpackhi_pd(b, b)), _mm_cvtsd_f64(b));
    const bool finite = _mm_movemask_pd(_mm_cmpeq_pd(_mm_add_pd(z01, z23), _mm_setzero_pd())) == 3;
#else
    double b0 = r[0].first, b1 = b0, b2 = b0, b3 = b0;
    bool f0 = true, f1 = true, f2 = true, f3 = true;
    const auto take = [](double v, double& b, bool& f) {
      f &= std::isfinite(v);
      b = v > b ? v : b;
    };
    std::size_t k = 0;
    for (; k + 4 <= m; k += 4) {
      take(r[k].first, b0, f0);
      take(r[k + 1].first, b1, f1);
      take(r[k + 2].first, b2, f2);
      take(r[k + 3].first, b3, f3);
    }
    for (; k < m; ++k) take(r[k].first, b0, f0);
    b0 = b1 > b0 ? b1 : b0;
    b2 = b3 > b2 ? b3 : b2;
    const double best = b2 > b0 ? b2 : b0;
    const bool finite = f0 && f1 && f2 && f3;
#endif
    if (!finite) [[unlikely]]
      detail::check_finite_values(results, criterion__, [&] { return location(ply_index); });
    std::size_t largest = 0;
    while (r[largest].first != best) ++largest;
    std::vector<failure_value>& row = elem_irfs_at_int_point__[ply_index];
    ORVO_ASSERT(row.size() == n,
                "update_ply_irfs: Row " + std::to_string(ply_index) + " of the result table holds " +
                    std::to_string(row.size()) + " entries, expected " + std::to_string(n) + ".");
    // The block's start, largest / n * n, without a division: a row holds a
    // few blocks.
    std::size_t start = 0;
    while (largest - start >= n) start += n;
    for (std::size_t p = 0; p < n; ++p)
      if (r[start + p].first > row[p].first) row[p] = r[start + p];
  }

  // The fused path of a criterion that gives a ply's values and the place
  // of their first largest in one pass: a ply of at most this many points
  // keeps its values on the stack and merges them without a (value, mode)
  // row.
  static constexpr std::size_t fused_points = 96;

  // The terms of ply i's material from its plan, made here (with the
  // material step the general path runs, at the ply's first point) when no
  // plan matches; false when the material's terms may differ between points
  // (the ply then takes the general path).
  template <typename Functor>
  bool plan_of(std::size_t i, const Functor& functor, detail::ply_plans<Functor>& plans,
               const typename Functor::material_terms*& terms) const {
    const OrthotropicMaterial* m = facts(i).material;
    bool plannable = false;
    const detail::ply_plan<Functor>* p = plans.find(functor, m, plannable);
    if (!plannable) return false;
    if (p == nullptr) p = &plans.keep(functor, m, functor.material_step(*m, make_env(i)(temperature_of(i)(0))));
    terms = &p->terms;
    return true;
  }

  // `merge_ply_irfs` of ply i's values under `terms`, without their row of
  // pairs: the same block, the same entries. `values` holds `fused_points`.
  template <typename Functor>
  [[gnu::always_inline]] void merge_fused(std::size_t i, const std::vector<orvo::linalg::Vector6>& points,
                                          const Functor& functor, const typename Functor::material_terms& terms,
                                          double* values) {
    const std::size_t m = points.size();
    std::size_t first;
    if (!functor.point_values(terms, points.data(), m, values, first)) [[unlikely]] {
      merge_refused(i, points, functor, terms);
      return;
    }
    merge_values<Functor>(i, values, first);
  }
  // Ply i's values into its row of the result table: the block of the
  // first largest value, `first`.
  template <typename Functor>
  [[gnu::always_inline]] void merge_values(std::size_t i, const double* values, std::size_t first) {
    const std::uint32_t n = num_in_plane_ips__;
    std::vector<failure_value>& row = elem_irfs_at_int_point__[i];
    ORVO_ASSERT(row.size() == n, "update_ply_irfs: Row " + std::to_string(i) + " of the result table holds " +
                                     std::to_string(row.size()) + " entries, expected " + std::to_string(n) + ".");
    // The block's start by a division, not a loop whose end the processor
    // cannot foresee. An entry that stays is written back as it was.
    const double* v = values + static_cast<std::uint32_t>(first) / n * n;
    detail::merge_block(row.data(), v, n, Functor::failure_mode);
  }
  // A criterion that also gives the values of several rows under one
  // material's terms in one call (`run_point_values`).
  template <typename Functor>
  static constexpr bool run_criterion =
      requires(const Functor& f, const typename Functor::material_terms& t, const std::vector<orvo::linalg::Vector6>* rows,
               double* out, std::size_t* firsts) {
        { run_point_values(f, t, rows, std::size_t{1}, std::size_t{1}, out, firsts) } -> std::same_as<bool>;
      };
  // What a run of plies keeps on the stack: its values, four plies of the
  // longest row the one pass takes or more plies of shorter rows, and at
  // most `run_plies` plies.
  static constexpr std::size_t run_points = 4 * fused_points;
  static constexpr std::size_t run_plies = 16;

  // The end of the run of plies from ply i (whose material is `m` and whose
  // row the one pass takes): the plies after it that are evaluated, of the
  // same material and with rows of the same length, as long as their values
  // fit. Evaluated, for a ply of material `m`, is active.
  std::size_t run_end(std::size_t i, const ply_point_vectors& input, const OrthotropicMaterial* m) const {
    const std::size_t length = input[i].size();  // checked to be whole blocks: not 0
    const std::size_t last = std::min(analysis_plies__.size(), i + std::min(run_plies, run_points / length));
    // Ply i's facts are gathered: the table is read in place.
    const ply_facts* const f = facts__.data();
    const std::vector<orvo::linalg::Vector6>* const rows = input.data();
    std::size_t end = i + 1;
    while (end < last && f[end].material == m && f[end].active && rows[end].size() == length) ++end;
    return end;
  }

  // `merge_fused` of the plies [i, end) of one run, their values in one call;
  // the plies are merged in order as there. A run with a value that is not
  // finite is taken again ply by ply, so that the plies before the one that
  // holds it are merged and the error is raised at it, as there.
  template <typename Functor>
  void merge_run(std::size_t i, std::size_t end, const ply_point_vectors& input, const Functor& functor,
                 const typename Functor::material_terms& terms, double* values) {
    const std::size_t m = input[i].size();
    const std::size_t plies = end - i;
    std::size_t firsts[run_plies];
    if (!run_point_values(functor, terms, &input[i], plies, m, values, firsts)) [[unlikely]] {
      for (std::size_t k = i; k < end; ++k) merge_fused(k, input[k], functor, terms, values);
      return;
    }
    for (std::size_t k = 0; k < plies; ++k) merge_values<Functor>(i + k, values + k * m, firsts[k]);
  }

  // A row with a value that is not finite: the general path's row, for its
  // message naming the point.
  template <typename Functor>
  [[gnu::noinline, gnu::cold]] void merge_refused(std::size_t i, const std::vector<orvo::linalg::Vector6>& points,
                                                  const Functor& functor,
                                                  const typename Functor::material_terms& terms) {
    std::vector<failure_value>& results = point_results(points.size());
    functor.point_steps(terms, points.data(), points.size(), results.data());
    merge_ply_irfs(results, i);
  }

  bool evaluated_of_type(std::size_t i, OrthotropicMaterial::PlyTypes::type type) const {
    const OrthotropicMaterial* m = evaluated_material(i);
    return m != nullptr && m->ply_type() == type;
  }
  bool evaluated_regular(std::size_t i) const {
    return evaluated_of_type(i, OrthotropicMaterial::PlyTypes::REGULAR);
  }

  bool evaluated_non_isotropic(std::size_t i) const {
    const OrthotropicMaterial* m = evaluated_material(i);
    if (m == nullptr) return false;
    const auto type = m->ply_type();
    return type == OrthotropicMaterial::PlyTypes::REGULAR ||
           type == OrthotropicMaterial::PlyTypes::WOVEN;
  }

  // The material of ply i when the ply is active in post-processing, else
  // null; an active ply without material is an error.
  const OrthotropicMaterial* evaluated_material(std::size_t i) const {
    const ply_facts& f = facts(i);
    if (!f.active) return nullptr;
    ORVO_ASSERT(f.material != nullptr, "FailureCriteriaEvaluator: Analysis ply " +
                                           analysis_plies__[i]->id() + " has no material.");
    return f.material;
  }

  // What the criterion methods ask of a ply, read once per element: the
  // plies and their properties are separate heap objects, and every method
  // would otherwise chase the same pointers again (and miss the cache on
  // them) for every ply. The run key's parts, which read the ply property,
  // are gathered on first use: methods that never key a run (the laminate
  // criteria over a stack) need no property of some plies.
  struct ply_facts {
    const OrthotropicMaterial* material;  // null without one
    bool active, core;
    bool keyed;  // the members below are read
    std::uint64_t row;
    double shear_angle, thickness;
    // Whether the ply's material steps are the same at every point (see
    // `fixed`): 0 not known yet, 1 no, 2 yes.
    std::uint8_t fixed;
  };
  // Read several times per ply: kept small enough to inline, the gathering
  // done once per element out of line.
  const ply_facts& facts(std::size_t i) const {
    if (facts__.size() != analysis_plies__.size()) [[unlikely]]
      gather();
    return facts__[i];
  }
  const ply_facts& keyed(std::size_t i) const {
    ply_facts& f = const_cast<ply_facts&>(facts(i));
    if (!f.keyed) {
      const ElemWisePlyProperty& p = *elem_wise_ply_properties__[i];
      f.row = user_fields__ ? p.index() : 0;
      f.shear_angle = p.shear_angle();
      f.thickness = thickness_at_element(p);
      f.keyed = true;
    }
    return f;
  }
  // Without user fields a ply's environment point holds only the
  // temperature and the shear angle, and cannot fail; when the material then
  // reads the same at every environment point, so does any material step:
  // the ply is one run, keyed by its material alone, and neither its
  // property nor its point temperatures need to be read.
  bool fixed(std::size_t i) const {
    ply_facts& f = const_cast<ply_facts&>(facts(i));
    if (f.fixed == 0) {
      const bool same = !user_fields__ && f.material != nullptr &&
                        (steps__ != nullptr ? steps__->same_everywhere(f.material)
                                            : detail::same_everywhere(*f.material));
      f.fixed = same ? 2 : 1;
    }
    return f.fixed == 2;
  }
  [[gnu::noinline]] void gather() const {
    // Filled through plain pointers: stores into the table's own members
    // would make every round read its size and capacity again.
    const std::size_t n = analysis_plies__.size();
    facts__.resize(n, boost::container::default_init);
    ply_facts* const f = facts__.data();
    const boost::shared_ptr<AnalysisPly>* const plies = analysis_plies__.data();
    for (std::size_t i = 0; i < n; ++i) {
      const AnalysisPly& ply = *plies[i];
      const OrthotropicMaterial* m = ply.material().get();
      // The run key's parts are left unwritten: `keyed` reads them first.
      ply_facts& g = f[i];
      g.material = m;
      g.active = ply.active_in_post_mode();
      g.core = m != nullptr && m->is_core();
      g.keyed = false;
      g.fixed = 0;
    }
    user_fields__ = !orvo::graph::graph_property_traits<G>::get(*graph__).user_field_names.empty();
  }

  // The methods that read strain and stress together walk the points of the
  // first row and index the second with the same number: a second row of
  // another size would be read out of range or in part ignored.
  void check_paired_rows(const char* method, std::size_t ply_index, std::size_t n_first,
                         std::size_t n_second) const {
    ORVO_ASSERT_TEXT(n_first == n_second, "n_first == n_second",
                     std::string(method) + ": Ply " + std::to_string(ply_index) + " holds " +
                         std::to_string(n_first) + " strain points and " +
                         std::to_string(n_second) + " stress points.");
    check_ply_points(method, ply_index, n_first);
  }

  // `init_elem_irfs_vector` for an empty table or one of another height.
  [[gnu::noinline]] void fill_elem_irfs_vector() {
    if (!elem_irfs_at_int_point__.empty()) {
      ORVO_ASSERT(elem_irfs_at_int_point__.size() == analysis_plies__.size(),
                  "init_elem_irfs_vector: Number of layers mismatch within result entities.");
      return;
    }
    elem_irfs_at_int_point__.resize(analysis_plies__.size());
    for (std::vector<failure_value>& row : elem_irfs_at_int_point__)
      row.assign(num_in_plane_ips__, failure_value{0.0, PostprocTypes::NONE});
  }

  // A row that is not a whole number of blocks would be read out of range.
  // The plies of an element mostly hold rows of one size, and the answer
  // follows from the size alone: a size found whole is not divided again.
  void check_ply_points(const char* method, std::size_t ply_index, std::size_t n_points) const {
    if (n_points == whole_points__) [[likely]]
      return;
    check_new_row_size(method, ply_index, n_points);
  }
  [[gnu::noinline]] void check_new_row_size(const char* method, std::size_t ply_index, std::size_t n_points) const {
    const std::size_t n = num_in_plane_ips__;
    ORVO_ASSERT_TEXT(n > 0 && n_points >= n && n_points % n == 0,
                     "n_points >= num_in_plane_ips__ && n_points % num_in_plane_ips__ == 0",
                     std::string(method) + ": Ply " + std::to_string(ply_index) + " holds " +
                         std::to_string(n_points) +
                         " points, not a positive whole multiple of the " + std::to_string(n) +
                         " in-plane integration points.");
    whole_points__ = n_points;
  }

  // A laminate criterion's value names no single ply: the element is named.
  void check_in_plane_value(const inplane_irf& r, std::size_t e) const {
    const double v = r.template get<0>();
    if (std::isfinite(v)) [[likely]]
      return;
    detail::check_finite_value({v, r.template get<1>()}, e, criterion__,
                               "element " + std::to_string(element__.label()) + ", whole laminate");
  }

  // One call of a laminate criterion per in-plane point e; a ply with
  // exactly three positions is read at its middle one (e + n).
  template <typename Criterion>
  void evaluate_in_plane_points(Criterion& criterion, elem_inplane_irfs& irfs) const {
    const std::vector<std::uint64_t> cores = postprocessing::core_layer_indices(analysis_plies__);
    if (cores.empty()) return;
    const std::size_t n = num_in_plane_ips__;
    const std::size_t num_plies = analysis_plies__.size();
    // A ply with exactly three positions is read at its middle one.
    const auto index_of = [&](std::size_t j, std::size_t e) {
      return stresses__[j].size() / n == 3 ? e + n : e;
    };
    if constexpr (split_laminate_criterion<Criterion>) {
      // The environment points of the first point, as the call builds them,
      // so that their errors come first; past it only the first and last
      // core plies' are read, and the material step is redone only where
      // their temperatures change.
      std::vector<environment_data> env_points;
      env_points.reserve(num_plies);
      for (std::size_t j = 0; j < num_plies; ++j) env_points.push_back(env_point(j, index_of(j, 0)));
      const std::uint64_t c0 = cores.front(), cl = cores.back();
      auto terms = criterion.material_step(stresses__.size(), analysis_plies__, elem_wise_ply_properties__,
                                           cores, env_points[c0], env_points[cl]);
      const auto temperature = [&](std::uint64_t j, std::size_t e) {
        return postprocessing::get_temperature(ip_temperatures__, j, index_of(j, e));
      };
      const auto same = [](const env_point::temperature_pair& a, const env_point::temperature_pair& b) {
        return a.first == b.first && std::memcmp(&a.second, &b.second, sizeof a.second) == 0;
      };
      env_point::temperature_pair first = temperature(c0, 0), last = temperature(cl, 0);
      for (std::size_t e = 0; e < n; ++e) {
        if (e > 0) {
          const env_point::temperature_pair t0 = temperature(c0, e), tl = temperature(cl, e);
          if (!same(t0, first) || !same(tl, last)) {
            terms = criterion.material_step(stresses__.size(), analysis_plies__, elem_wise_ply_properties__,
                                            cores, env_point(c0, index_of(c0, e)), env_point(cl, index_of(cl, e)));
            first = t0, last = tl;
          }
        }
        const inplane_irf r = criterion.point_step(terms, stresses__, e, n);
        check_in_plane_value(r, e);
        if (r.template get<0>() > irfs[e].template get<0>()) irfs[e] = r;
      }
      return;
    }
    for (std::size_t e = 0; e < n; ++e) {
      const ply_point_vectors point =
          postprocessing::extract_stresses_of_one_in_plane_integration_point(stresses__, n, e);
      std::vector<environment_data> env_points;
      env_points.reserve(num_plies);
      for (std::size_t j = 0; j < num_plies; ++j)
        env_points.push_back(env_point(j, index_of(j, e)));
      const inplane_irf r =
          criterion(point, analysis_plies__, elem_wise_ply_properties__, cores, env_points);
      check_in_plane_value(r, e);
      if (r.template get<0>() > irfs[e].template get<0>()) irfs[e] = r;
    }
  }

  // The temperature of ply i's point j, and the environment point of ply i
  // at a temperature: what `env_point(i, j)` builds, once per run.
  auto temperature_of(std::size_t i) const {
    // A ply without point temperatures (the usual case) reads none per point.
    const std::vector<double>* row =
        i < ip_temperatures__.size() && !ip_temperatures__[i].empty() ? &ip_temperatures__[i] : nullptr;
    return [row](std::size_t j) {
      return row == nullptr ? env_point::temperature_pair{false, 0.0}
                            : postprocessing::get_temperature(*row, j);
    };
  }
  auto make_env(std::size_t i) const {
    const OrthotropicMaterial& material = *facts(i).material;
    const boost::shared_ptr<ElemWisePlyProperty>& ply_property = elem_wise_ply_properties__[i];
    return [this, &material, &ply_property](const env_point::temperature_pair& temperature) {
      return env_point::create_env_data(*graph__, material, ply_property, temperature);
    };
  }

  // The thread's result buffer (`detail::point_results`), looked up once
  // per evaluator: a thread-local of a shared library costs a call at every
  // look-up, and an evaluator lives on one thread.
  std::vector<failure_value>& point_results(std::size_t n) const {
    // Not `point_results(0)`: emptied, the buffer would be refilled with
    // zeros for every element.
    if (results__ == nullptr) results__ = &detail::point_results_buffer();
    results__->resize(n);
    return *results__;
  }

  using run_key = detail::run_key;
  template <typename Terms>
  using run_cache = detail::run_cache<Terms>;

  run_key key_of(std::size_t i, const env_point::temperature_pair& temperature,
                 double extra) const {
    const ply_facts& f = keyed(i);
    return {f.material, f.row, f.shear_angle, extra, temperature};
  }

  // The run cache of one criterion method: the loop's slot for the functor
  // when the caller keeps material steps across elements, else `own` (this
  // method's plies only). Functors without a split keep nothing.
  template <typename Terms, typename Functor>
  run_cache<Terms>& cache_of(const Functor& functor, run_cache<Terms>& own) const {
    if constexpr (std::is_same_v<Terms, char>)
      return own;
    else
      return steps__ != nullptr ? steps__->template slot<Terms>(&functor) : own;
  }

  // The `n` points of ply i in temperature runs (see `detail::evaluate_runs`),
  // into the thread's result buffer. With a cache, a run whose key equals the
  // last one's skips building the environment point and the material step.
  template <typename MaterialStep, typename PointStep>
  const std::vector<failure_value>& run_ply(std::size_t i, std::size_t n,
                                            MaterialStep&& material_step,
                                            PointStep&& point_step) const {
    std::vector<failure_value>& out = point_results(n);
    const auto env_of = make_env(i);
    detail::evaluate_runs(
        n, out.data(), temperature_of(i),
        [&](const env_point::temperature_pair& t) { return material_step(env_of(t)); },
        point_step);
    return out;
  }
  template <typename Terms, typename MaterialStep, typename PointStep>
  const std::vector<failure_value>& run_ply(std::size_t i, std::size_t n, run_cache<Terms>& cache,
                                            double extra, MaterialStep&& material_step,
                                            PointStep&& point_step) const {
    std::vector<failure_value>& out = point_results(n);
    const auto env_of = make_env(i);
    if (n > 0 && fixed(i)) {
      const run_key key{facts(i).material, 0, 0.0, extra, {false, 0.0}};
      if (!cache.key || !(*cache.key == key)) {
        cache.key.reset();
        cache.terms = material_step(env_of(temperature_of(i)(0)));
        cache.key = key;
      }
      // A copy the compiler may keep in registers: `out` cannot alias it.
      const Terms terms = *cache.terms;
      detail::run_points(terms, 0, n, out.data(), point_step);
      return out;
    }
    detail::evaluate_runs(
        n, out.data(), temperature_of(i),
        [&](const env_point::temperature_pair& t) -> const Terms& {
          const run_key key = key_of(i, t, extra);
          if (cache.key && *cache.key == key) return *cache.terms;
          cache.key.reset();  // a failing step leaves nothing to reuse
          cache.terms = material_step(env_of(t));
          cache.key = key;
          return *cache.terms;
        },
        point_step);
    return out;
  }

  // A criterion reading two vectors per point of ply i, `a[j]` and `b[j]` in
  // the order of its call operator.
  template <typename Functor, typename Cache>
  const std::vector<failure_value>& evaluate_pairs(std::size_t i, Functor& functor,
                                                   const std::vector<orvo::linalg::Vector6>& a,
                                                   const std::vector<orvo::linalg::Vector6>& b,
                                                   Cache& cache) const {
    const OrthotropicMaterial& material = *facts(i).material;
    const orvo::linalg::Vector6* pa = a.data();
    const orvo::linalg::Vector6* pb = b.data();
    if constexpr (split_pair_criterion<Functor>) {
      return run_ply(
          i, a.size(), cache, 0.0,
          [&](const environment_data& env) { return functor.material_step(material, env); },
          [&](const auto& terms, std::size_t j) { return functor.point_step(terms, pa[j], pb[j]); });
    } else {
      return run_ply(i, a.size(), [](environment_data env) { return env; },
                     [&](const environment_data& env, std::size_t j) {
                       return functor(pa[j], pb[j], material, env);
                     });
    }
  }

  template <typename Functor, typename Cache>
  const std::vector<failure_value>& evaluate_ply(std::size_t i,
                                                 const std::vector<orvo::linalg::Vector6>& row,
                                                 Functor& functor, Cache& cache) const {
    const OrthotropicMaterial& material = *facts(i).material;
    const orvo::linalg::Vector6* points = row.data();
    if constexpr (split_criterion<Functor>) {
      return run_ply(
          i, row.size(), cache, 0.0,
          [&](const environment_data& env) { return functor.material_step(material, env); },
          detail::point_steps_over<Functor>{functor, points});
    } else {
      return run_ply(i, row.size(), [](environment_data env) { return env; },
                     [&](const environment_data& env, std::size_t j) {
                       return functor(points[j], material, env);
                     });
    }
  }

  const ply_point_vectors& stresses__;
  const ply_point_vectors& strains__;
  ply_irf_table& elem_irfs_at_int_point__;
  const LayeredElement& element__;
  const analysis_ply_vector& analysis_plies__;
  const ply_property_vector& elem_wise_ply_properties__;
  const woven_material_map& woven_materials__;
  std::uint32_t num_in_plane_ips__;
  std::vector<std::vector<double>> ip_temperatures__;
  const G* graph__;
  material_step_cache* steps__;
  // The name of the criterion the running method evaluates, for messages.
  const char* criterion__ = nullptr;
  // Sixteen plies cover the usual laminates without a heap block.
  mutable boost::container::small_vector<ply_facts, 16> facts__;
  mutable bool user_fields__ = false;
  mutable std::vector<failure_value>* results__ = nullptr;
  // The last row size `check_ply_points` passed; at first a size no row has.
  mutable std::size_t whole_points__ = static_cast<std::size_t>(-1);
};

}  // namespace tamrel::csm
