// The solid-model cache loader instantiated once for the model graph.
#include "vexa/cpp/kest/vexa/solid_model_cache_instances.hpp"

KEST_SOLID_MODEL_CACHE_INSTANCES(template)
