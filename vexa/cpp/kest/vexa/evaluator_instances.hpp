#pragma once
/// The interlaminar normal stress, stress and strain evaluators that
/// `kest_vexa` instantiates once for the model graph; include this beside
/// their headers in code that links it.

#include "tamrel/src/csm/model_graph.hpp"
#include "vexa/cpp/kest/vexa/interlaminar_normal_stress_evaluator.hpp"
#include "vexa/cpp/kest/vexa/strain_evaluator.hpp"
#include "vexa/cpp/kest/vexa/stress_evaluator.hpp"

#define KEST_EVALUATOR_INSTANCES(PREFIX)                                            \
  PREFIX class kest::vexa::InterlaminarNormalStressEvaluator<tamrel::csm::ModelGraph>; \
  PREFIX class kest::vexa::StressEvaluator<tamrel::csm::ModelGraph>;                \
  PREFIX class kest::vexa::StrainEvaluator<tamrel::csm::ModelGraph>;

KEST_EVALUATOR_INSTANCES(extern template)
