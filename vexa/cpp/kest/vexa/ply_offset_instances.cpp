// Ply and layered-shell offsets instantiated once for the model graph.
#include "vexa/cpp/kest/vexa/ply_offset_instances.hpp"

KEST_PLY_OFFSET_INSTANCES(template)
