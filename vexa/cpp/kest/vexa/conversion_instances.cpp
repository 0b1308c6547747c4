#include "vexa/cpp/kest/vexa/conversion_instances.hpp"
#include "vexa/cpp/kest/vexa/laminate_instances.hpp"
#include "vexa/cpp/kest/vexa/mesh_instances.hpp"

KEST_CONVERSION_INSTANCES(template)
