/*
 * Emits the one explicit instantiation; the macro drops the header's extern declaration.
 */
#define KEST_FAILURE_DRIVER_INSTANTIATE
#include "vexa/cpp/kest/vexa/failure_driver_instances.hpp"

#include "tamrel/src/csm/failure_criterion_run.hpp"
#include "vexa/cpp/kest/vexa/failure_instances.hpp"

template class tamrel::csm::FailureCriterion<tamrel::csm::ModelGraph>;
