// The laminate look-ups and measures instantiated once for the model graph.
#include "vexa/cpp/kest/vexa/laminate_instances.hpp"

KEST_LAMINATE_INSTANCES(template)
