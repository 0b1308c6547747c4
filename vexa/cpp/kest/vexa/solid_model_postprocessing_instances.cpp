/*
 * Emits the failure evaluator for the model graph; the macro must precede the include, because it
 * makes the header drop its `extern template` declaration.
 */
#define KEST_SOLID_MODEL_POSTPROCESSING_INSTANTIATE
#include "vexa/cpp/kest/vexa/solid_model_postprocessing_instances.hpp"

#include "tamrel/src/csm/solid_model/solid_model_postprocessing_impl.hpp"

// Explicit instantiation emits only members whose definitions are visible at this point, hence the
// `_impl` include above.
template class tamrel::csm::solid_model::postprocessing::SolidModelFailureCriteriaEvaluator<
    tamrel::csm::ModelGraph>;
