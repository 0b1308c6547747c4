/*
 * Holds the list of failure evaluation templates to instantiate for `ModelGraph`, written as
 * macros so that one list serves both declaring and defining. The macro bodies name
 * `KEST_FAILURE_PREFIX`, which is looked up only when a list is expanded, so it must be defined
 * before the first expansion. By default the lists expand here to extern declarations, and an
 * including unit then leaves the non-inline code to the unit that defines it. With
 * `KEST_FAILURE_INSTANTIATE` defined before the first inclusion, only the macros are provided and
 * the includer expands them.
 */
#pragma once
/// Failure evaluation templates that `kest_vexa` instantiates once for the
/// model graph; include this beside the evaluator headers in code that links it.

#include "tamrel/csm/max_criteria.hpp"
#include "tamrel/csm/shear_crimping_criterion.hpp"
#include "tamrel/src/csm/core_shear_criteria.hpp"
#include "tamrel/src/csm/env_point.hpp"
#include "tamrel/src/csm/failure_criteria_evaluator.hpp"
#include "tamrel/src/csm/interaction_criteria.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/num_int_post_evaluator.hpp"
#include "tamrel/src/csm/von_mises_criteria.hpp"
#include "tamrel/src/csm/hashin_criteria.hpp"
#include "tamrel/src/csm/cuntze_criteria.hpp"
#include "tamrel/src/csm/puck_criteria.hpp"
#include "tamrel/src/csm/larc_criteria.hpp"
#include "tamrel/src/csm/wrinkling_criteria.hpp"

// One line per evaluator and criterion functor; `KEST_FAILURE_PREFIX` is
// `extern template` here and `template` in failure_instances.cpp.
#define KEST_FAILURE_FUNCTOR(EVALUATOR, FUNCTOR)                                             \
  KEST_FAILURE_PREFIX void EVALUATOR<tamrel::csm::ModelGraph>::                               \
      non_isotropic_ply_failure_criteria<FUNCTOR>(const tamrel::csm::ply_point_vectors&,     \
                                                  FUNCTOR&);                                 \
  KEST_FAILURE_PREFIX void EVALUATOR<tamrel::csm::ModelGraph>::                               \
      non_isotropic_ply_failure_criteria<FUNCTOR>(FUNCTOR&);
// Instantiating a class covers its ordinary members but not its member templates, so each
// criterion has to be named as well. One expansion gives 20 instantiations: the class, two
// overloads for each of the eight ply functors (16), one for von Mises and two for Hashin. Both
// evaluators go through this list, so a member named here must exist in both with the same
// signature. A functor type with a comma in its template arguments would be split into two macro
// arguments.
#define KEST_FAILURE_EVALUATOR(EVALUATOR)                                          \
  KEST_FAILURE_PREFIX class EVALUATOR<tamrel::csm::ModelGraph>;                     \
  KEST_FAILURE_FUNCTOR(EVALUATOR, tamrel::csm::max_strain_criteria)                 \
  KEST_FAILURE_FUNCTOR(EVALUATOR, tamrel::csm::max_stress_criteria)                 \
  KEST_FAILURE_FUNCTOR(EVALUATOR, tamrel::csm::tsai_wu_criteria<2>)                 \
  KEST_FAILURE_FUNCTOR(EVALUATOR, tamrel::csm::tsai_wu_criteria<3>)                 \
  KEST_FAILURE_FUNCTOR(EVALUATOR, tamrel::csm::tsai_hill_criteria<2>)               \
  KEST_FAILURE_FUNCTOR(EVALUATOR, tamrel::csm::tsai_hill_criteria<3>)               \
  KEST_FAILURE_FUNCTOR(EVALUATOR, tamrel::csm::HoffmanCriteria<2>)                  \
  KEST_FAILURE_FUNCTOR(EVALUATOR, tamrel::csm::HoffmanCriteria<3>)                  \
  KEST_FAILURE_PREFIX void EVALUATOR<tamrel::csm::ModelGraph>::                      \
      eval_isotropic_failure_criteria<tamrel::csm::VonMisesCriteria>(               \
          tamrel::csm::VonMisesCriteria&);                                          \
  KEST_FAILURE_PREFIX void EVALUATOR<tamrel::csm::ModelGraph>::                      \
      uni_directional_ply_stress_failure_criteria<tamrel::csm::hashin_criteria<2>>( \
          tamrel::csm::hashin_criteria<2>&);                                         \
  KEST_FAILURE_PREFIX void EVALUATOR<tamrel::csm::ModelGraph>::                      \
      uni_directional_ply_stress_failure_criteria<tamrel::csm::hashin_criteria<3>>( \
          tamrel::csm::hashin_criteria<3>&);
