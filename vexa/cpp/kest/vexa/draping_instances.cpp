// The draping operations and fibre data maps instantiated once for the model graph.
#include "vexa/cpp/kest/vexa/draping_instances.hpp"

KEST_DRAPING_INSTANCES(template)
