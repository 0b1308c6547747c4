/*
 * Compiles the three evaluator templates once, for the model graph.
 */
#include "vexa/cpp/kest/vexa/evaluator_instances.hpp"

#include "vexa/cpp/kest/vexa/evaluator_definitions.hpp"

KEST_EVALUATOR_INSTANCES(template)
