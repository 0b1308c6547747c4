// The element direction maps instantiated once for the model graph.
#include "vexa/cpp/kest/vexa/direction_map_instances.hpp"

KEST_DIRECTION_MAP_INSTANCES(template)
