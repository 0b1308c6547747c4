// The sensor update and measures instantiated once for the model graph.
#include "vexa/cpp/kest/vexa/sensor_instances.hpp"

KEST_SENSOR_INSTANCES(template)
