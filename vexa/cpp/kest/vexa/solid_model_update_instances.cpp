// The solid-model update and its solids stage instantiated once for the model graph.
#include "vexa/cpp/kest/vexa/solid_model_update_instances.hpp"

KEST_SOLID_MODEL_UPDATE_INSTANCES(template)
