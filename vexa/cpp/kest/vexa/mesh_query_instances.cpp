// The mesh queries instantiated once for the model graph.
#include "vexa/cpp/kest/vexa/mesh_query_instances.hpp"

KEST_MESH_QUERY_INSTANCES(template)
