/*
 * Emits the evaluator's member definitions for the model graph once.
 */
#include "vexa/cpp/kest/vexa/failure_evaluator_instances.hpp"

#include "vexa/cpp/kest/vexa/failure_evaluation.hpp"
#include "vexa/cpp/kest/vexa/failure_instances.hpp"

KEST_FAILURE_EVALUATOR_INSTANCES(template)
