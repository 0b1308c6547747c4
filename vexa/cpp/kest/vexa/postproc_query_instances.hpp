#pragma once
/// The post-processing query over the model graph and a solution's result
/// containers, instantiated once in `kest_vexa`; include this beside
/// result_getters.hpp in code that links it.

#include "tamrel/csm/solution.hpp"
#include "tamrel/src/csm/model_graph.hpp"
#include "tamrel/src/csm/result_getters.hpp"

namespace kest::vexa::instances {
using ModelPostprocQuery =
    tamrel::csm::PostprocQuery<tamrel::csm::ModelGraph, tamrel::csm::NodalSolution,
                               tamrel::csm::PostProcRecords, tamrel::csm::ElementTemperatures,
                               tamrel::csm::ProgressiveDamage>;
}  // namespace kest::vexa::instances

extern template class tamrel::csm::PostprocQuery<
    tamrel::csm::ModelGraph, tamrel::csm::NodalSolution, tamrel::csm::PostProcRecords,
    tamrel::csm::ElementTemperatures, tamrel::csm::ProgressiveDamage>;
