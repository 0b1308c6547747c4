// The section-cut templates instantiated once.
#include "vexa/cpp/kest/vexa/section_cut_instances.hpp"

KEST_SECTION_CUT_GRAPH_INSTANCES(template)
