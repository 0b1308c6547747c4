#pragma once
/// Failure evaluation of one solver element of a layered polyhedron: a
/// homogeneous element with one material, evaluated at its integration
/// points. Built on the stack once per element; the references belong to
/// the caller. The result vector holds one failure value per integration
/// point from construction on.

#include <boost/graph/graph_traits.hpp>
#include <boost/range/iterator_range.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "orvo/log/logger.hpp"
#include "orvo_utils/src/assertion.hpp"
#include "tamrel/csm/elem_wise_properties.hpp"
#include "tamrel/csm/element.hpp"
#include "tamrel/csm/layered_polyhedron.hpp"
#include "tamrel/csm/max_criteria.hpp"
#include "tamrel/csm/postprocessing_temperatures.hpp"
#include "tamrel/src/csm/env_point.hpp"
#include "tamrel/src/csm/failure_evaluation_types.hpp"
#include "tamrel/src/csm/woven_stress.hpp"

namespace tamrel::csm {

template <typename G>
class NumIntPostEvaluator {
public:
  using vertex_descriptor = typename boost::graph_traits<G>::vertex_descriptor;
  using edge_descriptor = typename boost::graph_traits<G>::edge_descriptor;

  /// Raises `orvo::assertion_error` when `layered_element_vd_` is not a
  /// layered polyhedron or a non-empty result vector has another size than
  /// the element's integration points. A parent without element-wise ply
  /// property is logged; criteria that need an environment point then raise.
  /// The not-found marker as parent: a plain homogeneous element, read at its
  /// temperatures with no shear angle and no user fields.
  NumIntPostEvaluator(const G* graph, const NumIntElement& element,
                      vertex_descriptor layered_element_vd_, const OrthotropicMaterial& material,
                      const ply_point_vectors& strains, const ply_point_vectors& stresses,
                      const std::vector<std::vector<double>>& element_temperatures,
                      const woven_material_map& woven_materials,
                      std::vector<failure_value>& elem_irfs_at_int_point)
      : stresses__(stresses),
        strains__(strains),
        elem_irfs_at_int_point__(elem_irfs_at_int_point),
        element__(element),
        material__(material),
        ply_property_edge_(),
        woven_materials__(woven_materials),
        element_temperatures__(element_temperatures),
        ip_temperatures__(postprocessing::temperatures_at_ip(element_temperatures, element)),
        graph__(graph) {
    init_elem_irfs_vector();
    if (layered_element_vd_ == static_cast<vertex_descriptor>(-1)) {
      plain_ = true;
      return;
    }
    ORVO_ASSERT((*graph__)[layered_element_vd_].template is<LayeredPolyhedron>(),
                "Num int post evaluator: Solver elements are only supported for Layered "
                "Polyhedron.");
    for (const edge_descriptor& e :
         boost::make_iterator_range(out_edges(layered_element_vd_, *graph__))) {
      if ((*graph__)[e].type() == ElemWisePlyProperty::type()) {
        ply_property_edge_ = e;
        has_ply_property_ = true;
        break;
      }
    }
    if (!has_ply_property_)
      ORVO_LOG(error) << "Num int post evaluator: Element-wise material properties cannot be "
                         "evaluated.";
  }

  /// An empty vector gets one (0.0, 9999) per integration point; a filled
  /// one must have that size, else `orvo::assertion_error`.
  void init_elem_irfs_vector() {
    if (elem_irfs_at_int_point__.empty()) {
      elem_irfs_at_int_point__.resize(element__.num_int_points(),
                                      failure_value{0.0, PostprocTypes::NONE});
      return;
    }
    ORVO_ASSERT(elem_irfs_at_int_point__.size() == element__.num_int_points(),
                "init_elem_irfs_vector: Number of integration points mismatch within result "
                "entities.");
  }

