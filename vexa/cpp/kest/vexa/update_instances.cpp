// The model-update operations instantiated once for the model graph.
#include "vexa/cpp/kest/vexa/update_instances.hpp"

#include <omp.h>

int tamrel::csm::model::detail::max_update_threads() { return omp_get_max_threads(); }

KEST_UPDATE_INSTANCES(template)
