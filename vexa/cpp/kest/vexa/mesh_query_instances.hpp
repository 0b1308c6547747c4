#pragma once
/// The graph library's and the model's mesh queries over the model graph,
/// instantiated once in `kest_vexa`; include this beside csm_mesh_query.hpp
/// in code that links it.

#include "tamrel/src/csm/csm_mesh_query.hpp"
#include "tamrel/src/csm/model_graph.hpp"

#define KEST_MESH_QUERY_INSTANCES(PREFIX)                                                        \
  PREFIX class orvo::graph::MeshQuery<tamrel::csm::ModelGraph, tamrel::csm::Node,                 \
                                      tamrel::csm::Element>;                                      \
  PREFIX class tamrel::csm::mesh_query<tamrel::csm::ModelGraph>;

KEST_MESH_QUERY_INSTANCES(extern template)