  /// Point by point: an entry changes only where the new value is strictly greater.
  void update_irfs(const std::vector<failure_value>& results) {
    check_points("update_irfs", results.size());
    detail::check_finite_values(results, criterion__, [this] {
      return "element " + std::to_string(element__.label()) + " (material " + material__.name() + ")";
    });
    for (std::size_t j = 0; j < results.size(); ++j)
      if (results[j].first > elem_irfs_at_int_point__[j].first)
        elem_irfs_at_int_point__[j] = results[j];
  }

  /// Environment point at point `point_index`; raises `orvo::runtime_error`
  /// when the parent has no element-wise ply property.
  env_point::env_data env_point(std::size_t point_index) const {
    if (plain_) return plain_env(postprocessing::get_temperature(ip_temperatures__, point_index));
    check_ply_property();
    return env_point::num_int_env_data(graph__, material__, ply_property_edge_, ip_temperatures__,
                                       point_index);
  }

  /// Max strain, max stress, Tsai-Wu, Tsai-Hill or Hoffman when the material
  /// is regular or woven; `input_data_` holds one row of one vector per
  /// integration point.
  template <typename Functor>
  void non_isotropic_ply_failure_criteria(const ply_point_vectors& input_data_, Functor& functor) {
    criterion__ = detail::criterion_name_of<Functor>();
    ORVO_ASSERT(input_data_.size() == 1,
                "non_isotropic_ply_failure_criteria: Element result vector has inconsistent size.");
    const auto type = material__.ply_type();
    if (type != OrthotropicMaterial::PlyTypes::REGULAR &&
        type != OrthotropicMaterial::PlyTypes::WOVEN)
      return;
    check_points("non_isotropic_ply_failure_criteria", input_data_.front().size());
    update_irfs(evaluate_points(input_data_.front(), functor));
  }

  /// Stresses; strains for the maximum strain criterion.
  template <typename Functor>
  void non_isotropic_ply_failure_criteria(Functor& functor) {
    if constexpr (std::is_same_v<Functor, max_strain_criteria>)
      non_isotropic_ply_failure_criteria(strains__, functor);
    else
      non_isotropic_ply_failure_criteria(stresses__, functor);
  }

  /// Hashin when the material is regular.
  template <typename Functor>
  void uni_directional_ply_stress_failure_criteria(Functor& functor) {
    criterion__ = detail::criterion_name_of<Functor>();
    ORVO_ASSERT(stresses__.size() == 1,
                "uni_directional_ply_stress_failure_criteria: Element stress vector with "
                "inconsistent size.");
    if (material__.ply_type() != OrthotropicMaterial::PlyTypes::REGULAR) return;
    check_points("uni_directional_ply_stress_failure_criteria", stresses__.front().size());
    update_irfs(evaluate_points(stresses__.front(), functor));
  }

  /// Cuntze when the material is regular.
  template <typename Functor>
  void uni_directional_ply_stress_strain_failure_criteria(Functor& functor) {
    criterion__ = detail::criterion_name_of<Functor>();
    ORVO_ASSERT(stresses__.size() == 1,
                "uni_directional_ply_stress_strain_failure_criteria: Element stress vector with "
                "inconsistent size.");
    ORVO_ASSERT(strains__.size() == 1,
                "uni_directional_ply_stress_strain_failure_criteria: Element strain vector with "
                "inconsistent size.");
    if (material__.ply_type() != OrthotropicMaterial::PlyTypes::REGULAR) return;
    const std::vector<orvo::linalg::Vector6>& stress = stresses__.front();
    const std::vector<orvo::linalg::Vector6>& strain = strains__.front();
    check_paired_rows("uni_directional_ply_stress_strain_failure_criteria", strain.size(),
                      stress.size());
    update_irfs(evaluate_pairs(functor, stress, strain));
  }

