#pragma once
/// The failure criterion entity's run, instantiated once for the model
/// graph in `kest_vexa`; include this beside failure_criterion.hpp in code
/// that links it.

#include "tamrel/src/csm/failure_criterion.hpp"
#include "tamrel/src/csm/model_graph.hpp"

#ifndef KEST_FAILURE_DRIVER_INSTANTIATE
extern template class tamrel::csm::FailureCriterion<tamrel::csm::ModelGraph>;
#endif
