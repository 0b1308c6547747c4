// The selection-set templates instantiated once for the model graph.
#include "vexa/cpp/kest/vexa/selection_sets_instances.hpp"

KEST_SELECTION_SETS_INSTANCES(template)
