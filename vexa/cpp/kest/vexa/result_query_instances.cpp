// Query records, getters, result filters and the orientation test
// instantiated once for the model graph.
#include "vexa/cpp/kest/vexa/result_query_instances.hpp"

KEST_RESULT_QUERY_INSTANCES(template)
