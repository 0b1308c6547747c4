// The selection-rule templates instantiated once for the model graph.
#include "vexa/cpp/kest/vexa/selection_rules_instances.hpp"

KEST_SELECTION_RULES_INSTANCES(template)