// Kept out of the shared list because the member names differ: `strain_stress` in
// `FailureCriteriaEvaluator`, `stress_strain` in `NumIntPostEvaluator`. `DIM` is pasted as the
// template argument, so 2 names `CuntzeCriteria<2>` for both evaluators.
#define KEST_FAILURE_CUNTZE(DIM)                                                                \
  KEST_FAILURE_PREFIX void tamrel::csm::FailureCriteriaEvaluator<tamrel::csm::ModelGraph>::     \
      uni_directional_ply_strain_stress_failure_criteria<tamrel::csm::CuntzeCriteria<DIM>>(     \
          tamrel::csm::CuntzeCriteria<DIM>&);                                                   \
  KEST_FAILURE_PREFIX void tamrel::csm::NumIntPostEvaluator<tamrel::csm::ModelGraph>::          \
      uni_directional_ply_stress_strain_failure_criteria<tamrel::csm::CuntzeCriteria<DIM>>(     \
          tamrel::csm::CuntzeCriteria<DIM>&);
// Names `FailureCriteriaEvaluator` only, while the Cuntze and Puck entries name both evaluators.
#define KEST_FAILURE_LARC(DIM)                                                                  \
  KEST_FAILURE_PREFIX void tamrel::csm::FailureCriteriaEvaluator<tamrel::csm::ModelGraph>::     \
      uni_directional_ply_strain_stress_failure_criteria<tamrel::csm::LarcCriteria<DIM>>(       \
          tamrel::csm::LarcCriteria<DIM>&);
// Takes the whole functor type instead of a dimension, since `simplified_puck_criteria` has no
// dimension argument. The two `eval_puck` signatures differ: only the one of
// `FailureCriteriaEvaluator` has the additional `std::uint32_t`, and an explicit instantiation
// must match the parameter types exactly.
#define KEST_FAILURE_PUCK(FUNCTOR)                                                              \
  KEST_FAILURE_PREFIX void tamrel::csm::FailureCriteriaEvaluator<tamrel::csm::ModelGraph>::     \
      eval_puck<FUNCTOR>(FUNCTOR&, std::uint32_t);                                              \
  KEST_FAILURE_PREFIX void tamrel::csm::NumIntPostEvaluator<tamrel::csm::ModelGraph>::eval_puck< \
      FUNCTOR>(FUNCTOR&);
// These depend on the graph type alone, so the macro has no parameters and is used without
// parentheses. Each entry repeats the full parameter list: if a signature changes, its entry here
// must change too or it no longer matches a template. Note that the first takes the graph by
// reference and the other two by pointer.
#define KEST_FAILURE_ENV_POINT                                                                   \
  KEST_FAILURE_PREFIX tamrel::csm::env_point::env_data                                           \
  tamrel::csm::env_point::create_env_data<tamrel::csm::ModelGraph>(                              \
      const tamrel::csm::ModelGraph&, const tamrel::csm::OrthotropicMaterial&,                   \
      const boost::shared_ptr<tamrel::csm::ElemWisePlyProperty>&,                                \
      const tamrel::csm::env_point::temperature_pair&);                                          \
  KEST_FAILURE_PREFIX tamrel::csm::env_point::env_data                                           \
  tamrel::csm::env_point::layered_env_data<tamrel::csm::ModelGraph>(                             \
      const tamrel::csm::ModelGraph*, const std::vector<boost::shared_ptr<tamrel::csm::AnalysisPly>>&, \
      const std::vector<boost::shared_ptr<tamrel::csm::ElemWisePlyProperty>>&,                   \
      const std::vector<std::vector<double>>&, std::size_t, std::size_t);                        \
  KEST_FAILURE_PREFIX tamrel::csm::env_point::env_data                                           \
  tamrel::csm::env_point::num_int_env_data<tamrel::csm::ModelGraph>(                             \
      const tamrel::csm::ModelGraph*, const tamrel::csm::OrthotropicMaterial&,                   \
      const tamrel::csm::EdgeDesc&, const std::vector<double>&, std::size_t);

