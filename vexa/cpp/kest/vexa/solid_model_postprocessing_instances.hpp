#pragma once
/// The solid-model failure evaluator, instantiated once for the model graph
/// in `kest_vexa`; include this beside solid_model_postprocessing.hpp in
/// code that links it.

#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/solid_model/solid_model_postprocessing.hpp"

#ifndef KEST_SOLID_MODEL_POSTPROCESSING_INSTANTIATE
extern template class tamrel::csm::solid_model::postprocessing::SolidModelFailureCriteriaEvaluator<
    tamrel::csm::ModelGraph>;
#endif
