#include "vexa/cpp/kest/vexa/failure_evaluator_instances.hpp"

KEST_FAILURE_EVALUATOR_INSTANCES(template)
