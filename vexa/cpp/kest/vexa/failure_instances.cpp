#define KEST_FAILURE_INSTANTIATE
#include "vexa/cpp/kest/vexa/failure_instances.hpp"

#define KEST_FAILURE_PREFIX template
KEST_FAILURE_EVALUATOR(tamrel::csm::FailureCriteriaEvaluator)
KEST_FAILURE_EVALUATOR(tamrel::csm::NumIntPostEvaluator)
KEST_FAILURE_ENV_POINT
KEST_FAILURE_SANDWICH
