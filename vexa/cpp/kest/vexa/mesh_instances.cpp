// The mesh templates instantiated once for the model graph.
#include "vexa/cpp/kest/vexa/mesh_instances.hpp"

KEST_MESH_INSTANCES(template)
