#pragma once
/// The failure evaluator that `kest_vexa` instantiates once for the model
/// graph; include this beside failure_evaluator.hpp in code that links it.

#include "tamrel/src/csm/model_graph.hpp"
#include "vexa/cpp/kest/vexa/failure_evaluator.hpp"

#define KEST_FAILURE_EVALUATOR_INSTANCES(PREFIX) \
  PREFIX class kest::vexa::FailureEvaluator<tamrel::csm::ModelGraph>;

KEST_FAILURE_EVALUATOR_INSTANCES(extern template)
