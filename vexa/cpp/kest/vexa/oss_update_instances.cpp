// The oriented-selection-set update instantiated once for the model graph.
#include "vexa/cpp/kest/vexa/oss_update_instances.hpp"

#include <omp.h>

#include "tamrel/src/csm/model.hpp"

bool tamrel::csm::oriented_selection_set::in_parallel_region() { return omp_in_parallel() != 0; }

KEST_OSS_UPDATE_INSTANCES(template)