// Core shear is instantiated for both evaluators; shear crimping and wrinkling only for
// `FailureCriteriaEvaluator`, whose members for them also take an `elem_inplane_irfs`.
#define KEST_FAILURE_SANDWICH                                                                  \
  KEST_FAILURE_PREFIX void tamrel::csm::FailureCriteriaEvaluator<tamrel::csm::ModelGraph>::     \
      core_ply_failure_criteria<tamrel::csm::core_shear_criteria>(                             \
          tamrel::csm::core_shear_criteria&);                                                  \
  KEST_FAILURE_PREFIX void tamrel::csm::NumIntPostEvaluator<tamrel::csm::ModelGraph>::          \
      core_ply_failure_criteria<tamrel::csm::core_shear_criteria>(                             \
          tamrel::csm::core_shear_criteria&);                                                  \
  KEST_FAILURE_PREFIX void tamrel::csm::FailureCriteriaEvaluator<tamrel::csm::ModelGraph>::     \
      sandwich_failure_criteria<tamrel::csm::ShearCrimpingCriterion>(                          \
          tamrel::csm::ShearCrimpingCriterion&, tamrel::csm::elem_inplane_irfs&);              \
  KEST_FAILURE_PREFIX void tamrel::csm::FailureCriteriaEvaluator<tamrel::csm::ModelGraph>::     \
      wrinkling_failure_criteria<tamrel::csm::WrinklingCriteria>(                              \
          tamrel::csm::WrinklingCriteria&, tamrel::csm::elem_inplane_irfs&);

#ifndef KEST_FAILURE_INSTANTIATE
// The instantiating unit skips this branch, as it needs the macros to survive the include and sets
// the prefix itself. Everywhere else they are undefined again at the end, so none leaks into the
// including code.
#define KEST_FAILURE_PREFIX extern template
// Keep these expansions in step with those in failure_instances.cpp. An entry only here suppresses
// the implicit instantiation with no definition to link against; an entry only there is compiled
// but not declared extern to users. The macros end in their own semicolons, so the lines carry
// none.
KEST_FAILURE_EVALUATOR(tamrel::csm::FailureCriteriaEvaluator)
KEST_FAILURE_EVALUATOR(tamrel::csm::NumIntPostEvaluator)
KEST_FAILURE_ENV_POINT
KEST_FAILURE_CUNTZE(2)
KEST_FAILURE_CUNTZE(3)
KEST_FAILURE_LARC(2)
KEST_FAILURE_LARC(3)
KEST_FAILURE_PUCK(tamrel::csm::puck_criteria<2>)
KEST_FAILURE_PUCK(tamrel::csm::puck_criteria<3>)
KEST_FAILURE_PUCK(tamrel::csm::simplified_puck_criteria)
KEST_FAILURE_SANDWICH
#undef KEST_FAILURE_PREFIX
#undef KEST_FAILURE_EVALUATOR
#undef KEST_FAILURE_FUNCTOR
#undef KEST_FAILURE_ENV_POINT
#undef KEST_FAILURE_CUNTZE
#undef KEST_FAILURE_LARC
#undef KEST_FAILURE_PUCK
#undef KEST_FAILURE_SANDWICH
#endif
