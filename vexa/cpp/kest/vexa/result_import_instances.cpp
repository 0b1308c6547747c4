// The solver result import instantiated once for the model graph.
#include "vexa/cpp/kest/vexa/result_import_instances.hpp"

KEST_RESULT_IMPORT_INSTANCES(template)
