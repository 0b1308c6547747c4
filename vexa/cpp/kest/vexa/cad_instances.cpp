// The CAD tree, references, virtual geometries and queries instantiated once for the model graph.
#include "vexa/cpp/kest/vexa/cad_instances.hpp"

KEST_CAD_INSTANCES(template)
