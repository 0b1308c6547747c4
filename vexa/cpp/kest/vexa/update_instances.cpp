// The model-update operations instantiated once for the model graph.
#include "vexa/cpp/kest/vexa/update_instances.hpp"

KEST_UPDATE_INSTANCES(template)
