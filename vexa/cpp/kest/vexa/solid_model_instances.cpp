// The solid-model queries instantiated once for the model graph.
#include "vexa/cpp/kest/vexa/solid_model_instances.hpp"

KEST_SOLID_MODEL_INSTANCES(template)
