// The ply derivation instantiated once for the model graph.
#include "vexa/cpp/kest/vexa/ply_derivation_instances.hpp"

KEST_PLY_DERIVATION_INSTANCES(template)