  /// A Puck criterion when the material is regular, or woven with a ready
  /// characterization (its two equivalent plies with the solid stiffness).
  template <typename Functor>
  void eval_puck(Functor& functor) {
    criterion__ = detail::criterion_name_of<Functor>();
    ORVO_ASSERT(stresses__.size() == 1, "eval_puck: Element stress vector with inconsistent size.");
    const std::vector<orvo::linalg::Vector6>& stress = stresses__.front();
    if (material__.ply_type() == OrthotropicMaterial::PlyTypes::REGULAR) {
      check_points("eval_puck", stress.size());
      update_irfs(evaluate_points(stress, functor));
      return;
    }
    if (material__.ply_type() != OrthotropicMaterial::PlyTypes::WOVEN ||
        !woven::characterization_ready(material__))
      return;
    // The strains are read point by point beside the stresses: a missing or
    // short strain row would be read out of range.
    ORVO_ASSERT(strains__.size() == 1,
                "eval_puck for woven: Element strain vector with inconsistent size.");
    check_paired_rows("eval_puck", strains__.front().size(), stress.size());
    const auto& pair = woven_materials__.at(material__.id());
    for (int direction : {1, 2}) {
      const OrthotropicMaterial& u = direction == 1 ? *pair.first : *pair.second;
      const double theta = woven::orientation(material__, direction);
      const std::vector<orvo::linalg::Vector6>& strain = strains__.front();
      // The material step follows the run's first equivalent stress, so that
      // errors come in the order the call operator raises them.
      struct run_terms {
        environment_data env;
        mutable std::optional<typename detail::terms_of<Functor>::type> terms;
      };
      update_irfs(run_points(
          stress.size(), [](environment_data env) { return run_terms{std::move(env), std::nullopt}; },
          [&](const run_terms& r, std::size_t j) {
            const orvo::linalg::Vector6 s = woven::equivalent_stress(
                u, woven::rotate_strain(strain[j], theta), stress[j], theta, 3, r.env);
            if constexpr (split_criterion<Functor>) {
              if (!r.terms) r.terms = functor.material_step(u, r.env);
              return functor.point_step(*r.terms, s);
            } else {
              return functor(s, u, r.env);
            }
          }));
    }
  }

  /// Von Mises when the material is isotropic.
  template <typename Functor>
  void eval_isotropic_failure_criteria(Functor& functor) {
    criterion__ = detail::criterion_name_of<Functor>();
    ORVO_ASSERT(strains__.size() == 1,
                "eval_isotropic_failure_criteria: Strain result vector has inconsistent size.");
    ORVO_ASSERT(stresses__.size() == 1,
                "eval_isotropic_failure_criteria: Stress result vector has inconsistent size.");
    if (material__.ply_type() != OrthotropicMaterial::PlyTypes::ISOTROPIC) return;
    const std::vector<orvo::linalg::Vector6>& strain = strains__.front();
    const std::vector<orvo::linalg::Vector6>& stress = stresses__.front();
    check_paired_rows("eval_isotropic_failure_criteria", strain.size(), stress.size());
    update_irfs(evaluate_pairs(functor, strain, stress));
  }

  /// Core shear at every integration point when the material is a core.
  template <typename Criterion>
  void core_ply_failure_criteria(Criterion& criterion) {
    criterion__ = detail::criterion_name_of<Criterion>();
    ORVO_ASSERT(stresses__.size() == 1,
                "core_ply_failure_criteria: Element stress vector with inconsistent size.");
    if (!material__.is_core()) return;
    check_points("core_ply_failure_criteria", stresses__.front().size());
    update_irfs(evaluate_points(stresses__.front(), criterion));
  }

  bool has_ply_property() const { return has_ply_property_; }
  const edge_descriptor& ply_property_edge() const { return ply_property_edge_; }

private:
  void check_ply_property() const {
    if (!has_ply_property_)
      ORVO_RUNTIME_ERROR(
          "Num int post evaluator: Element-wise material properties cannot be evaluated. "
          "Element " +
          std::to_string(element__.label()));
  }

  // Strain and stress are read point by point together: rows of another
  // size would be read out of range.
  void check_paired_rows(const char* method, std::size_t n_first, std::size_t n_second) const {
    ORVO_ASSERT_TEXT(n_first == n_second, "n_first == n_second",
                     std::string(method) + ": Element " + std::to_string(element__.label()) +
                         " holds " + std::to_string(n_first) + " strain points and " +
                         std::to_string(n_second) + " stress points.");
    check_points(method, n_first);
  }

