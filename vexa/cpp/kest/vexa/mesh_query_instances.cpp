// The mesh queries and their laminate look-ups instantiated once for the model graph.
#include "vexa/cpp/kest/vexa/mesh_query_instances.hpp"

KEST_MESH_QUERY_LOOKUP_INSTANCES(template)
KEST_MESH_QUERY_INSTANCES(template)
