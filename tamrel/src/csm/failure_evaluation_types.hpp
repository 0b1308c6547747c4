#pragma once
/// Containers the failure evaluators share with their callers, and the
/// per-point loop both evaluators run for one ply and one criterion.

#include <boost/shared_ptr.hpp>
#include <boost/tuple/tuple.hpp>
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orvo/linalg/vector.hpp"
#include "tamrel/csm/orthotropic_material.hpp"
#include "tamrel/csm/postproc_types.hpp"
#include "tamrel/src/csm/env_point.hpp"

namespace tamrel::csm {

/// Per layer (or the single row of a solver element), one 6-vector per point.
using ply_point_vectors = std::vector<std::vector<orvo::linalg::Vector6>>;
/// Per analysis ply, one failure value per in-plane integration point.
using ply_irf_table = std::vector<std::vector<failure_value>>;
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

namespace detail {

/// Evaluates `functor` at every point of `row`. The environment point is
/// built by `make_env(temperature)` and reused while the point temperature
/// (`temperature_of(j)`) stays the same; a split criterion runs its material
/// step once per such run. Each point's value is what the call operator
/// gives for that point, and an error is raised at the same point.
template <typename F, typename TemperatureOf, typename MakeEnv>
std::vector<failure_value> evaluate_points(const std::vector<orvo::linalg::Vector6>& row,
                                           F& functor, const OrthotropicMaterial& material,
                                           TemperatureOf&& temperature_of, MakeEnv&& make_env) {
  std::vector<failure_value> results;
  results.reserve(row.size());
  std::optional<env_point::temperature_pair> current;
  env_point::env_data env;
  if constexpr (split_criterion<F>) {
    using terms_type = decltype(functor.material_step(material, env));
    std::optional<terms_type> terms;
    for (std::size_t j = 0; j < row.size(); ++j) {
      const env_point::temperature_pair temperature = temperature_of(j);
      if (!current || *current != temperature) {
        env = make_env(temperature);
        current = temperature;
        terms = functor.material_step(material, env);
      }
      results.push_back(functor.point_step(*terms, row[j]));
    }
  } else {
    for (std::size_t j = 0; j < row.size(); ++j) {
      const env_point::temperature_pair temperature = temperature_of(j);
      if (!current || *current != temperature) {
        env = make_env(temperature);
        current = temperature;
      }
      results.push_back(functor(row[j], material, env));
    }
  }
  return results;
}

}  // namespace detail

}  // namespace tamrel::csm