  // Another number of points than integration points would be read out of range.
  void check_points(const char* method, std::size_t n_points) const {
    ORVO_ASSERT_TEXT(n_points == elem_irfs_at_int_point__.size(),
                     "n_points == elem_irfs_at_int_point__.size()",
                     std::string(method) + ": Element " + std::to_string(element__.label()) +
                         " holds " + std::to_string(n_points) + " points, expected " +
                         std::to_string(elem_irfs_at_int_point__.size()) +
                         " integration points.");
  }

  // The environment point at a temperature: what `env_point(j)` builds,
  // once per run of points with one temperature.
  auto make_env() const {
    return [this](const env_point::temperature_pair& temperature) {
      if (plain_) return plain_env(temperature);
      check_ply_property();
      const boost::shared_ptr<ElemWisePlyProperty> ply_property =
          (*graph__)[ply_property_edge_].template get<ElemWisePlyProperty>();
      return env_point::create_env_data(*graph__, material__, ply_property, temperature);
    };
  }
  auto temperature_of() const {
    return [this](std::size_t j) { return postprocessing::get_temperature(ip_temperatures__, j); };
  }

  // `n` points in temperature runs (see `detail::evaluate_runs`), into the
  // thread's result buffer.
  template <typename MaterialStep, typename PointStep>
  const std::vector<failure_value>& run_points(std::size_t n, MaterialStep&& material_step,
                                               PointStep&& point_step) const {
    std::vector<failure_value>& out = detail::point_results(n);
    detail::evaluate_runs(
        n, out.data(), temperature_of(),
        [&](const env_point::temperature_pair& t) { return material_step(make_env()(t)); },
        point_step);
    return out;
  }

  // A criterion reading two vectors per point, `a[j]` and `b[j]` in the
  // order of its call operator.
  template <typename Functor>
  const std::vector<failure_value>& evaluate_pairs(Functor& functor,
                                                   const std::vector<orvo::linalg::Vector6>& a,
                                                   const std::vector<orvo::linalg::Vector6>& b) const {
    if constexpr (split_pair_criterion<Functor>) {
      return run_points(
          a.size(),
          [&](const environment_data& env) { return functor.material_step(material__, env); },
          [&](const auto& terms, std::size_t j) { return functor.point_step(terms, a[j], b[j]); });
    } else {
      return run_points(a.size(), [](environment_data env) { return env; },
                        [&](const environment_data& env, std::size_t j) {
                          return functor(a[j], b[j], material__, env);
                        });
    }
  }

  template <typename Functor>
  const std::vector<failure_value>& evaluate_points(const std::vector<orvo::linalg::Vector6>& row,
                                                    Functor& functor) const {
    std::vector<failure_value>& out = detail::point_results(row.size());
    detail::evaluate_points(row, functor, material__, temperature_of(), make_env(), out);
    return out;
  }

  static env_point::env_data plain_env(const env_point::temperature_pair& temperature) {
    env_point::env_data env;
    if (temperature.first) {
      env.first.emplace_back("Temperature");
      env.second.push_back(temperature.second);
    }
    env.first.emplace_back("Shear Angle");
    env.second.push_back(0.0);
    return env;
  }

  const ply_point_vectors& stresses__;
  const ply_point_vectors& strains__;
  std::vector<failure_value>& elem_irfs_at_int_point__;
  const NumIntElement& element__;
  const OrthotropicMaterial& material__;
  edge_descriptor ply_property_edge_;
  const woven_material_map& woven_materials__;
  std::vector<std::vector<double>> element_temperatures__;
  std::vector<double> ip_temperatures__;
  const G* graph__;
  // The name of the criterion the running method evaluates, for messages.
  const char* criterion__ = nullptr;
  bool has_ply_property_ = false;
  bool plain_ = false;
};

}  // namespace tamrel::csm
