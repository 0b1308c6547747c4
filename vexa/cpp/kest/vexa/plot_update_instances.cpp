// The plot update instantiated once for the model graph.
#include "tamrel/src/csm/plot_data_interface_impl.hpp"
#include "vexa/cpp/kest/vexa/failure_driver_instances.hpp"
#include "vexa/cpp/kest/vexa/graph_core_instances.hpp"
#include "vexa/cpp/kest/vexa/mesh_query_instances.hpp"
#include "vexa/cpp/kest/vexa/plot_update_instances.hpp"
#include "vexa/cpp/kest/vexa/postproc_query_instances.hpp"

KEST_PLOT_UPDATE_INSTANCES(template)
