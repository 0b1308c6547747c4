/*
 * Emits the definitions that other units only declare; the define must come before the include,
 * which otherwise undefines the list macros.
 */
#define KEST_FAILURE_INSTANTIATE
#include "vexa/cpp/kest/vexa/failure_instances.hpp"

#define KEST_FAILURE_PREFIX template
// An entry declared extern but absent here can leave users with unresolved symbols.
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
